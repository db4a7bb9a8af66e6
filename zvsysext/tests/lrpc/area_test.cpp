// Call areas between processes: the objects and their modes, the bytes of a
// fresh area as an outside program reads them, creation and opening with
// their refusals, the call events, the allocator on a real area, two
// processes at once, a holder that dies, and another user.
#include "lrpc/area.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lrpc/area_layout.h"
#include "lrpc_peer.h"
#include "plat/fd.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_text.h"
#include "zvtest/child_process.h"
#include "zvtest/log_capture.h"

// Runs server and client areas against real shared memory, partly inside this process and partly
// through a peer program or a forked child. The fixture writes an ini file with schemes named
// after the process id, and its helpers build a scheme, create or open an area with it and check
// the returned code. A server area has to exist before a client can open it, so tests hold the
// server pointer meanwhile. Results are read back as words at fixed offsets, free memory totals,
// or log text gathered over the whole test.
extern char** environ;

namespace {

using namespace NS_ZvLRPC;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using zvlrpctest::Peer;

// unique_ptr skips its deleter for null, so a scheme that failed to load is not passed to the free
// function.
struct SchemeFree {
    void operator()(NS_ZvSysScheme::ZvDBScheme* s) const { ZvSchemeFreeScheme(s); }
};
using SchemePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBScheme, SchemeFree>;

// Areas end through Release() instead of delete. It also runs for an area whose Create or Open was
// refused, because the helpers return the object either way.
template <class T>
struct AreaRelease {
    void operator()(T* a) const { a->Release(); }
};
using ServerPtr = std::unique_ptr<CServerArea, AreaRelease<CServerArea>>;
using ClientPtr = std::unique_ptr<CClientArea, AreaRelease<CClientArea>>;

class Area : public testing::Test {
  protected:
    void SetUp() override {
        // The process id in the folder and scheme names keeps test processes running at the same
        // time from sharing files or areas.
        m_dir = fs::temp_directory_path() / ("zvlrpc-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_name = "lrpc_test_" + std::to_string(::getpid());
        m_ini = (m_dir / "scheme.ini").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a scheme is loaded from it. One scheme's name is the test's name plus
        // "x", so a lookup has to match whole names.
        std::ofstream(m_ini) << "[dbscheme:" << m_name << "]\ntable=req\ntable=resp\n"
                             << "[table:" << m_name << ":req]\nfield=id,i4\nfield=name,c20\n"
                             << "[table:" << m_name << ":resp]\nfield=code,i4\nfield=at,t\n"
                             << "[dbscheme:other]\ntable=x\n[table:other:x]\nfield=id,i8\n"
                             << "[dbscheme:" << m_name << "x]\ntable=x\n"
                             << "[table:" << m_name << "x:x]\nfield=id,i8\n";
        zvtest::CaptureLog();
    }
    void TearDown() override {
        m_log += zvtest::GetCapturedLog();
        fs::remove_all(m_dir);
    }

    // An empty name stands for the test's own scheme. The caller owns the result.
    SchemePtr Scheme(const std::string& name = "") {
        NS_ZvSysScheme::ZvDBScheme* s = nullptr;
        EXPECT_EQ(
            ZvSchemeCreateSchemeFromIni2(&s, m_ini.c_str(), (name.empty() ? m_name : name).c_str()),
            0u);
        return SchemePtr(s);
    }
    // A scheme of the test's name with other tables.
    SchemePtr OtherScheme() {
        std::ofstream(m_dir / "other.ini") << "[dbscheme:" << m_name << "]\ntable=q\n"
                                           << "[table:" << m_name << ":q]\nfield=v,i2\n";
        NS_ZvSysScheme::ZvDBScheme* s = nullptr;
        EXPECT_EQ(ZvSchemeCreateSchemeFromIni2(&s, (m_dir / "other.ini").c_str(), m_name.c_str()),
                  0u);
        return SchemePtr(s);
    }
    // With a null buffer the save call just reports the size it needs. The tests derive block
    // offsets and the minimum area size from this number.
    uint64_t SchemeBlockSize() {
        uint64_t size = 0;
        ZvSchemeSaveSchemeToBlock(Scheme().get(), nullptr, &size);
        return size;
    }
    // Creates an area or attaches to an existing one, and checks the code. EXPECT is used because
    // gtest's ASSERT macros cannot return from a function with a result. A caller that ignores the
    // result releases the area at the end of its statement.
    ServerPtr Server(uint32_t size, uint32_t calls, ZvErrCode expected = 0) {
        ServerPtr s(new CServerArea);
        // The temporary scheme is freed when this statement ends, while the area lives on, so the
        // area cannot rely on this pointer after Create.
        EXPECT_EQ(s->Create(size, Scheme().get(), calls), expected) << size << " " << calls;
        return s;
    }
    ClientPtr Client(ZvErrCode expected = 0) {
        ClientPtr c(new CClientArea);
        EXPECT_EQ(c->Open(Scheme().get(), 1000), expected);
        return c;
    }
    // Moves what was captured so far into m_log and starts capturing again. The result holds
    // everything logged since SetUp, so a search also finds messages of earlier steps.
    std::string Log() {
        m_log += zvtest::GetCapturedLog();
        zvtest::CaptureLog();
        return m_log;
    }
    // The peer program takes the mode, the ini path and the scheme name first; callers append
    // sizes or commands after them.
    std::vector<std::string> PeerArgs(const char* mode) { return {mode, m_ini, m_name}; }

    fs::path m_dir;
    std::string m_name;
    std::string m_ini;
    std::string m_log;
};

TEST_F(Area, PeersShareOneAreaOfOwnerOnlyObjects) {
    auto args = PeerArgs("server");
    args.insert(args.end(), {"65536", "4"});
    Peer server(args);
    ASSERT_EQ(server.Line(), "ready");

    // Another process allocates and frees in it.
    auto client_args = PeerArgs("client");
    client_args.insert(client_args.end(), {"info", "alloc:100", "free", "info"});
    std::string out;
    std::vector<std::string> full = {ZV_LRPC_PEER};
    full.insert(full.end(), client_args.begin(), client_args.end());
    ASSERT_EQ(zvtest::RunProgram(full, &out), 0) << out;
    const auto first = out.find('\n');
    const std::string info = out.substr(0, first);
    // The last info line must equal the first, so the totals after alloc and free match those
    // before.
    EXPECT_EQ(out.substr(out.rfind("info")), info + "\n");  // all given back
    EXPECT_NE(out.find("alloc "), std::string::npos);

    // Every object belongs to this user alone.
    const std::string uid = std::to_string(::geteuid());
    std::vector<std::string> files = {"/dev/shm/zv." + uid + "." + m_name + "_mapping",
                                      "/dev/shm/zv." + uid + "." + m_name + "_sync"};
    ClientPtr client = Client();
    const CAreaNames& names = client->Names();
    for (const auto& f : {names.server_semaphore, names.client_semaphore, names.call_event + "0",
                          names.call_event + "3"})
        files.push_back(f);
    for (const auto& f : files) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link in place of an object would show its own
        // mode and owner.
        ASSERT_EQ(::lstat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        EXPECT_EQ(st.st_uid, ::geteuid()) << f;
    }
    struct stat folder {};
    ASSERT_EQ(::stat(names.folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // call_event is a prefix that gets the index appended, so the bare name must not exist, and
    // neither must index 4.
    EXPECT_NE(::access(names.call_event.c_str(), F_OK), 0);  // 4 events: 0 to 3
    EXPECT_NE(::access((names.call_event + "4").c_str(), F_OK), 0);

    // The area's bytes as an outside program reads them.
    const std::string python = ZV_PYTHON3;
    if (python.empty() || ::access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not on this machine";
    // Reads nine little-endian words (36 bytes), then the 20 bytes of the free list's anchor, then
    // the mapped length. Length 0 maps the whole object, and the default mapping is writable,
    // which is why the file is opened with r+b.
    const char* script =
        "import mmap, struct, sys\n"
        "f = open(sys.argv[1], 'r+b')\n"
        "m = mmap.mmap(f.fileno(), 0)\n"
        "w = struct.unpack_from('<9I', m, 0)\n"
        "print(' '.join('%x' % v for v in w))\n"
        "print(m[36:56].hex())\n"
        "print(len(m))\n";
    std::string bytes;
    ASSERT_EQ(zvtest::RunProgram({python, "-c", script, files[0]}, &bytes), 0) << bytes;
    const uint64_t s = SchemeBlockSize();
    // The scheme block ends the area: its s bytes are followed by a 4-byte closing mark. With s =
    // 200 its data would start at 65536 - 4 - 200 = 65332.
    const uint64_t scheme_offset = 65536 - 4 - s;
    // The events data is 4 bytes, one per call, and 24 bytes of block overhead lie between it and
    // the scheme data. With s = 200 it would start at 65332 - 28 = 65304.
    const uint64_t events_offset = scheme_offset - 24 - 4;
    char expected[256];
    // The second word is the client's pid. It is this process's, since the client was opened here
    // and the server is the peer. The last two words are the empty call list's head and tail.
    std::snprintf(expected, sizeof expected, "3 %x 10000 %llx %llx %llx 4 ffffffff ffffffff\n",
                  static_cast<unsigned>(::getpid()), static_cast<unsigned long long>(s),
                  static_cast<unsigned long long>(scheme_offset),
                  static_cast<unsigned long long>(events_offset));
    // The free list's anchor: free mark, size 0, first free block at 56,
    // itself as the previous, the used mark below the first block.
    EXPECT_EQ(bytes, std::string(expected) +
                         "2d2d2d2d000000003800000024000000"
                         "2b2b2b2b\n65536\n")
        << bytes;
    client.reset();  // closing the client resets its pid
    ASSERT_EQ(zvtest::RunProgram({python, "-c", script, files[0]}, &bytes), 0);
    // Skips "3 " and takes the eight digits of the pid word with the space after them.
    EXPECT_EQ(bytes.substr(2, 9), "ffffffff ");
    EXPECT_EQ(server.Finish(), 0);
}

TEST_F(Area, CreateOpenAndTheirRefusals) {
    ClientPtr lonely = Client(zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_NE(Log().find("Area mapping opening failed,mapping '/zv."), std::string::npos);

    // Each area made in these statements is released before the next one starts. If one stayed,
    // the later creation with the minimum size would be refused for its different size.
    Server(65536, 0, zverr::COMMON_WRONG_ARGUMENTS);
    Server(65536, 55, zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_NE(Log().find("Concurrent call count should be in range from 1 to 54"),
              std::string::npos);
    Server(65536, 1);
    Server(65536, 54);

    const uint64_t s = SchemeBlockSize();
    // 129 is 56 bytes of header and anchor, 24 of overhead for each of the scheme and events
    // blocks, and a smallest free block of 25. The 4 is the events data, one byte per call.
    const uint32_t minimum = static_cast<uint32_t>(s + 4 + 129);
    Server(minimum - 1, 4, zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_NE(Log().find("Minimum area size is " + std::to_string(minimum)), std::string::npos);
    {
        ServerPtr smallest = Server(minimum, 4);
        uint32_t total = 9, largest = 9;
        ASSERT_EQ(smallest->GetFreeMemoryInfo(&total, &largest), 0u);
        EXPECT_EQ(total, 1u);  // one 25-byte block is left
        EXPECT_EQ(largest, 1u);
    }

    ServerPtr server = Server(65536, 4);
    uint32_t total = 0, largest = 0;
    ASSERT_EQ(server->GetFreeMemoryInfo(&total, &largest), 0u);
    // Header and anchor, the scheme block, the events block and the free block's own overhead come
    // off the size, which leaves 65404 - s. One unbroken free block makes the largest equal to the
    // total.
    EXPECT_EQ(total, 65536 - 56 - (s + 24) - (4 + 24) - 24);
    EXPECT_EQ(largest, total);
    // A second server attaches: with another size it is refused, with
    // another scheme of the same name too.
    Server(32768, 4, zverr::COMMON_SYSCALL_FAILED);
    EXPECT_NE(Log().find("Area sizes vary;server area size 65536,client area size 32768"),
              std::string::npos);
    {
        ServerPtr other(new CServerArea);
        EXPECT_EQ(other->Create(65536, OtherScheme().get(), 4), zverr::DB_WRONG_DB_SCHEME);
    }
    Server(65536, 9);  // attaches, keeps 4 calls

    ClientPtr client = Client();
    // The client writes its pid through its own mapping, and the server's mapping shows it.
    EXPECT_EQ(LoadWord(server->Base(), kClientPidAt), static_cast<uint32_t>(::getpid()));
    ASSERT_EQ(client->ParameterSizes().size(), 2u);
    EXPECT_EQ(client->ParameterSizes()[0], 28u);  // i4, c20 (21), rounded to 4
    client.reset();
    EXPECT_EQ(LoadWord(server->Base(), kClientPidAt), kNone);
    EXPECT_NE(Log().find("Reset PID"), std::string::npos);
    ClientPtr wrong(new CClientArea);
    EXPECT_EQ(wrong->Open(OtherScheme().get(), 1000), zverr::DB_WRONG_DB_SCHEME);
}

// A scheme of one table built in memory (ini section names are shorter).
SchemePtr SchemeNamed(const std::string& name) {
    SchemePtr scheme(IntCreateScheme(name.c_str()));
    NS_ZvSysScheme::ZvDBTableScheme* table = IntCreateTableScheme("t", ZV_SCHEME_ITEM_TABLE);
    EXPECT_EQ(IntAddTextCbk("t", "field", "v,i4", table), 0);
    EXPECT_EQ(IntAddTable(scheme.get(), table), 0u);
    // The caller still owns the table after adding it, and frees it here before the scheme is
    // used.
    ZvSchemeFreeTableScheme(table);
    return scheme;
}

TEST_F(Area, SchemeNamesThatCannotNameAnArea) {
    // Refused names: too long, starting with a dot, empty, holding a slash, holding a space.
    for (const std::string& name : {std::string(65, 'n'), std::string(".hidden"), std::string(""),
                                    std::string("a/b"), std::string("a b")}) {
        ServerPtr server(new CServerArea);
        EXPECT_EQ(server->Create(65536, SchemeNamed(name).get(), 4), zverr::COMMON_WRONG_ARGUMENTS)
            << name;
    }
    // The longest scheme name there is (63 characters) of the allowed ones.
    ServerPtr server(new CServerArea);
    // 59 letters plus the four punctuation characters make 63. A dot is accepted here because it
    // is not the first character.
    EXPECT_EQ(server->Create(4096, SchemeNamed(std::string(59, 'n') + "_-.:").get(), 1), 0u)
        << Log();
}

TEST_F(Area, FreeEventsSkipDoneOnesAndDrainSeenOnes) {
    ServerPtr server = Server(65536, 4);
    CCallEventList& events = server->Events();
    plat::FifoSemaphore* e0 = nullptr;
    plat::FifoSemaphore* e = nullptr;
    ASSERT_EQ(events.Get(0, &e0), 0u);
    std::error_code ec;
    // A count of 2 marks an answered call and a count of 1 one whose caller has already waited.
    // TakeFree must pass over the first kind, or the waiting caller would lose its answer.
    ASSERT_TRUE(e0->Release(2, nullptr, ec));  // done, its caller has not waited yet
    uint32_t index = 9;
    ASSERT_EQ(events.TakeFree(&index, &e), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(e0->Count(), 2u);
    plat::FifoSemaphore* e2 = nullptr;
    ASSERT_EQ(events.Get(2, &e2), 0u);
    ASSERT_TRUE(e2->Release(1, nullptr, ec));  // seen by its caller: drained and handed out
    ASSERT_EQ(events.TakeFree(&index, &e), 0u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(e2->Count(), 0u);
    ASSERT_EQ(events.TakeFree(&index, &e), 0u);
    EXPECT_EQ(index, 3u);
    // Events 1 to 3 are handed out and event 0 still counts 2, so nothing is left.
    EXPECT_EQ(events.TakeFree(&index, &e), zverr::COMMON_NO_MEMORY);
    EXPECT_EQ(events.GiveBack(1), 0u);
    // With 4 events the indexes run from 0 to 3, so 4 is out of range.
    EXPECT_EQ(events.GiveBack(4), zverr::COMMON_INTERNAL_ERROR);
    ASSERT_EQ(events.TakeFree(&index, &e), 0u);
    EXPECT_EQ(index, 1u);
    // The flags are the area's events block.
    const uint32_t flags = LoadWord(server->Base(), kEventsOffsetAt);
    // One byte per event, 1 while handed out. Event 0 was skipped and never taken, so its flag
    // stays 0. The explicit length 4 is needed because the expected text begins with a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(server->Base() + flags), 4),
              std::string("\0\1\1\1", 4));
}

TEST_F(Area, DamagedHeadersAreRefused) {
    ServerPtr server = Server(65536, 4);
    struct Case {
        const char* name;
        uint32_t at;
        uint32_t value;
        ZvErrCode code;
    };
    // Each row damages one header word. Offsets still at kNone mean a block not written yet and
    // give their own code, apart from offsets that point outside the area or into its header.
    // Offset 65530 leaves 6 bytes before the end, too few for the block.
    const Case cases[] = {
        {"version", kVersionAt, 2, zverr::COMMON_SYSCALL_FAILED},
        {"area size", kAreaSizeAt, 1 << 30, zverr::COMMON_INTERNAL_ERROR},
        {"call count 0", kCallCountAt, 0, zverr::COMMON_INTERNAL_ERROR},
        {"call count 55", kCallCountAt, 55, zverr::COMMON_INTERNAL_ERROR},
        {"scheme block outside", kSchemeOffsetAt, 65530, zverr::COMMON_INTERNAL_ERROR},
        {"scheme block in the header", kSchemeOffsetAt, 8, zverr::COMMON_INTERNAL_ERROR},
        {"scheme block not written", kSchemeOffsetAt, kNone, zverr::COMMON_INVALID_OBJECT_STATE},
        {"events block outside", kEventsOffsetAt, 65535, zverr::COMMON_INTERNAL_ERROR},
        {"events block not written", kEventsOffsetAt, kNone, zverr::COMMON_INVALID_OBJECT_STATE},
        {"list head without tail", kExecHeadAt, 100, zverr::COMMON_INTERNAL_ERROR},
        {"list tail outside", kExecTailAt, 65530, zverr::COMMON_INTERNAL_ERROR},
    };
    for (const auto& tc : cases) {
        const uint32_t saved = LoadWord(server->Base(), tc.at);
        StoreWord(server->Base(), tc.at, tc.value);
        ClientPtr client = Client(tc.code);
        // The word is restored before this round's client is released and before the next row, so
        // each row sees a single damaged word.
        StoreWord(server->Base(), tc.at, saved);
    }
    // After all the refusals a normal open still works.
    Client();
}

TEST_F(Area, TwoProcessesAllocateAndFreeAtOnce) {
    ServerPtr server = Server(1 << 20, 4);
    uint32_t fresh_total = 0, fresh_largest = 0;
    ASSERT_EQ(server->GetFreeMemoryInfo(&fresh_total, &fresh_largest), 0u);
    auto args = PeerArgs("client");
    args.push_back("stress:100000:1");
    Peer first(args);
    args.back() = "stress:100000:2";
    // Both peers are started before either result is read, so their allocations can overlap in
    // time.
    Peer second(args);
    EXPECT_EQ(first.Line(), "stress 0");
    EXPECT_EQ(second.Line(), "stress 0");
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(second.Finish(), 0);
    uint32_t total = 0, largest = 0;
    ASSERT_EQ(server->GetFreeMemoryInfo(&total, &largest), 0u);
    EXPECT_EQ(total, fresh_total);
    // An equal largest block shows that the freed pieces were merged again; the total alone would
    // not show fragmentation.
    EXPECT_EQ(largest, fresh_largest);
}

TEST_F(Area, AHolderThatDiedLeavesTheAreaUsable) {
    ServerPtr server = Server(65536, 4);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const plat::UniqueFd read_end(ready[0]), write_end(ready[1]);
    const std::string sync = server->Names().sync;
    zvtest::ChildProcess child = zvtest::ChildProcess::Fork([&] {
        std::error_code ec;
        plat::NamedSharedMemory m = plat::NamedSharedMemory::Open(sync, kSyncSize, ec);
        if (!m) return 1;
        // The child locks the area's memory mutex directly in the sync object, without going
        // through an area.
        plat::SharedMutex mutex(static_cast<unsigned char*>(m.data()) + kSyncMemoryMutexAt);
        if (mutex.LockFor(1000ms, ec) != plat::SharedMutex::LockResult::kLocked) return 2;
        ::write(write_end.get(), "x", 1);
        ::pause();  // killed holding it
        return 0;
    });
    char c = 0;
    // The byte is sent after the lock is taken, so the kill hits a process that holds the mutex.
    ASSERT_EQ(::read(read_end.get(), &c, 1), 1);
    child.Kill(SIGKILL);
    child.Wait();
    Log();
    void* p = nullptr;
    // The first lock after the death reports the abandoned mutex and fails this call. The next
    // call works, so the loss is reported once and the mutex recovers.
    EXPECT_EQ(server->AllocBuffer(&p, 10, kNone), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_NE(Log().find("Synchronization mutex wait abandoned"), std::string::npos);
    EXPECT_EQ(server->AllocBuffer(&p, 10, kNone), 0u);
    EXPECT_EQ(server->FreeBuffer(p), 0u);
}

TEST_F(Area, AnotherUserOpensNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
    ServerPtr server = Server(65536, 4);
    const CAreaNames names = server->Names();
    zvtest::ChildProcess child = zvtest::ChildProcess::Fork([&] {
        // The group is changed first, because a process that has given up root can no longer
        // change it. The result 10 cannot be confused with a count of opened objects, which
        // reaches 4 at most.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
        std::error_code ec;
        int opened = 0;
        if (plat::NamedSharedMemory::Open(names.mapping, 0, ec)) ++opened;
        if (plat::NamedSharedMemory::Open(names.sync, kSyncSize, ec)) ++opened;
        if (plat::FifoSemaphore::Open(names.server_semaphore, ec)) ++opened;
        if (plat::FifoSemaphore::Open(names.call_event + "0", ec)) ++opened;
        return opened;
    });
    EXPECT_EQ(child.Wait(10000), 0);
}

TEST_F(Area, AllocatorOnARealArea) {
    ServerPtr server = Server(65536, 4);
    ClientPtr client = Client();
    unsigned char* base = server->Base();
    uint32_t fresh = 0, largest = 0;
    ASSERT_EQ(server->GetFreeMemoryInfo(&fresh, &largest), 0u);
    // Turns a buffer pointer into its block's offset within the area, using the base of the area
    // that returned it. Offsets compare across mappings; pointers do not.
    auto offset = [&](CArea& area, void* p) {
        return static_cast<uint32_t>(static_cast<unsigned char*>(p) - area.Base()) - kBlockHeader;
    };
    // The client allocates, the server sees the same blocks at the same offsets.
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(client->AllocBuffer(&a, 0, kNone), 0u);
    const uint32_t first = offset(*client, a);
    // A request for 0 bytes still takes one byte, plus 24 of overhead.
    EXPECT_EQ(LoadWord(base, first + kSizeAt), 25u);
    ASSERT_EQ(server->AllocBuffer(&b, 100, 7), 0u);
    // 100 bytes plus 24 of overhead make 124, and blocks are cut from the high end downwards.
    EXPECT_EQ(offset(*server, b), first - 124);            // directly below
    EXPECT_EQ(LoadWord(base, first - 124 + kPrevAt), 7u);  // the tag
    void* none = nullptr;
    // 80 bytes are the 56 of header and anchor plus 24 of block overhead. A request of 65457 could
    // not fit even an empty area of this size, while 65456 could, so it fails for lack of memory
    // instead.
    EXPECT_EQ(client->AllocBuffer(&none, 65536 - 79, kNone), zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(client->AllocBuffer(&none, 65536 - 80, kNone), zverr::COMMON_NO_MEMORY);
    Log();
    // Offset 40 lies inside the anchor, below the first block at 56, so no buffer can start there.
    EXPECT_EQ(client->FreeBuffer(client->Base() + 40), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_NE(Log().find("Invalid block to free pointer"), std::string::npos);
    // Each side frees the other's block. The pointer is moved from one mapping's base to the
    // other's, since the same area sits at two addresses here.
    EXPECT_EQ(client->FreeBuffer(static_cast<unsigned char*>(b) - server->Base() + client->Base()),
              0u);
    EXPECT_EQ(server->FreeBuffer(static_cast<unsigned char*>(a) - client->Base() + server->Base()),
              0u);
    uint32_t total = 0;
    ASSERT_EQ(client->GetFreeMemoryInfo(&total, &largest), 0u);
    EXPECT_EQ(total, fresh);
    EXPECT_EQ(largest, fresh);
}

}  // namespace
