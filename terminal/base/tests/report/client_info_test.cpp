// The identification texts: the build date from the compiler's texts, the
// client information's whole addresses within 90 characters, and the start's
// check failing without a connection.
#include "base/client_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/trade_transactions.h"

namespace {

TEST(ClientInfo, BuildDateText) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Dec 14 2026", "13:00:29", "2026.12.14 13:00:29"},
        {"Jan  4 2027", "01:02:03", "2027.01.04 01:02:03"},  // a padded day gets its zero
        {"Фев  1 2020", "23:59:59", "2020.02.01 23:59:59"},  // the Russian abbreviations
        {"Sep 30 1999", "00:00:00", "1999.09.30 00:00:00"},
    };
    for (const auto& [date, time, want] : cases) EXPECT_EQ(BuildDateText(date, time), want) << date;
    EXPECT_EQ(ProgramBuildText().size(), 19u);
}

std::vector<in_addr> Addresses(const std::vector<const char*>& quads) {
    std::vector<in_addr> out;
    for (const char* q : quads) {
        in_addr a{};
        inet_pton(AF_INET, q, &a);
        out.push_back(a);
    }
    return out;
}

TEST(ClientInfo, WholeAddressesWithin90Characters) {
    const std::vector<const char*> ten_long(10, "192.168.100.200");
    const std::string text = ClientInfoText(Addresses(ten_long));
    EXPECT_LE(text.size(), kClientInfoMax);
    // 17 characters a place: five whole addresses, no cut sixth.
    std::istringstream in(text);
    std::string word;
    int count = 0;
    while (in >> word) {
        EXPECT_EQ(word, "192.168.100.200");
        ++count;
    }
    EXPECT_EQ(count, 5);
    EXPECT_EQ(text.find("200  192"), 12u);  // two blanks between
    EXPECT_NE(text.back(), ' ');

    const std::vector<const char*> ten_short(10, "1.2.3.4");
    EXPECT_EQ(ClientInfoText(Addresses(ten_short)).size(), 88u);  // all ten fit
    // An address that ends exactly at 90 fits; nothing fits after it.
    std::vector<const char*> exact(4, "192.168.100.200");  // 68 with their blanks
    exact.push_back("1.2.3.4");                            // 77
    exact.push_back("10.100.100.10");                      // 90
    EXPECT_EQ(ClientInfoText(Addresses(exact)).size(), 90u);
    exact.push_back("1.1.1.1");
    EXPECT_EQ(ClientInfoText(Addresses(exact)).size(), 90u);
    EXPECT_EQ(ClientInfoText({}), "");
}

TEST(ClientInfo, StartCheckWithoutConnectionFails) {
    CTradeTransactions transactions;
    ClientIdentity identity;
    identity.client_info = "kept";
    int advanced = 0;
    ClientResolver resolver{[](std::string& name) {
                                name = "station";
                                return true;
                            },
                            [](const std::string&, std::vector<in_addr>&) { return false; }};
    EXPECT_EQ(BuildClientInfo(
                  transactions, identity, resolver, [&] { ++advanced; }, 0),
              -8);
    EXPECT_EQ(advanced, 0);
    EXPECT_EQ(identity.computer_name, "station");
    EXPECT_EQ(identity.client_info, "kept");  // a failed resolution keeps it
    EXPECT_EQ(identity.build_date, ProgramBuildText());
    WriteProtocolOnExit(transactions, identity, 0);  // never fails

    // Ten addresses from the resolver: as many whole ones as fit.
    resolver.resolve = [](const std::string& name, std::vector<in_addr>& out) {
        EXPECT_EQ(name, "station");
        out = Addresses(std::vector<const char*>(10, "172.16.254.101"));
        return true;
    };
    EXPECT_EQ(BuildClientInfo(transactions, identity, resolver, nullptr, 0), -8);
    EXPECT_EQ(identity.client_info, "172.16.254.101  172.16.254.101  172.16.254.101  "
                                    "172.16.254.101  172.16.254.101");
}

}  // namespace
