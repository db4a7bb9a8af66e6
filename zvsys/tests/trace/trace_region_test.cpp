// The trace region's bytes: the layout other processes rely on, entries
// that another process damaged, the lock of a process that died, a full
// region, and the region's life in shared memory.
#include "trace/trace_region.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "flip_script.h"
#include "log/log_test_util.h"
#include "plat/named_shm.h"
#include "trace/trace_storage.h"
#include "zvtest/other_user.h"

namespace {

using NS_ZvSysLog::kTraceEnd;
using NS_ZvSysLog::kTraceRegionSize;
using NS_ZvSysLog::kTraceUnclaimed;
using NS_ZvSysLog::TraceRegion;

// A region in ordinary memory.
struct Bytes {
    std::vector<int32_t> words = std::vector<int32_t>(kTraceRegionSize / 4);
    TraceRegion region{words.data()};
    Bytes() { region.Init(); }
    unsigned char* at(size_t offset) {
        return reinterpret_cast<unsigned char*>(words.data()) + offset;
    }
    int32_t word(size_t offset) { return words[offset / 4]; }
};

TEST(TraceRegion, EntriesAreLaidOutFieldByField) {
    Bytes b;
    EXPECT_EQ(b.word(0), 0);
    EXPECT_EQ(b.word(4), kTraceEnd);
    EXPECT_TRUE(b.region.IsEmpty());

    ASSERT_TRUE(b.region.Lock(100));
    int32_t* first = b.region.Append(4, "cat", "fmt %d", "zvsyslog", 1, 2);
    b.region.Unlock();
    ASSERT_EQ(first, &b.words[1]);
    EXPECT_EQ(b.word(4), 1);    // state
    EXPECT_EQ(b.word(8), 2);    // severity
    EXPECT_EQ(b.word(12), 4);   // "cat" and its zero
    EXPECT_EQ(b.word(16), 8);   // "fmt %d": 7 rounded up
    EXPECT_EQ(b.word(20), 12);  // "zvsyslog": 9 rounded up
    EXPECT_EQ(std::memcmp(b.at(24), "cat\0fmt %d\0\0zvsyslog\0\0\0\0", 24), 0);
    EXPECT_EQ(b.word(48), kTraceEnd);  // the next entry goes here
    EXPECT_EQ(b.word(0), 0);           // the lock is free again

    const TraceRegion::Walk found = b.region.Find("cat", "fmt %d", "zvsyslog");
    EXPECT_EQ(found.state, first);
    const TraceRegion::Walk missing = b.region.Find("cat", "FMT %d", "zvsyslog");  // case matters
    EXPECT_EQ(missing.state, nullptr);
    EXPECT_EQ(missing.end, 48u);
    EXPECT_TRUE(missing.sound);
    EXPECT_EQ(TraceRegion::Severity(first), 2);
}

TEST(TraceRegion, DamagedEntriesEndTheWalkWithoutReadingBeyondTheRegion) {
    struct Case {
        const char* what;
        size_t offset;  // in the second entry, which starts at 48
        int32_t value;
    } const cases[] = {
        {"room of 0", 48 + 8, 0},
        {"room not a multiple of 4", 48 + 12, 6},
        {"room beyond the region", 48 + 16, 0x7ffffff0},
        {"rooms that wrap", 48 + 8, -4},
        {"text without its zero", 48 + 20, 0x41414141},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b;
        b.region.Append(4, "cat", "fmt %d", "zvsyslog", 1, 0);
        b.region.Append(48, "a", "b", "c", 1, 0);
        b.region.Append(b.region.Find("x", "x", "x").end, "d", "e", "f", 0, 0);
        std::memcpy(b.at(c.offset), &c.value, 4);
        const TraceRegion::Walk walk = b.region.Find("d", "e", "f");
        EXPECT_EQ(walk.state, nullptr);
        EXPECT_FALSE(walk.sound);
        EXPECT_EQ(walk.end, 48u);
        EXPECT_EQ(b.region.Find("cat", "fmt %d", "zvsyslog").state, &b.words[1]);
    }
    // An entry that claims to end at the very end leaves no room for the marker.
    Bytes b;
    const int32_t rooms[3] = {4, 4, static_cast<int32_t>(kTraceRegionSize - 4 - 20 - 8)};
    std::memcpy(b.at(4 + 8), rooms, sizeof rooms);
    b.words[1] = 1;
    EXPECT_FALSE(b.region.Find("a", "b", "c").sound);
}

TEST(TraceRegion, AppendRefusesWhatDoesNotFit) {
    Bytes b;
    const std::string big(kTraceRegionSize - 4 - 20 - 4 - 4 - 4, 'k');  // exactly fills it
    EXPECT_EQ(b.region.Append(4, "", big + "x", "", 1, 0), nullptr);
    EXPECT_EQ(b.words[1], kTraceEnd);
    int32_t* last = b.region.Append(4, "", big.substr(0, big.size() - 4), "", 1, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(b.word(kTraceRegionSize - 4), kTraceEnd);
    EXPECT_EQ(b.region.Append(b.region.Find("", "", "").end, "", "", "", 1, 0), nullptr);
}

TEST(TraceRegion, ALockLeftByADeadProcessIsTakenOver) {
    Bytes b;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    b.words[0] = child;  // it died holding the lock
    EXPECT_TRUE(b.region.Lock(1000));
    EXPECT_EQ(b.word(0), ::getpid());
    b.region.Unlock();

    // A holder that can't be told (a tool writes 1): waiters give up in time.
    b.words[0] = 1;
    EXPECT_FALSE(b.region.Lock(50));
    // A live holder: likewise.
    b.words[0] = static_cast<int32_t>(::getppid());
    EXPECT_FALSE(b.region.Lock(50));
}

class TraceStorageTest : public logtest::LogTest {};

TEST_F(TraceStorageTest, AFullRegionGivesTheFallbackSwitchWithALine) {
    const ZvIniHandle ini =
        Ini(Section("zvsyslog", "logtime=0\ntraceini=NUL\naddthreadid=0"), "quiet");
    ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
    ZvLogCustSetWriter(ZV_LOG_PROCESS, logtest::LineCapture::Writer);

    NS_ZvSysLog::TraceStorage* storage = nullptr;
    ASSERT_EQ(NS_ZvSysLog::TraceRegistry()->Get(PathOf("full.ini"), storage), 0u);
    const std::string key(4000, 'k');
    int stored = 0;
    for (;; ++stored) {
        ZvTraceSwitch* sw = storage->Store("c", key + std::to_string(stored), "s", 1, 0);
        if (sw == NS_ZvSysLog::TraceStorage::Fallback()) break;
        ASSERT_EQ(sw, storage->Find("c", key + std::to_string(stored), "s").state);
    }
    EXPECT_EQ(stored, 32);
    EXPECT_EQ(*NS_ZvSysLog::TraceStorage::Fallback(), 1);
    EXPECT_EQ(logtest::LineCapture::Lines(),
              std::vector<std::string>{";;error;Cannot store trace in shared memory: no memory"});
    // Entries that are there can still be updated.
    EXPECT_NE(storage->Store("c", key + "0", "s", 0, 0), NS_ZvSysLog::TraceStorage::Fallback());
}

TEST_F(TraceStorageTest, TheRegionIsANamedObjectOfThisUserOnly) {
    NS_ZvSysLog::TraceStorage* storage = nullptr;
    ASSERT_EQ(NS_ZvSysLog::TraceRegistry()->Get(PathOf("named.ini"), storage), 0u);
    const std::string file = "/dev/shm" + storage->Name();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<size_t>(st.st_size), kTraceRegionSize);
    EXPECT_NE(storage->Name().find("_" + std::to_string(::getpid())), std::string::npos);

    // Another view of it, as a tool opens it, sees the same entries.
    std::error_code ec;
    plat::NamedSharedMemory view =
        plat::NamedSharedMemory::Open(storage->Name(), kTraceRegionSize, ec);
    ASSERT_TRUE(view) << ec.message();
    ZvTraceSwitch* sw = storage->Store("c", "k", "s", 1, 0);
    TraceRegion other(view.data());
    int32_t* seen = other.Find("c", "k", "s").state;
    ASSERT_NE(seen, nullptr);
    __atomic_exchange_n(seen, 0, __ATOMIC_ACQ_REL);
    EXPECT_EQ(*sw, 0);

    // The same path gives the same storage; the name of a live region is not
    // taken over by another creator.
    NS_ZvSysLog::TraceStorage* again = nullptr;
    ASSERT_EQ(NS_ZvSysLog::TraceRegistry()->Get(PathOf("NAMED.ini"), again), 0u);
    EXPECT_EQ(again, storage);
    EXPECT_FALSE(plat::NamedSharedMemory::Create(storage->Name(), kTraceRegionSize, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
}

// The region's name is predictable: another user who makes it first gets
// nothing from it. The log still opens with a region of its own, and other
// processes of this user reach that region by its name.
TEST_F(TraceStorageTest, ARegionNameTakenByAnotherUserIsNeverUsed) {
    ZVTEST_NEED_ROOT();
    uint64_t hash = 0;
    ASSERT_EQ(NS_ZvSysLog::TracePathHash(PathOf("planted.ini"), hash), 0u);
    const std::string planted =
        NS_ZvSysLog::TraceRegionName(hash, static_cast<uint32_t>(::getpid()));
    ASSERT_EQ(zvtest::RunAsNobody([&] {
                  const int fd = ::shm_open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                  if (fd < 0) return 1;
                  const bool sized = ::ftruncate(fd, kTraceRegionSize) == 0;
                  ::close(fd);
                  return sized ? 0 : 2;
              }),
              0);
    struct Unlink {
        std::string name;
        ~Unlink() { ::shm_unlink(name.c_str()); }
    } planted_goes{planted};
    NS_ZvSysLog::TraceStorageRegistry registry;
    NS_ZvSysLog::TraceStorage* storage = nullptr;
    testing::internal::CaptureStdout();
    const ZvErrCode rc = registry.Get(PathOf("planted.ini"), storage);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0u);
    EXPECT_NE(storage->Name(), planted);
    EXPECT_EQ(storage->Name().rfind(planted, 0), 0u);
    EXPECT_NE(said.find("belongs to another user"), std::string::npos) << said;
    ZvTraceSwitch* sw = storage->Store("c", "k", "s", 1, 0);
    // Another process of ours finds it and flips the switch.
    const std::string name = storage->Name();
    zvtest::ChildProcess flipper = zvtest::ChildProcess::Fork([&name] {
        std::error_code ec;
        plat::NamedSharedMemory view = plat::NamedSharedMemory::Open(name, kTraceRegionSize, ec);
        if (!view) return 1;
        int32_t* seen = TraceRegion(view.data()).Find("c", "k", "s").state;
        if (seen == nullptr) return 2;
        __atomic_exchange_n(seen, 0, __ATOMIC_ACQ_REL);
        return 0;
    });
    EXPECT_EQ(flipper.Wait(10000), 0);
    EXPECT_EQ(*sw, 0);
    // So does the outside tool, passing over the other user's region.
    const std::string python = tracetest::FindPython();
    if (python.empty()) return;
    EXPECT_EQ(tracetest::Flip(python, {std::to_string(::getpid()), PathOf("planted.ini"), "c", "k",
                                       "s", "1"}),
              0);
    EXPECT_EQ(*sw, 1);
}

// Regions left by processes that died go when the next process makes one.
TEST_F(TraceStorageTest, RegionsOfProcessesThatDiedAreRemoved) {
    zvtest::ChildProcess gone = zvtest::ChildProcess::Fork([] { return 0; });
    const uint32_t dead = static_cast<uint32_t>(gone.pid());
    ASSERT_EQ(gone.Wait(10000), 0);
    const std::string left = NS_ZvSysLog::TraceRegionName(0x5eed, dead);
    const int fd = ::shm_open(left.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    NS_ZvSysLog::TraceStorageRegistry registry;
    NS_ZvSysLog::TraceStorage* storage = nullptr;
    ASSERT_EQ(registry.Get(PathOf("fresh.ini"), storage), 0u);
    struct stat st {};
    EXPECT_NE(::stat(("/dev/shm" + left).c_str(), &st), 0) << left << " is still there";
    ::shm_unlink(left.c_str());
    // A live region (ours) is kept.
    EXPECT_EQ(::stat(("/dev/shm" + storage->Name()).c_str(), &st), 0);
}

}  // namespace
