// The statistics registry: modules, announcements, revocation, locks, the
// value printing of every type, and queries running beside owners that
// update their data.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "zvtest/log_capture.h"
#include "stat_test_util.h"

namespace {

using namespace stat_test;
using NS_Stat::CMQStat;

// A module is identified by owner and name together: the same name under Owner(2) is a second
// module, while repeating both is refused.
TEST(StatRegistry, RegistersModulesByOwnerAndName) {
    CMQStat reg;
    ZvMQStatModule *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(reg.RegisterModule(Owner(1), "BinaryModule", &a), 0u);
    EXPECT_EQ(reg.RegisterModule(Owner(1), "BinaryModule", &c), zverr::MQSTAT_ALREADY_REGISTERED);
    // A refused registration leaves the caller's handle as it was.
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(reg.RegisterModule(Owner(2), "BinaryModule", &b), 0u);
    EXPECT_EQ(reg.RegisterModule(nullptr, "m", &c), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(reg.RegisterModule(Owner(1), "", &c), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(reg.RegisterModule(Owner(1), nullptr, &c), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(reg.RegisterModule(Owner(1), "m", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    // A double quote encloses names in the query language, so a name may not contain one.
    EXPECT_EQ(reg.RegisterModule(Owner(1), "a\"b", &c), zverr::MQSTAT_INVALID_NAME);

    std::string out;
    // The numbers 1 and 2 also show that the refused registrations between the two successful ones
    // used up no number.
    reg.RunQuery("GET MODULES BinaryModule", false, out, 0);
    EXPECT_EQ(out, std::string(kModulesHeader) + "BinaryModule; 0x0000000000000001; 1\n" +
                       "BinaryModule; 0x0000000000000002; 2\n");

    EXPECT_EQ(reg.UnregisterModule(a), 0u);
    EXPECT_EQ(reg.UnregisterModule(a), zverr::MQSTAT_NOT_REGISTERED);  // not read: looked up
    EXPECT_EQ(reg.UnregisterModule(b), 0u);
    out.clear();
    reg.RunQuery("GET MODULES", false, out, 0);
    EXPECT_EQ(out, kModulesHeader);
    // The name is free again for the same owner.
    EXPECT_EQ(reg.RegisterModule(Owner(1), "BinaryModule", &a), 0u);
}

using Announcing = StatFixture;

// Each refused call must leave the registry untouched, which the reference count and the listing
// at the end confirm.
TEST_F(Announcing, RefusesBadAnnouncementsAndChangesNothing) {
    uint32_t v = 0;
    ZvMQStatStatistic* s = nullptr;
    ZvMQStatModule* gone = nullptr;
    // This gives a handle that was valid once. The registry has to find out that it is stale by
    // lookup, because the module behind it no longer exists.
    ASSERT_EQ(reg.RegisterModule(Owner(9), "Gone", &gone), 0u);
    ASSERT_EQ(reg.UnregisterModule(gone), 0u);
    // The fixed-size types take a size of 0, so most rows fail on another argument. The name x is
    // taken by the fixture, and type 16 is one past ACTION, which is listed as 15.
    struct Case {
        ZvMQStatModule* module;
        const char* name;
        uint32_t type;
        const void* data;
        uint64_t size;
        ZvErrCode code;
    } cases[] = {
        {nullptr, "n", zvmqstat::UINT32, &v, 0, zverr::COMMON_WRONG_ARGUMENTS},
        {beta, nullptr, zvmqstat::UINT32, &v, 0, zverr::COMMON_WRONG_ARGUMENTS},
        {beta, "", zvmqstat::UINT32, &v, 0, zverr::COMMON_WRONG_ARGUMENTS},
        {beta, "n", zvmqstat::UINT32, nullptr, 0, zverr::COMMON_WRONG_ARGUMENTS},
        {beta, "q\"", zvmqstat::UINT32, &v, 0, zverr::MQSTAT_INVALID_NAME},
        {beta, "n", zvmqstat::BYTES, &v, 0xFFFFFFFFull, zverr::COMMON_BUFFER_TOO_LARGE},
        {gone, "n", zvmqstat::UINT32, &v, 0, zverr::MQSTAT_NOT_REGISTERED},
        {beta, "x", zvmqstat::UINT32, &v, 0, zverr::MQSTAT_ALREADY_ANNOUNCED},
        {beta, "n", 16, &v, 0, zverr::MQSTAT_NOT_REGISTERED},
        // A functor type over plain data would be called as a functor.
        {beta, "n", zvmqstat::FUNCTOR, &v, 8, zverr::MQSTAT_NOT_REGISTERED},
        {beta, "n", zvmqstat::ACTION, &v, 8, zverr::MQSTAT_NOT_REGISTERED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reg.AnnounceStatisticForUserData(c.module, c.name, c.type, c.data, c.size, 0, &s),
                  c.code)
            << (c.name ? c.name : "(null)") << " type " << c.type;
    EXPECT_EQ(reg.AnnounceFunctor(beta, "f", nullptr, 0, 0, &s), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(reg.AnnounceFunctor(beta, "x", &fn, 0, 0, &s), zverr::MQSTAT_ALREADY_ANNOUNCED);
    // A functor starts with one reference and an accepted announcement adds one. The refused
    // announcement as x must not leave a third behind, or the functor would not be released fully.
    EXPECT_EQ(fn.refs, 2);  // the fixture's announcement only
    EXPECT_EQ(Run("GET STATS Beta").second, kStatsHeader + std::string(kB) + "; x; 0; 8; -5\n");
}

// Names are cut to 255 characters before they are stored and compared, so two longer names that
// differ only after that point collide.
TEST_F(Announcing, KeepsNamesTo255Characters) {
    const std::string name(300, 'n');
    uint32_t v = 1;
    ASSERT_EQ(
        reg.AnnounceStatisticForUserData(beta, name.c_str(), zvmqstat::UINT32, &v, 0, 0, nullptr),
        0u);
    // This name has the same first 255 characters as the stored one and differs only in the part
    // that is cut off.
    const std::string other = std::string(255, 'n') + "different tail";
    EXPECT_EQ(
        reg.AnnounceStatisticForUserData(beta, other.c_str(), zvmqstat::UINT32, &v, 0, 0, nullptr),
        zverr::MQSTAT_ALREADY_ANNOUNCED);
    // The query uses the shortened name. Slot 0 belongs to the fixture's x, so the row shows slot
    // 1, then type 5 for UINT32 and the value 1.
    EXPECT_EQ(Run("GET STATS Beta " + std::string(255, 'n')).second,
              kStatsHeader + std::string(kB) + "; " + std::string(255, 'n') + "; 1; 5; 1\n");
}

TEST_F(Announcing, RevokedSlotIsReusedAndARevokedHandleIsNotTouched) {
    uint32_t v = 5;
    ZvMQStatStatistic* s = nullptr;
    ASSERT_EQ(reg.AnnounceStatisticForUserData(beta, "y", zvmqstat::UINT32, &v, 0, 0, &s), 0u);
    ASSERT_EQ(reg.AnnounceStatisticForUserData(beta, "z", zvmqstat::UINT32, &v, 0, 0, nullptr), 0u);
    // The fixture's x holds slot 0, so y gets slot 1 and z gets slot 2.
    EXPECT_EQ(s->index, 1u);
    EXPECT_EQ(reg.RevokeStatisticData(beta, s), 0u);
    // The handle is stale after the first call, so the second must report that it is not announced
    // without reading through it.
    EXPECT_EQ(reg.RevokeStatisticData(beta, s), zverr::MQSTAT_NOT_ANNOUNCED);
    EXPECT_EQ(reg.RevokeStatisticData(nullptr, s), zverr::COMMON_WRONG_ARGUMENTS);
    ZvMQStatModule* gone = nullptr;
    ASSERT_EQ(reg.RegisterModule(Owner(9), "Gone", &gone), 0u);
    ASSERT_EQ(reg.UnregisterModule(gone), 0u);
    // Module and statistic are both stale here, and the module's error is the one reported, so the
    // module is checked first.
    EXPECT_EQ(reg.RevokeStatisticData(gone, s), zverr::MQSTAT_NOT_REGISTERED);

    ZvMQStatStatistic* again = nullptr;
    ASSERT_EQ(reg.AnnounceStatisticForUserData(beta, "w", zvmqstat::UINT32, &v, 0, 0, &again), 0u);
    // The new statistic fills the gap that y left instead of going behind z. Listings follow slot
    // order, so w is printed before z although it was announced later.
    EXPECT_EQ(again->index, 1u);
    EXPECT_EQ(Run("GET STATS Beta").second, kStatsHeader + std::string(kB) + "; x; 0; 8; -5\n" +
                                                kB + "; w; 1; 5; 5\n" + kB + "; z; 2; 5; 5\n");
}

TEST_F(Announcing, PurgeAndUnregisterReleaseFunctors) {
    RecordingFunctor f("t");
    ASSERT_EQ(reg.AnnounceFunctor(beta, "f", &f, 1, 0, nullptr), 0u);
    // One reference belongs to the creator and one to the registry. Purging must give back exactly
    // the registry's, which brings the count from 2 to 1.
    EXPECT_EQ(f.refs, 2);
    EXPECT_EQ(reg.PurgeStatistics(beta), 0u);
    EXPECT_EQ(f.refs, 1);
    // The purge also removed the fixture's x, but beta itself stays registered and can take new
    // announcements.
    EXPECT_EQ(Run("GET STATS Beta").second, kStatsHeader);
    // The table kept its length: a new statistic takes the first slot.
    ZvMQStatStatistic* s = nullptr;
    ASSERT_EQ(reg.AnnounceFunctor(beta, "f", &f, 0, 0, &s), 0u);
    EXPECT_EQ(s->index, 0u);
    EXPECT_EQ(reg.UnregisterModule(beta), 0u);
    // Unregistering drops the reference of a statistic that is still announced, so an owner need
    // not revoke or purge first.
    EXPECT_EQ(f.refs, 1);
    EXPECT_EQ(reg.PurgeStatistics(beta), zverr::MQSTAT_NOT_REGISTERED);
    EXPECT_EQ(reg.PurgeStatistics(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(StatRegistry, DestructionDoesNotCallFunctors) {
    // Their code may be unloaded by then.
    RecordingFunctor f("t");
    {
        // The registry lives in an inner block so that the functor outlives it and its counters
        // can be read afterwards.
        CMQStat reg;
        ZvMQStatModule* m = nullptr;
        ASSERT_EQ(reg.RegisterModule(Owner(1), "m", &m), 0u);
        ASSERT_EQ(reg.AnnounceFunctor(m, "f", &f, 0, 0, nullptr), 0u);
    }
    // The count stays at 2 because the destructor does not give the registry's reference back. An
    // owner that wants its functor released has to purge or unregister before the registry goes
    // away.
    EXPECT_EQ(f.refs, 2);
    EXPECT_EQ(f.calls, 0);
}

TEST_F(Announcing, LocksOnlyLockableStatistics) {
    ZvMQStatStatistic *lockable = nullptr, *lame = nullptr;
    uint64_t v = 0;
    // The argument before the result pointer decides whether a statistic can be locked: 1 for this
    // one and 0 for the next.
    ASSERT_EQ(reg.AnnounceStatisticForUserData(beta, "l", zvmqstat::UINT64, &v, 0, 1, &lockable),
              0u);
    ASSERT_EQ(reg.AnnounceStatisticForUserData(beta, "n", zvmqstat::UINT64, &v, 0, 0, &lame), 0u);
    // Without that flag, lock and unlock both fail with an error of their own, so an owner cannot
    // mistake the call for protection.
    EXPECT_EQ(reg.LockStatisticData(beta, lame), zverr::MQSTAT_LAME_STATISTIC);
    EXPECT_EQ(reg.UnlockStatisticData(beta, lame), zverr::MQSTAT_LAME_STATISTIC);
    EXPECT_EQ(reg.LockStatisticData(nullptr, lockable), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(reg.LockStatisticData(beta, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(reg.LockStatisticData(beta, lockable), 0u);
    EXPECT_EQ(reg.UnlockStatisticData(beta, lockable), 0u);
}

// Prints one statistic of the given type over the data.
std::string ValueOf(uint32_t type, const void* data, uint32_t size = 0) {
    // The statistic is filled in by hand, without a registry or module, so the cases below test
    // the formatting alone.
    ZvMQStatStatistic s;
    s.type = type;
    s.data = data;
    s.size = size;
    std::string out;
    EXPECT_TRUE(NS_Stat::AppendValue(s, false, out));
    return out;
}

TEST(StatValues, EveryTypePrintsAsItsTableSays) {
    const char c = 'q';
    const uint16_t u16 = 65535;
    const int16_t i16 = -32768;
    const uint32_t u32 = UINT32_MAX;
    const int32_t i32 = INT32_MIN;
    const uint64_t u64 = UINT64_MAX;
    const int64_t i64 = INT64_MIN;
    // Bytes below 0x20 print as dots and the others go out unchanged, so 0x00 and 0x1F become two
    // dots while 0x20, 0x7F and 0xC3 stay as they are.
    const unsigned char bytes[] = {'o', 'k', 0x00, 0x1F, 0x20, 0x7F, 0xC3};
    // TEXT ends at the given size or at the first zero, whichever comes first: these four
    // characters print in full without a terminator, while xy followed by a zero prints as xy
    // although the size is 4.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    // TEXT_PTR takes the address of a pointer, not of the characters, so the owner can point it at
    // other text later. A null pointer prints as (NULL).
    const char* text = "pointed";
    const char* none = nullptr;
    const ZvTIME null_time{};
    // The seventh field, 0 here, does not appear in the printed time; the eighth is the
    // milliseconds, padded to three digits as 045.
    const ZvTIME t{2014, 5, 6, 10, 20, 30, 0, 45};
    // NONE prints nothing even though it is given data.
    EXPECT_EQ(ValueOf(zvmqstat::NONE, &c), "");
    EXPECT_EQ(ValueOf(zvmqstat::CHAR, &c), "q");
    EXPECT_EQ(ValueOf(zvmqstat::BYTE, &c), "q");
    EXPECT_EQ(ValueOf(zvmqstat::UINT16, &u16), "65535");
    EXPECT_EQ(ValueOf(zvmqstat::WORD, &u16), "65535");
    EXPECT_EQ(ValueOf(zvmqstat::INT16, &i16), "-32768");
    EXPECT_EQ(ValueOf(zvmqstat::UINT32, &u32), "4294967295");
    EXPECT_EQ(ValueOf(zvmqstat::INT32, &i32), "-2147483648");
    EXPECT_EQ(ValueOf(zvmqstat::UINT64, &u64), "18446744073709551615");
    EXPECT_EQ(ValueOf(zvmqstat::INT64, &i64), "-9223372036854775808");
    EXPECT_EQ(ValueOf(zvmqstat::BYTES, bytes, sizeof bytes), "ok.. \x7F\xC3");
    EXPECT_EQ(ValueOf(zvmqstat::BYTES, bytes, 0), "");
    EXPECT_EQ(ValueOf(zvmqstat::TEXT, unterminated, sizeof unterminated), "abcd");
    EXPECT_EQ(ValueOf(zvmqstat::TEXT, "xy\0z", 4), "xy");
    EXPECT_EQ(ValueOf(zvmqstat::TEXT_PTR, &text), "pointed");
    EXPECT_EQ(ValueOf(zvmqstat::TEXT_PTR, &none), "(NULL)");
    EXPECT_EQ(ValueOf(zvmqstat::TIME, &null_time), "0000/00/00 00:00:00.000");
    EXPECT_EQ(ValueOf(zvmqstat::TIME, &t), "2014/05/06 10:20:30.045");

    RecordingFunctor silent("");
    ZvMQStatStatistic s;
    s.type = zvmqstat::FUNCTOR;
    s.functor = &silent;
    std::string out;
    ASSERT_TRUE(NS_Stat::AppendValue(s, false, out));
    EXPECT_EQ(out, "NULL");
    // When NULL is printed in place of a functor's text, there is nothing to hand back, so its
    // free count stays at zero.
    EXPECT_EQ(silent.freed, 0);
}

TEST(StatRegistry, OnRouterStartedNeedsTheRouterService) {
    CMQStat reg;
    zvtest::CaptureLog();
    // No handler is installed yet and the router is null, so the call fails and logs. The message
    // is matched letter for letter, so a change to its wording must be made here too.
    EXPECT_EQ(reg.OnRouterStarted(nullptr), zverr::COMMON_EXITCODE_FATAL);
    EXPECT_NE(
        zvtest::GetCapturedLog().find(
            ";MQ_stat;error;Functiom CMQStat::OnRouterStarted is fictitious and incorrect used"),
        std::string::npos);

    // Keeps the router it is given, so the test can tell which handler was called and with what.
    struct Handler : NS_Stat::OnRouterStartedHandler {
        void OnRouterStarted(IRouter* r) override { got = r; }
        IRouter* got = nullptr;
    } h1, h2;
    EXPECT_TRUE(reg.InstallRouterHandler(&h1));
    // The registry holds one handler at a time, and a second is refused rather than replacing the
    // first.
    EXPECT_FALSE(reg.InstallRouterHandler(&h2));
    // An invented address is enough, because the pointer is only passed on and compared; reading
    // through it would crash the test.
    auto* router = reinterpret_cast<IRouter*>(0x1234);
    EXPECT_EQ(reg.OnRouterStarted(router), 0u);
    EXPECT_EQ(h1.got, router);
    reg.RemoveRouterHandler(&h2);  // not the installed one: stays
    reg.RemoveRouterHandler(&h1);
    // Success here shows that removing h1 emptied the place that h2 was refused before.
    EXPECT_TRUE(reg.InstallRouterHandler(&h2));
}

TEST(StatRegistry, LogsBinaryModulesLineByLine) {
    CMQStat reg;
    ZvMQStatModule *m = nullptr, *other = nullptr;
    char name[] = "/opt/zv/bin/prog";
    char version[] = "1.2.3";
    ASSERT_EQ(reg.RegisterModule(Owner(0xAB), "BinaryModule", &m), 0u);
    // This module shares the owner and later a statistic name with the first, so only its module
    // name can keep it out of the log.
    ASSERT_EQ(reg.RegisterModule(Owner(0xAB), "Other", &other), 0u);
    // The sizes are the text lengths without the terminating zero, 16 for the path and 5 for the
    // version.
    reg.AnnounceStatisticForUserData(m, "Name", zvmqstat::BYTES, name, 16, 0, nullptr);
    reg.AnnounceStatisticForUserData(m, "Version", zvmqstat::BYTES, version, 5, 0, nullptr);
    reg.AnnounceStatisticForUserData(other, "Name", zvmqstat::BYTES, name, 16, 0, nullptr);
    zvtest::CaptureLog();
    reg.LogBinaryModules();
    // The whole log is compared, so it must hold the header and the two rows of the first module
    // and nothing of the other. The header and both rows start with the same three semicolons.
    EXPECT_EQ(zvtest::GetCapturedLog(),
              ";;;" + std::string(kStatsHeader) +
                  ";;;BinaryModule; 0x00000000000000AB; 1; Name; 0; 10; /opt/zv/bin/prog\n"
                  ";;;BinaryModule; 0x00000000000000AB; 1; Version; 1; 10; 1.2.3\n");
}

// Owners update two counters together under the statistics' locks while
// queries list them and other modules come and go: every listing sees both
// counters equal.
TEST(StatRegistry, QueriesSeeConsistentDataBesideOwnersAndRegistrations) {
    CMQStat reg;
    ZvMQStatModule* m = nullptr;
    ASSERT_EQ(reg.RegisterModule(Owner(1), "Pair", &m), 0u);
    struct Pair {
        uint64_t a = 0, b = 0;
    } pair;
    ZvMQStatStatistic *sa = nullptr, *sb = nullptr;
    ASSERT_EQ(reg.AnnounceStatisticForUserData(m, "a", zvmqstat::UINT64, &pair.a, 0, 1, &sa), 0u);
    ASSERT_EQ(reg.AnnounceStatisticForUserData(m, "b", zvmqstat::UINT64, &pair.b, 0, 1, &sb), 0u);
    std::atomic<bool> stop{false};

    std::thread owner([&] {
        while (!stop) {
            // Both under a's lock; b's lock is only taken to read b.
            reg.LockStatisticData(m, sa);
            // Both locks are held while the two counters change, so a reader holding either one
            // cannot see a half-done step. They are taken as a then b and released in reverse.
            reg.LockStatisticData(m, sb);
            ++pair.a;
            ++pair.b;
            reg.UnlockStatisticData(m, sb);
            reg.UnlockStatisticData(m, sa);
        }
    });
    std::thread churn([&] {
        uint32_t v = 0;
        for (int i = 0; !stop; ++i) {
            ZvMQStatModule* t = nullptr;
            ZvMQStatStatistic* s = nullptr;
            if (reg.RegisterModule(Owner(2), "Temp", &t) != 0) continue;
            reg.AnnounceStatisticForUserData(t, "v", zvmqstat::UINT32, &v, 0, 0, &s);
            // Odd rounds revoke the statistic first and even rounds unregister the module with it
            // still announced, so both ways of removal run beside the queries.
            if (i % 2) reg.RevokeStatisticData(t, s);
            reg.UnregisterModule(t);
        }
    });
    for (int i = 0; i < 500; ++i) {
        std::string out;
        ASSERT_EQ(reg.RunQuery("GET STATS Pair", false, out, 0), 0u);
        // The searched text is 11 characters long, so the position lands on the first digit of the
        // value; 7 is the type number of UINT64. The conversion then stops at the end of the row.
        const auto a_at = out.find("; a; 0; 7; ") + 11;
        const auto b_at = out.find("; b; 1; 7; ") + 11;
        // If a is read as 5 and the owner then completes a round, b is read as 6. The reverse
        // cannot happen, because a is locked until b has been raised as well.
        const uint64_t a = std::stoull(out.substr(a_at)), b = std::stoull(out.substr(b_at));
        // a is read before b: b may have moved on, never fallen behind.
        EXPECT_LE(a, b);
        std::string all;
        // The full listing also walks the module that the other thread adds and removes. Its
        // contents change from round to round, so only success is checked.
        ASSERT_EQ(reg.RunQuery("GET STATS", false, all, 0), 0u);
    }
    // Both threads loop until this is set, so it must come before the joins.
    stop = true;
    owner.join();
    churn.join();
}

// Figures an owner keeps in atomics and stores without any lock (a counter,
// and a time value as its first 8 bytes and its last 2) are read by queries
// without a data race: clean under ThreadSanitizer.
TEST(StatRegistry, QueriesReadAnOwnersAtomicsWithoutARace) {
    CMQStat reg;
    ZvMQStatModule* m = nullptr;
    ASSERT_EQ(reg.RegisterModule(Owner(1), "Atomics", &m), 0u);
    // The order of the fields matters: the time is announced by the address of time_low, and its
    // last 2 bytes are read from time_high directly behind it.
    struct alignas(8) Figures {
        std::atomic<uint64_t> count{0};
        std::atomic<uint64_t> time_low{0};
        std::atomic<uint16_t> time_high{0};
    } f;
    ASSERT_EQ(
        reg.AnnounceStatisticForUserData(m, "count", zvmqstat::UINT64, &f.count, 0, 0, nullptr),
        0u);
    ASSERT_EQ(
        reg.AnnounceStatisticForUserData(m, "when", zvmqstat::TIME, &f.time_low, 0, 0, nullptr),
        0u);
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        for (uint64_t i = 1; !stop; ++i) {
            // Relaxed stores are enough, because each figure is read for itself and no order
            // between them is checked.
            f.count.store(i, std::memory_order_relaxed);
            f.time_low.store(i, std::memory_order_relaxed);
            f.time_high.store(static_cast<uint16_t>(i), std::memory_order_relaxed);
        }
    });
    uint64_t last = 0;
    for (int i = 0; i < 300; ++i) {
        std::string out;
        ASSERT_EQ(reg.RunQuery("GET STATS Atomics", false, out, 0), 0u);
        const auto at = out.find("; count; 0; ");
        ASSERT_NE(at, std::string::npos) << out;
        // The searched text is 12 characters long, so the second search starts at the type number
        // and finds the separator after it. In count; 0; 7; 42 this leads to 42.
        const uint64_t count = std::stoull(out.substr(out.find("; ", at + 12) + 2));
        // The owner only counts up, so a smaller value than before would mean a torn or stale
        // read. Equal values are allowed, since the owner may not have run between two queries.
        EXPECT_GE(count, last);
        last = count;
    }
    stop = true;
    owner.join();
}

}  // namespace
