// Connect strings: value lookup, numbers, the string builder, the masking
// of secrets for log lines; transport URLs.
#include "mq/wire/conn_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

#include "mq/wire/secret_mask.h"
#include "mq/wire/transport_url.h"
#include "zvsys/errors.h"

namespace {

using namespace NS_ZvMQ;

struct LookupCase {
    const char* conn_str;
    const char* key;
    std::optional<std::string> value;  // nothing: not found
};

TEST(ConnString, Lookup) {
    const LookupCase cases[] = {
        // Trailing blanks stay, blanks before the value go.
        {"APPNAME = name ;PORT=1", "APPNAME", "name "},
        {"\t APPNAME\t=\tx", "APPNAME", "x"},
        // Keys match without regard to case, and the key itself is trimmed.
        {"appname=a;port=4001", "APPNAME", "a"},
        {"appname=a;port=4001", " PORT\t", "4001"},
        // A key followed by a separator has an empty value; at the end
        // without "=" it is not found.
        {"TIMESYNC;READERS=4", "TIMESYNC", ""},
        {"TIMESYNC;READERS=4", "READERS", "4"},
        {"READERS=4;TIMESYNC", "TIMESYNC", std::nullopt},
        {"TIMESYNC ,X=1", "TIMESYNC", ""},
        // Exact keys: PORT is not PORTX, nor a prefix of a value.
        {"PORTX=1;LRPCQ_PORT=2", "PORT", std::nullopt},
        {"PORTX=1,PORT=3", "PORT", "3"},
        {"A=PORT=5;PORT=6", "PORT", "6"},
        // The first match wins; a comma separates like a semicolon.
        {"PORT=1;PORT=2", "PORT", "1"},
        {"PASSWORD=ab,cd;APPNAME=x", "PASSWORD", "ab"},
        {"PASSWORD=ab,cd;APPNAME=x", "cd", ""},
        {"PASSWORD=ab,cd=1;APPNAME=x", "cd", "1"},
        // A value may hold "=".
        {"K=a=b", "K", "a=b"},
        {"K=", "K", ""},
        {"", "K", std::nullopt},
        {";;,", "K", std::nullopt},
        {"K=1", "", std::nullopt},
        {"K=1", " \t", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = FindConnectValue(c.conn_str, c.key);
        SCOPED_TRACE(std::string(c.conn_str) + " / " + c.key);
        ASSERT_EQ(found.has_value(), c.value.has_value());
        if (found) {
            EXPECT_EQ(std::string(*found), *c.value);
        }
    }
    EXPECT_EQ(GetConnectTextValue("A=1", "B"), "");
}

TEST(ConnString, Numbers) {
    EXPECT_EQ(GetConnectIntValue("TIMEOUT=500", "TIMEOUT"), 500);
    EXPECT_EQ(GetConnectIntValue("TIMEOUT=", "TIMEOUT"), std::nullopt);
    EXPECT_EQ(GetConnectIntValue("TIMEOUT;X", "TIMEOUT"), std::nullopt);
    EXPECT_EQ(GetConnectIntValue("X=1", "TIMEOUT"), std::nullopt);
    EXPECT_EQ(GetConnectIntValue("TIMEOUT=abc", "TIMEOUT"), 0);

    EXPECT_EQ(ReadDecimal("12ab"), 12);
    EXPECT_EQ(ReadDecimal("-7"), -7);
    EXPECT_EQ(ReadDecimal("+7"), 7);
    EXPECT_EQ(ReadDecimal(" 7"), 0);
    EXPECT_EQ(ReadDecimal(""), 0);
    EXPECT_EQ(ReadDecimal("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(ReadDecimal("-99999999999999999999"), INT32_MIN);
}

TEST(ConnString, BuilderRefusesSeparatorsInValues) {
    std::string s;
    ASSERT_EQ(AppendConnectItem(s, "APPNAME", "a"), 0u);
    ASSERT_EQ(AppendConnectItem(s, "PORT", "4001"), 0u);
    EXPECT_EQ(s, "APPNAME=a;PORT=4001");
    // A password that would smuggle in further items is refused whole.
    EXPECT_EQ(AppendConnectItem(s, "PASSWORD", "x;PLUGIN_NAME=evil"),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(AppendConnectItem(s, "PASSWORD", "a,b"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(s, "APPNAME=a;PORT=4001");
    ASSERT_EQ(AppendConnectItem(s, "PASSWORD", "p=w d"), 0u);
    EXPECT_EQ(GetConnectTextValue(s, "PASSWORD"), "p=w d");
}

TEST(ConnString, SecretsAreMasked) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"APPNAME=a;PASSWORD=secret;PORT=1", "APPNAME=a;PASSWORD=***;PORT=1"},
        {" password = s e c ,PORT=1", " password =***,PORT=1"},
        {"PASSWORD=a;PASSWORD=b", "PASSWORD=***;PASSWORD=***"},
        {"PASSWORD=", "PASSWORD=***"},
        // Not the password item: left as it is.
        {"PASSWORDX=a;XPASSWORD=b;PASSWORD", "PASSWORDX=a;XPASSWORD=b;PASSWORD"},
        {"", ""},
        {";;", ";;"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecretsInConnectString(c.in), c.out) << c.in;
}

std::string UrlError(const CTransportUrl& url, std::string (*read)(const CTransportUrl&)) {
    try {
        read(url);
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), static_cast<int>(zverr::COMMON_WRONG_ARGUMENTS));
        EXPECT_EQ(&e.code().category(), &zverr::category());
        return e.what();
    }
    return "no error";
}

TEST(TransportUrl, Parts) {
    const CTransportUrl url(" mcast :// 239.1.2.3 : 4000 ; SubCache_Entries = 50;x;Y=1;y=2");
    EXPECT_EQ(url.Type(), "mcast");
    EXPECT_EQ(url.Address(), "239.1.2.3");
    EXPECT_EQ(url.Port(), 4000);
    EXPECT_EQ(url.GetInt("SUBCACHE_ENTRIES", 7), 50);
    EXPECT_EQ(url.GetStr("y", "d"), "2");  // a later option wins
    EXPECT_EQ(url.GetStr("missing", "d"), "d");
    EXPECT_EQ(url.GetInt("missing", 7), 7);
    EXPECT_EQ(url.Parts().count("x"), 0u);

    // Port kept to 16 bits; options without an address.
    EXPECT_EQ(CTransportUrl("mcast://1.2.3.4:65537").Port(), 1);
    const CTransportUrl options("mcast://a=1;b=2");
    EXPECT_EQ(options.GetStr("a", ""), "1");
    const std::string missing =
        UrlError(options, [](const CTransportUrl& u) { return u.Address(); });
    EXPECT_EQ(missing.rfind("mcast url: no required parameter __ip__", 0), 0u) << missing;
}

TEST(TransportUrl, NotAUrlFailsEveryRead) {
    for (const char* text : {"239.1.2.3:4000", "", "://239.1.2.3:4000"}) {
        const CTransportUrl url(text);
        const std::string error = UrlError(url, [](const CTransportUrl& u) { return u.Type(); });
        EXPECT_EQ(error.rfind("incorrect url", 0), 0u) << text << ": " << error;
        EXPECT_EQ(UrlError(url, [](const CTransportUrl& u) { return u.GetStr("a", "d"); })
                      .rfind("incorrect url", 0),
                  0u);
    }
}

}  // namespace
