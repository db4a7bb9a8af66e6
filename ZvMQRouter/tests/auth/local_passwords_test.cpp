// The local password store: scrambled values made by an independent script,
// values that are not scrambled, and the check of a connecting program.
#include "auth/local_passwords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/ini.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using NS_RouterCrypto::CLocalPasswords;
using NS_RouterCrypto::PasswordKey;
using NS_RouterCrypto::UnscramblePassword;

// Passwords scrambled by a separate Python script are fed to the C++ unscrambling, so the reader
// is checked against a writer that shares no code with it. The fixture hex-encodes passwords into
// a file, runs the script and reads back one scrambled value per line. Some tests hand those
// values straight to UnscramblePassword; others put them in an ini file, Load it into a store and
// ask Verify. Calls within a test reuse the names in.txt, out.txt and r.ini, so each write
// replaces the one before.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that the shift gives an index from 0 to 15: byte 0xAB gives
    // 10 and 11. With a signed char, bytes from 0x80 up would index before the array.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// A text that does not parse is recorded as a failure, but the caller still gets a key and the
// test goes on.
PasswordKey Key(const char* text) {
    PasswordKey key{};
    EXPECT_TRUE(NS_RouterCrypto::ParsePasswordKey(text, &key)) << text;
    return key;
}

class LocalPasswordsTest : public ::testing::Test {
  protected:
    // The scrambled values of `passwords` under `key`, from the script.
    std::vector<std::string> Scramble(const std::vector<std::string>& passwords,
                                      const char* key = NS_RouterCrypto::kDefaultPasswordKey,
                                      bool bad_crc = false) {
        std::string input;
        // Hexadecimal keeps one password on one line even when it holds newlines or zero bytes:
        // "A\n" is written as 410a.
        for (const std::string& p : passwords) input += Hex(p) + "\n";
        zvtest::WriteFile(m_dir.Path("in.txt"), input);
        std::vector<std::string> argv = {"python3", ZV_SCRAMBLE_SCRIPT, key, m_dir.Path("in.txt"),
                                         m_dir.Path("out.txt")};
        if (bad_crc) argv.push_back("--bad-crc");
        // ASSERT macros need a void function, so a failed run is only recorded here and the output
        // file is still read.
        EXPECT_EQ(zvtest::RunProgram(argv), 0);
        std::istringstream lines(zvtest::ReadFile(m_dir.Path("out.txt")));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        EXPECT_EQ(out.size(), passwords.size());
        return out;
    }

    zvtest::ScratchDir m_dir;
};

TEST_F(LocalPasswordsTest, ScriptValuesUnscrambleWithTheSameKeyOnly) {
    // The fixed seed gives the same passwords on each run, so the index printed on failure names
    // the same password next time.
    std::mt19937 random(20261214);
    std::vector<std::string> passwords;
    for (int i = 0; i < 1000; ++i) {
        // Lengths run from 1 to 300 and the bytes take any value, zero included. That is why the
        // result below is built from buffer and length, not read as a C string.
        std::string p(1 + random() % 300, '\0');
        for (char& c : p) c = static_cast<char>(random() & 0xFF);
        passwords.push_back(p);
    }
    const std::vector<std::string> scrambled = Scramble(passwords);
    ASSERT_EQ(scrambled.size(), passwords.size());
    const PasswordKey key = NS_RouterCrypto::DefaultPasswordKey();
    for (size_t i = 0; i < passwords.size(); ++i) {
        char buffer[1023];
        // In and out: the buffer's size goes in and the password's length comes out, so it is set
        // again before each call.
        uint32_t length = sizeof buffer;
        ASSERT_EQ(UnscramblePassword(scrambled[i], key, buffer, &length), 0u) << i;
        ASSERT_EQ(std::string(buffer, length), passwords[i]) << i;
    }
    // Another key reads the same values as not scrambled.
    const std::vector<std::string> other = Scramble({"secret"}, "0102030405AB");
    char buffer[64];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(UnscramblePassword(other[0], key, buffer, &length),
              zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD);
    length = sizeof buffer;
    // The script got the key with AB and the parser gets ab: the case of the digits makes no
    // difference to the key.
    ASSERT_EQ(UnscramblePassword(other[0], Key("0102030405ab"), buffer, &length), 0u);
    EXPECT_EQ(std::string(buffer, length), "secret");
}

TEST_F(LocalPasswordsTest, MalformedValuesAreRefusedWithTheirCode) {
    const PasswordKey key = NS_RouterCrypto::DefaultPasswordKey();
    const std::string bad_crc = Scramble({"secret"}, NS_RouterCrypto::kDefaultPasswordKey, true)[0];
    // A block whose length field says 0 (key bytes and mask 0 cancel out).
    const PasswordKey zero_key{};
    // Eight zero bytes and five more make 13 bytes, one more than the "12 bytes" row, so this row
    // differs from that one in size.
    std::string zero_length =
        "00000000"
        "00000000"
        "11"
        "22334455";
    struct Case {
        const char* what;
        std::string text;
        PasswordKey key;
        ZvErrCode code;
    };
    // The hexadecimal check has its own code: "secret" has other letters and "ABCDE" an odd count.
    // The remaining rows are valid hexadecimal and fail on what the bytes hold or how many there
    // are.
    const Case cases[] = {
        {"wrong CRC", bad_crc, key, zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD},
        {"not hexadecimal", "secret", key, zverr::MQCRYPT_NOT_HEX_STRING},
        {"odd length", "ABCDE", key, zverr::MQCRYPT_NOT_HEX_STRING},
        {"12 bytes", std::string(24, 'A'), key, zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD},
        {"length 0", zero_length, zero_key, zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD},
        // Length 2 in a 13-byte block leaves no unused byte.
        {"length past the block", "00000000020000004142000000", zero_key,
         zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD},
    };
    for (const Case& c : cases) {
        char buffer[64];
        uint32_t length = sizeof buffer;
        EXPECT_EQ(UnscramblePassword(c.text, c.key, buffer, &length), c.code) << c.what;
    }
    // A password longer than the buffer: its length is given back.
    const std::string value = Scramble({"0123456789"})[0];
    char small[4];
    uint32_t length = sizeof small;
    // The size 4 goes in and 10 comes back, so a caller can learn from the refusal how large a
    // buffer it needs.
    EXPECT_EQ(UnscramblePassword(value, key, small, &length), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 10u);
    // Any start value other than 0 would do: the 0 checked below must then have been written by
    // the call.
    length = 5;
    EXPECT_EQ(UnscramblePassword("", key, small, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(UnscramblePassword(value, key, small, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(LocalPasswordKey, SettingFormAndChecksum) {
    PasswordKey key{};
    EXPECT_TRUE(NS_RouterCrypto::ParsePasswordKey("a1B2c3D4e5F6", &key));
    EXPECT_EQ(key, (PasswordKey{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
    // Ten digits, fourteen digits, a letter G and a space inside are each refused: a key is
    // exactly twelve hexadecimal digits, giving six bytes.
    for (const char* bad : {"", "A1B2C3D4E5", "A1B2C3D4E5F6A7", "A1B2C3D4E5FG", "A1B2C3 4E5F6"})
        EXPECT_FALSE(NS_RouterCrypto::ParsePasswordKey(bad, &key)) << bad;
    EXPECT_EQ(NS_RouterCrypto::DefaultPasswordKey(), Key(NS_RouterCrypto::kDefaultPasswordKey));
    // The standard check value of the reflected CRC-32.
    EXPECT_EQ(NS_RouterCrypto::Crc32("123456789", 9), 0xCBF43926u);
}

TEST_F(LocalPasswordsTest, StoreTakesPlainValuesWithAWarningAndChecksExactly) {
    const std::vector<std::string> scrambled = Scramble({"Good-Pass", "Second"});
    const std::string bad_crc = Scramble({"other"}, NS_RouterCrypto::kDefaultPasswordKey, true)[0];
    // The 24 digits are valid hexadecimal for 12 bytes, which unscrambling refuses, so the store
    // has to keep the text itself as the password.
    const std::string twelve(24, '7');
    zvtest::WriteFile(m_dir.Path("r.ini"),
                      "[AS:Local]\napp1=" + scrambled[0] + "\nplain=open sesame\ncrc=" + bad_crc +
                          "\ntwelve=" + twelve + "\ndup=first\ndup=" + scrambled[1] + "\n");
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, m_dir.Path("r.ini").c_str()), 0u);
    CLocalPasswords store;
    // Capturing starts before Load, since the warnings checked below are written while the section
    // is read.
    zvtest::CaptureLog();
    EXPECT_EQ(store.Load("AS:Local", ini, NS_RouterCrypto::DefaultPasswordKey()), 0u);
    const std::string log = zvtest::GetCapturedLog();
    ZvIniCustClose(ini);

    for (const char* app : {"plain", "crc", "twelve"})
        EXPECT_NE(log.find(std::string("Not encrypted local password used;app '") + app + "'"),
                  std::string::npos)
            << app << "\n"
            << log;
    // A value that unscrambles draws no warning, so app1 must not be named at all.
    EXPECT_EQ(log.find("app 'app1'"), std::string::npos) << log;
    const std::string many =
        "Many local passwords are set for one application. Last password used.;app 'dup'";
    // This one stops the test on failure: npos + 1 wraps to 0, so the search for a second match
    // below would start from the beginning.
    ASSERT_NE(log.find(many), std::string::npos) << log;
    EXPECT_EQ(log.find(many, log.find(many) + 1), std::string::npos) << log;
    // Warnings may name the application but not its password, whether that was stored scrambled or
    // plain.
    for (const char* secret : {"Good-Pass", "open sesame", "Second", "first"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;

    struct Case {
        const char* app;
        const char* password;
        bool local;
        ZvErrCode code;
    };
    // Comparison is exact in case and trailing blanks, and for application names too. A value that
    // failed to unscramble is matched by its own text: crc takes the scrambled string, not
    // "other". An unlisted application passes only when it is local and gives an empty or null
    // password.
    const Case cases[] = {
        {"app1", "Good-Pass", true, 0},
        {"app1", "Good-Pass", false, 0},
        {"app1", "good-pass", true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"app1", "Good-Pass ", true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"app1", nullptr, true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"APP1", "Good-Pass", true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"plain", "open sesame", true, 0},
        {"crc", bad_crc.c_str(), true, 0},
        {"crc", "other", true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"twelve", twelve.c_str(), true, 0},
        {"dup", "first", true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"dup", "Second", true, 0},
        {"unlisted", "", true, 0},
        {"unlisted", nullptr, true, 0},
        {"unlisted", "x", true, zverr::MQCRYPT_BAD_AUTH_INFO},
        {"unlisted", "", false, zverr::MQCRYPT_BAD_AUTH_INFO},
        {nullptr, "", true, zverr::COMMON_WRONG_ARGUMENTS},
    };
    // Streaming a null char pointer is undefined, so null names and passwords are printed as
    // "(null)".
    for (const Case& c : cases)
        EXPECT_EQ(store.Verify(c.app, c.password, c.local), c.code)
            << (c.app ? c.app : "(null)") << " / " << (c.password ? c.password : "(null)")
            << " local " << c.local;

    // A reload replaces the store.
    zvtest::WriteFile(m_dir.Path("r.ini"), "[AS:Local]\nother=x\n");
    ASSERT_EQ(ZvIniCustOpen(&ini, m_dir.Path("r.ini").c_str()), 0u);
    EXPECT_EQ(store.Load("AS:Local", ini, NS_RouterCrypto::DefaultPasswordKey()), 0u);
    ZvIniCustClose(ini);
    // With app1 gone from the file, an empty local password passes as for any unlisted
    // application. An entry left over from the first load would have been compared with Good-Pass.
    EXPECT_EQ(store.Verify("app1", "", true), 0u);
    EXPECT_EQ(store.Verify("other", "x", true), 0u);
}

TEST_F(LocalPasswordsTest, ChecksWhileTheStoreReloads) {
    const std::string scrambled = Scramble({"Thread-Pass"})[0];
    zvtest::WriteFile(m_dir.Path("r.ini"), "[AS:Local]\napp=" + scrambled + "\n");
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, m_dir.Path("r.ini").c_str()), 0u);
    CLocalPasswords store;
    ASSERT_EQ(store.Load("AS:Local", ini, NS_RouterCrypto::DefaultPasswordKey()), 0u);
    std::atomic<bool> stop{false};
    // The checkers only count wrong acceptances; the main thread judges the total after they have
    // ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> checkers;
    for (int t = 0; t < 4; ++t)
        checkers.emplace_back([&] {
            while (!stop.load()) {
                // Between a reload's clear and its refill the application is
                // unlisted: a password is then refused, never taken wrongly.
                if (store.Verify("app", "wrong", true) == 0) ++wrong;
                // The result is ignored on purpose: in the gap during a reload even the right
                // password may be refused. The call is there to run the accepting path alongside
                // Load.
                store.Verify("app", "Thread-Pass", true);
            }
        });
    // The ini handle stays open across all 200 loads and is closed only after the last one.
    for (int i = 0; i < 200; ++i)
        store.Load("AS:Local", ini, NS_RouterCrypto::DefaultPasswordKey());
    // The checkers loop until this is set, so it has to come before the joins, which would
    // otherwise never return.
    stop = true;
    for (std::thread& t : checkers) t.join();
    ZvIniCustClose(ini);
    EXPECT_EQ(wrong.load(), 0);
    // Once no reload is running, the right password must be accepted again.
    EXPECT_EQ(store.Verify("app", "Thread-Pass", true), 0u);
}

}  // namespace
