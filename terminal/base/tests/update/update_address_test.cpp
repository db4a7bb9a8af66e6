// What follows from the update address without a server: its parts, the
// log-on settings, remote paths, the server's times as file times, an
// address that is no ftp address; and how the client's events reach the
// update notification.
#include <gtest/gtest.h>

#include <cerrno>

#include "base/ftp_update_helper.h"
#include "ext/errors.h"
#include "zvtest/scratch_dir.h"

namespace {

using SelfUpdate::CFTPUpdateHelper;
using SelfUpdate::CUpdateAddress;

struct AddressCase {
    std::string address;
    bool valid;
    CUpdateAddress parts;
};

TEST(UpdateAddress, PartsAndDecodings) {
    // {user present, user, password present, password, host, port present, port, path}
    const AddressCase cases[] = {
        {"ftp://host", true, {false, "", false, "", "host", false, "", ""}},
        {"ftp://host/", true, {false, "", false, "", "host", false, "", ""}},
        {"ftp://host/dir", true, {false, "", false, "", "host", false, "", "dir"}},
        {"ftp://host/dir/", true, {false, "", false, "", "host", false, "", "dir/"}},
        {"ftp://host/dir//sub", true, {false, "", false, "", "host", false, "", "dir//sub"}},
        {"ftp://user@host:2121/dir", true, {true, "user", false, "", "host", true, "2121", "dir"}},
        {"ftp://user:@host", true, {true, "user", true, "", "host", false, "", ""}},
        {"ftp://:pw@host", true, {true, "", true, "pw", "host", false, "", ""}},
        {"ftp://host:abc/dir", true, {false, "", false, "", "host", true, "abc", "dir"}},
        {"ftp://host:", true, {false, "", false, "", "host", true, "", ""}},
        // Each code in its turn over the whole text: %25 last, so "%2540"
        // is the text "%40", not an at sign.
        {"ftp://us%40er%3A:p%3Aa%2Fss%25w%2540@host/x",
         true,
         {true, "us@er:", true, "p:a/ss%w%40", "host", false, "", "x"}},
        // Lower-case codes are no codes.
        {"ftp://a%2fb:c%3ad@host", true, {true, "a%2fb", true, "c%3ad", "host", false, "", ""}},
        // The first "@" ends the user information, the first ":" the host.
        {"ftp://a@b@host:1:2", true, {true, "a", false, "", "b@host", true, "1:2", ""}},
        {"FTP://host/dir", false, {}},
        {"Ftp://host", false, {}},
        {"ftp:/host", false, {}},
        {"ftp://", false, {}},
        {"ftp:///dir", false, {}},
        {"ftp://user:pw@/dir", false, {}},
        {"ftp://:21", false, {}},
    };
    for (const AddressCase& c : cases) {
        CUpdateAddress parts;
        EXPECT_EQ(CFTPUpdateHelper::ParseAddress(c.address, parts), c.valid) << c.address;
        if (c.valid) {
            EXPECT_EQ(parts, c.parts) << c.address;
        }
    }
}

TEST(UpdateAddress, LogOnSettings) {
    struct Case {
        std::string address;
        std::string user;
        std::string password;
        uint16_t port;
    };
    const Case cases[] = {
        {"ftp://host/dir", "anonymous", "guest@example.org", 21},
        {"ftp://bob@host", "bob", "guest@example.org", 21},
        {"ftp://bob:secret@host:2121", "bob", "secret", 2121},
        {"ftp://host:abc", "anonymous", "guest@example.org", 0},
        {"ftp://host:", "anonymous", "guest@example.org", 0},
        {"ftp://host:21x", "anonymous", "guest@example.org", 21},
        {"ftp://host:70000", "anonymous", "guest@example.org", 70000 & 0xFFFF},
        {"ftp://host:-1", "anonymous", "guest@example.org", 0xFFFF},
    };
    for (const Case& c : cases) {
        CUpdateAddress parts;
        ASSERT_TRUE(CFTPUpdateHelper::ParseAddress(c.address, parts)) << c.address;
        const nsFTP::CLogonInfo logon = CFTPUpdateHelper::MakeLogonInfo(parts, "guest@example.org");
        EXPECT_EQ(logon.host, "host");
        EXPECT_EQ(logon.user, c.user) << c.address;
        EXPECT_EQ(logon.password, c.password) << c.address;
        EXPECT_EQ(logon.port, c.port) << c.address;
        EXPECT_EQ(logon.account, "");
    }
    EXPECT_EQ(std::string(SelfUpdate::kDefaultAnonymousPassword).size(), 18u);
}

TEST(UpdateAddress, RemotePathsJoinWithASlash) {
    const std::string name = "VALMO_Update_x64_1.02.0003.5.msi";
    EXPECT_EQ(CFTPUpdateHelper::RemotePath("", name), name);
    EXPECT_EQ(CFTPUpdateHelper::RemotePath("dir", name), "dir/" + name);
    EXPECT_EQ(CFTPUpdateHelper::RemotePath("dir/sub/", name), "dir/sub/" + name);
    EXPECT_EQ(CFTPUpdateHelper::RemotePath("dir\\", name), "dir\\" + name);
}

TEST(UpdateAddress, ServerTimesBecomeFileTimesWhenTheDateExists) {
    struct Case {
        nsFTP::CCalendarTime time;
        int error;  // 0: converts
        int64_t ns;
    };
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0, 0},
        {{2021, 3, 4, 5, 6, 7, 250}, 0, 1'614'834'367'250'000'000},
        {{2024, 2, 29, 23, 59, 59, 999}, 0, 1'709'251'199'999'000'000},
        {{2021, 2, 29, 0, 0, 0, 0}, EINVAL, 0},
        {{2021, 13, 1, 0, 0, 0, 0}, EINVAL, 0},
        {{2021, 0, 1, 0, 0, 0, 0}, EINVAL, 0},
        {{2021, 1, 0, 0, 0, 0, 0}, EINVAL, 0},
        {{2021, 1, 1, 24, 0, 0, 0}, EINVAL, 0},
        {{2021, 1, 1, 0, 60, 0, 0}, EINVAL, 0},
        {{2021, 1, 1, 0, 0, 60, 0}, EINVAL, 0},
        {{1601, 1, 1, 0, 0, 0, 0}, EOVERFLOW, 0},
        {{9999, 12, 31, 0, 0, 0, 0}, EOVERFLOW, 0},
    };
    for (const Case& c : cases) {
        int error = 0;
        int64_t ns = 0;
        try {
            ns = CFTPUpdateHelper::ToFileTime(c.time);
        } catch (const ext::win32_exception& e) {
            error = e.code();
        }
        EXPECT_EQ(error, c.error) << c.time.year << "-" << c.time.month << "-" << c.time.day;
        if (c.error == 0) {
            EXPECT_EQ(ns, c.ns) << c.time.year;
        }
    }
}

TEST(UpdateAddress, AnAddressThatIsNoFtpAddressFailsWithInvalidData) {
    zvtest::ScratchDir dir;
    for (const char* address : {"FTP://127.0.0.1/pub", "ftp://", "http://127.0.0.1/pub"}) {
        CFTPUpdateHelper helper(dir.dir().string(), "1.02.0003.4", address);
        try {
            helper.CheckForUpdate();
            ADD_FAILURE() << address << " was taken";
        } catch (const ext::win32_exception& e) {
            EXPECT_EQ(e.code(), 13) << address;
        }
    }
}

TEST(UpdateAddress, ClientEventsReachTheNotificationWithoutTheLzEnding) {
    struct Names : CUpdateNotification {
        void OnDataBegin() override { text += "begin;"; }
        void OnDataEnd() override { text += "end;"; }
        void OnDataReceived(const char* buffer, size_t count) override {
            text += std::string(buffer, count) + ";";
        }
        void OnFileBegin(const std::string& remote, const std::string& local,
                         int64_t size) override {
            text += "file " + remote + " " + local + " " + std::to_string(size) + ";";
        }
        void OnFileEnd(const std::string& remote, const std::string& local, int64_t) override {
            text += "done " + remote + " " + local + ";";
        }
        std::string text;
    } names;
    CFTPUpdateHelper::CFTPNotification forward(&names);
    forward.OnPreReceiveFile("pub/a.msi.lz", "/d/a.msi.lz", 10);
    forward.OnBeginReceivingData();
    forward.OnBytesReceived("abc", 2);
    forward.OnEndReceivingData(2);
    forward.OnPostReceiveFile("pub/a.msi.lz", "/d/a.msi.lz", 10);
    // Only when both names end so.
    forward.OnPreReceiveFile("pub/b.lz", "/d/b", 1);
    forward.OnPostReceiveFile("pub/c", "/d/c.lz", 1);
    EXPECT_EQ(names.text,
              "file pub/a.msi /d/a.msi 10;begin;ab;end;done pub/a.msi /d/a.msi;"
              "file pub/b.lz /d/b 1;done pub/c /d/c.lz;");
    // Without a notification the events are dropped.
    CFTPUpdateHelper::CFTPNotification none(nullptr);
    none.OnPreReceiveFile("a.lz", "b.lz", 1);
    none.OnBytesReceived("x", 1);
}

}  // namespace
