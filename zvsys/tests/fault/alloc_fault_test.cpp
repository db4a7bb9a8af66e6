// Allocation failures, one at a time: the Nth allocation made inside an
// export fails, for every N until the export runs through. Every export
// answers COMMON:NO MEMORY or its own code (an exception crossing it would
// end the program), and what it made before the failure is released (the
// leak checker of the sanitizer pass sees the rest).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "mq_test_peer.h"
#include "plat/process.h"
#include "zvsys/bcd.h"
#include "zvsys/compose.h"
#include "zvsys/composer.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/mq.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_text.h"
#include "zvsys/zv_time.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// The switch: 0 off; otherwise the number of the allocation that fails.
std::atomic<long> g_fail_at{0};
// The armed allocations seen since the last reset. The sweep sets it to 0 for each round, so the
// numbering restarts with every run.
std::atomic<long> g_count{0};
// Set when the chosen allocation was reached. If it is still false after a run, that run made
// fewer armed allocations than the number asked for.
std::atomic<bool> g_failed{false};
// Counted only inside export calls (A below), not in the test's own work.
thread_local bool t_armed = false;

// Decides for one allocation whether it is the one to fail. With g_fail_at at 3, the third armed
// call gets 2 from fetch_add, 2 + 1 matches, and it fails; the count moves on, so the fourth
// succeeds. The flag t_armed is per thread, so allocations on threads the library runs in the
// background are neither counted nor failed.
bool ShouldFail() {
    const long at = g_fail_at.load(std::memory_order_relaxed);
    if (at == 0 || !t_armed) return false;
    if (g_count.fetch_add(1, std::memory_order_relaxed) + 1 != at) return false;
    g_failed = true;
    return true;
}

}  // namespace

// The C allocator too: the library's objects and the test's are linked with
// --wrap for malloc, calloc and realloc.
extern "C" {
// With --wrap the linker sends calls of malloc to __wrap_malloc, and __real_malloc names the
// allocator's own function.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);

void* __wrap_malloc(std::size_t size) {
    return ShouldFail() ? nullptr : __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    return ShouldFail() ? nullptr : __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
    return ShouldFail() ? nullptr : __real_realloc(p, size);  // p stays as it was
}
}

// Takes memory from __real_malloc and not malloc, which would pass through ShouldFail again and
// count one allocation twice. A size of 0 becomes 1 because operator new must not return null,
// while malloc(0) may.
void* operator new(std::size_t size) {
    if (ShouldFail()) throw std::bad_alloc();
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards without asking ShouldFail itself, so an array allocation is counted once.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// Reports the failure as null, since this form must not throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (ShouldFail()) return nullptr;
    return __real_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// free is the right partner because each operator new above takes its memory from the C allocator.
// All four forms of delete must be replaced along with new, so that memory never goes back to a
// different allocator.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// One export call with the switch armed. An exception here is one that
// crossed the export.
template <class F>
auto A(F&& call) {
    // The flag is plain on or off, with no depth: a call of A inside another would disarm the
    // outer one when it returned.
    t_armed = true;
    // A destructor clears the flag, so it is also cleared when call throws and the test's own
    // handling of the exception is not counted.
    struct Disarm {
        ~Disarm() { t_armed = false; }
    } disarm;
    return call();
}

// One scenario of the sweep. It is run once without a fault, once for each allocation number and
// once more at the end, so run must leave nothing behind that changes the next run.
struct Export {
    const char* name;
    std::function<ZvErrCode()> run;  // makes, uses and frees what it needs
    std::vector<ZvErrCode> own;      // codes of its own besides COMMON:NO MEMORY
};

// Each step runs only while rc is 0, so the first failure is the code returned, and the message is
// freed on every path once it exists. The strings and the block are made outside A, so their
// allocations are not counted.
ZvErrCode MessageRoundTrip() {
    ZvMsg* msg = nullptr;
    ZvErrCode rc = A([&] { return ZvMsgCreateMessage(&msg); });
    if (rc) return rc;
    if (!rc) rc = A([&] { return ZvMsgSetCategory(msg, "Zv_System"); });
    if (!rc) rc = A([&] { return ZvMsgSetAddrFrom(msg, "node.from"); });
    const std::string long_text(300, 'x');
    if (!rc) rc = A([&] { return ZvMsgSetFieldStr(msg, "field", long_text.c_str()); });
    if (!rc) rc = A([&] { return ZvMsgSetBody(msg, "body", 4); });
    uint64_t size = 0;
    if (!rc) rc = A([&] { return ZvMsgGetMessageBlockSize(msg, &size); });
    std::vector<unsigned char> block;
    if (!rc) block.resize(size);
    if (!rc) rc = A([&] { return ZvMsgSaveMessageToBlock(msg, block.data(), size); });
    // The result is dropped on purpose: rc must keep the code of the step that failed.
    A([&] { return ZvMsgFreeMessage(msg); });
    if (rc) return rc;
    ZvMsg* again = nullptr;
    uint64_t consumed = 0;
    // The first message is already freed here, so the second is built from the block alone.
    rc = A([&] { return ZvMsgCreateMessageFromBlock(block.data(), block.size(), &again, &consumed); });
    if (again) A([&] { return ZvMsgFreeMessage(again); });
    return rc;
}

// Writes three values with the composer and reads them back with the parser. The arguments are
// variadic and get no conversion to the type the format names, so the 9 must be passed as a
// uint64_t to match u8.
ZvErrCode ComposeAndParse() {
    IZvSysComposer* composer = nullptr;
    ZvErrCode rc = A([&] { return ZvSysCreateBinaryComposer(&composer); });
    if (rc) return rc;
    rc = A([&] { return ZvSysCompose(composer, "u4cu8", 7, "text", uint64_t{9}); });
    void* data = nullptr;
    uint64_t size = 0;
    if (!rc) rc = A([&] { return ZvSysComposeGetBuffer(composer, &data); });
    if (!rc) rc = A([&] { return ZvSysComposeGetSize(composer, &size); });
    IZvSysParser* parser = nullptr;
    if (!rc) rc = A([&] { return ZvSysCreateBinaryParser(&parser); });
    if (!rc) rc = A([&] { return ZvSysInitParser(parser, data, size); });
    uint32_t a = 0;
    char text[16];
    uint64_t b = 0;
    // The 16 in c16 is the size of text, and the two must change together.
    if (!rc) rc = A([&] { return ZvSysParse(parser, "u4c16u8", &a, text, &b); });
    // Both frees run whatever rc is, with parser still null if a step before its creation failed.
    // The parser goes first because it was given the composer's buffer.
    A([&] { return ZvSysFreeParser(parser); });
    A([&] { return ZvSysFreeComposer(composer); });
    return rc;
}

ZvErrCode IniReadAndWrite(const std::string& path) {
    ZvIniHandle h = 0;
    ZvErrCode rc = A([&] { return ZvIniCustOpen(&h, path.c_str()); });
    if (rc) return rc;
    char value[64];
    // The answer is ignored, since the call has a default to fall back on; only the open and the
    // write decide the code.
    A([&] { return ZvIniCustGetStr(h, value, sizeof value, "s", "k", "none"); });
    rc = A([&] { return ZvIniCustWriteStr(h, "s", "k2", "v2"); });
    A([&] { return ZvIniCustClose(h); });
    return rc;
}

// Text readers and writers that have no failure of their own: a wrong
// result under a failing allocation shows as COMMON:INTERNAL_ERROR.
constexpr ZvErrCode kWrong = zverr::COMMON_INTERNAL_ERROR;

ZvErrCode TimeText() {
    ZvTIME t{};
    const ZvErrCode rc = A([&] { return ZvTimeGetFromStr(&t, "2014/05/06 10:20:30.456"); });
    if (rc) return rc;
    return t.year == 2014 && t.month == 5 && t.day == 6 && t.hour == 10 ? 0 : kWrong;
}

// 1234.5678 and -3.2 add up to 1231.3678, which the four decimals of the type and of the format
// hold without rounding.
ZvErrCode DecimalArithmetic() {
    ZvBCDII a{}, b{}, sum{};
    const uint32_t flags = A([&] {
        for (ZvBCDII* v : {&a, &b, &sum}) ZvBCDIIInit(v, ZV_BCD_TYPE(18, 4));
        // A bitwise or evaluates both sides, so both numbers are read and the flags of both are
        // kept.
        const uint32_t read = ZvBCDIIGetFromStr(&a, "1234.5678") | ZvBCDIIGetFromStr(&b, "-3.2");
        return read | ZvBCDIIAdd(&sum, &a, &b);
    });
    // Only these two flags count as wrong; other bits the calls may set are let through.
    if (flags & (ZV_BCD_FAILED | ZV_BCD_INVALID)) return kWrong;
    char text[64];
    const ZvErrCode rc = A([&] { return ZvBCDIIFormat(text, &sum, 4, 0); });
    if (rc) return rc;
    return std::string(text) == "1231.3678" ? 0 : kWrong;
}

// Takes one scheme from ini to block, from block to a second scheme and from that to a copy, then
// compares the first with the last, so a loss at either step shows.
ZvErrCode SchemeRoundTrip(const std::string& path) {
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvErrCode rc = A([&] { return ZvSchemeCreateSchemeFromIni2(&scheme, path.c_str(), "Orders"); });
    if (rc) return rc;
    uint64_t size = 0;
    // With no buffer the call answers COMMON_REAL_SIZE_RETURNED and puts the size needed in size.
    // After another code, such as COMMON_NO_MEMORY, the second call is skipped and that code is
    // returned.
    rc = A([&] { return ZvSchemeSaveSchemeToBlock(scheme, nullptr, &size); });
    std::vector<unsigned char> block(size);
    if (rc == zverr::COMMON_REAL_SIZE_RETURNED)
        rc = A([&] { return ZvSchemeSaveSchemeToBlock(scheme, block.data(), &size); });
    NS_ZvSysScheme::ZvDBScheme* read = nullptr;
    if (!rc) rc = A([&] { return ZvSchemeCreateSchemeFromBlock(block.data(), size, &read); });
    NS_ZvSysScheme::ZvDBScheme* copy = nullptr;
    if (!rc) rc = A([&] { return ZvSchemeCopyScheme(read, &copy); });
    if (!rc && !A([&] { return ZvSchemeEqualSchemes(scheme, copy); })) rc = kWrong;
    // Those that were never made are still null and are skipped, so this loop serves success and
    // every failure alike.
    for (NS_ZvSysScheme::ZvDBScheme* s : {scheme, read, copy})
        if (s) A([&] { return ZvSchemeFreeScheme(s); });
    return rc;
}

ZvErrCode RecordFields() {
    NS_ZvSysScheme::ZvDBTableScheme* table =
        A([&] { return IntCreateTableScheme("quotes", ZV_SCHEME_ITEM_TABLE); });
    // The call returns a pointer and no code, so null is turned into the code the sweep accepts.
    if (table == nullptr) return zverr::COMMON_NO_MEMORY;
    ZvErrCode rc = 0;
    for (const char* field : {"id,i8", "name,c40", "last,d16.5"})
        if (!rc) rc = static_cast<ZvErrCode>(A([&] { return IntAddTextCbk("quotes", "field", field, table); }));
    ZvDBRecord* record = nullptr;
    if (!rc) rc = A([&] { return ZvRecordCreateInMemory(&record, table); });
    const int64_t id = 77;
    // Index 0 is id, the first field added above.
    if (!rc) rc = A([&] { return ZvRecordSetFieldByIndex(record, 0, &id, sizeof id); });
    // The size of 5 counts the terminator after the four letters.
    if (!rc) rc = A([&] { return ZvRecordSetField(record, "name", "text", 5); });
    if (!rc) rc = A([&] { return ZvRecordSetFieldNull(record, "last"); });
    int64_t back = 0;
    // Goes in as the room in back; the call takes its address and may change it.
    uint64_t size = sizeof back;
    if (!rc) rc = A([&] { return ZvRecordGetFieldByIndex(record, 0, &back, &size); });
    if (!rc && back != id) rc = kWrong;
    uint64_t whole = 0;
    if (!rc) rc = A([&] { return ZvRecordGetStructSize(table, &whole); });
    // After an earlier failure whole is still 0, so this makes an empty vector and the copy below
    // is skipped.
    std::vector<unsigned char> row(whole);
    if (!rc) rc = A([&] { return ZvRecordCopyToStruct(record, row.data(), &whole); });
    // The record goes before the table it was created from.
    if (record) A([&] { return ZvRecordFree(record); });
    A([&] { return ZvSchemeFreeTableScheme(table); });
    return rc;
}

// Only the open can answer with a code. A failure while a line is written or the log is closed
// shows in the sweep only as an exception that crossed the export.
ZvErrCode LogLines(ZvIniHandle ini) {
    ZvLogHandle log = nullptr;
    const ZvErrCode rc = A([&] { return ZvLogCustOpenEx(&log, "s", ini); });
    if (rc) return rc;
    const std::string long_text(300, 'x');
    A([&] {
        ZvLogCustInfoEx(log, "fault", "line %d %s", 1, long_text.c_str());
        ZvLogCustErrorEx(log, "fault", "line %d", 2);
        return 0;
    });
    A([&] {
        ZvLogCustClose(log);
        return 0;
    });
    return 0;
}

ZvErrCode Statistics() {
    ZvMQStatModule* module = nullptr;
    // Static, so the address given as the module's owner is the same in every run.
    static int owner;
    ZvErrCode rc = A([&] { return ZvMQStatRegisterModule(&owner, "FaultTest", &module); });
    if (rc) return rc;
    uint32_t counter = 5;
    ZvMQStatStatistic* stat = nullptr;
    rc = A([&] {
        // The statistic is given the address of a local variable, so the module must be
        // unregistered before this function returns, which the call at the end does on every path
        // from here.
        return ZvMQStatAnnounceStatisticForUserData(module, "counter", zvmqstat::UINT32, &counter,
                                                    sizeof counter, 1, &stat);
    });
    ZvMsg* request = nullptr;
    if (!rc) rc = ZvMsgCreateMessage(&request);  // the test's own message
    if (!rc) {
        ZvMsgSetCategory(request, "Zv_MQ_STAT");
        ZvMsgSetAddrFrom(request, "node.asker");
        ZvMsgSetBodyStr(request, "GET STATS FaultTest counter");
    }
    ZvMsg* reply = nullptr;
    // The request is answered by a direct call, so no connection or queue is involved.
    if (!rc) rc = A([&] { return ZvMQStatInternalCreateReply(request, &reply); });
    if (reply) {
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(reply, &body, &size);
        // The last two fields are the value of counter, 5. The string is built with the body's
        // size, so it does not depend on a terminator.
        if (std::string(static_cast<const char*>(body), size).find("; counter; 0; 5; 5\n") ==
            std::string::npos)
            rc = kWrong;
        ZvMsgFreeMessage(reply);
    }
    if (request) ZvMsgFreeMessage(request);
    A([&] { return ZvMQStatUnregisterModule(module); });
    return rc;
}

// A successful startup is matched by the cleanup at the end on every later path, or the next round
// would begin with the queue still started.
ZvErrCode MessageQueueClient(const std::string& conn) {
    ZvErrCode rc = A([] { return ZvMQStartup(); });
    if (rc) return rc;
    ZvMQConnHandle h{};
    rc = A([&] { return ZvMQCreateConnection(&h); });
    int fatal = 0;
    if (!rc) rc = A([&] { return ZvMQConnectEx(h, conn.c_str(), zvtest::kWaitScaled, &fatal); });
    ZvMsg* msg = nullptr;
    if (!rc) rc = ZvMsgCreateMessage(&msg);
    // The message is filled in outside A, so in this block only the post can be made to fail.
    if (!rc) {
        ZvMsgSetCategory(msg, "Zv_Fault");
        ZvMsgSetAddrTo(msg, "node1.other");
        ZvMsgSetBodyStr(msg, "posted");
        rc = A([&] { return ZvMQPostMsg(h, msg); });
    }
    if (msg) ZvMsgFreeMessage(msg);
    // h is still empty if the connection was never created. It is freed before the cleanup that
    // ends the queue.
    if (h) A([&] { return ZvMQFreeConnection(h); });
    A([] {
        ZvMQCleanup();
        return 0;
    });
    return rc;
}

// Orders is the name SchemeRoundTrip asks for, and it recurs in the table's section name, so a
// change of name must be made in all of these places.
const char kSchemeIni[] =
    "[dbscheme:Orders]\n"
    "table=orders\n"
    "lifenumber=17\n"
    "[table:Orders:orders]\n"
    "field=id,i8\n"
    "field=price,d16.5,quotes.last\n"
    "index=IDX_ID, UNIQUE, id\n"
    "primary_key=id\n";

TEST(AllocationFaults, EveryExportAnswersWithACodeAtEveryFailure) {
    zvtest::ScratchDir scratch;
    const std::string ini = (scratch.dir() / "f.ini").string();
    zvtest::WriteFile(ini, "[s]\nk=v\n");
    const std::string schemes = (scratch.dir() / "schemes.ini").string();
    zvtest::WriteFile(schemes, kSchemeIni);
    const std::string log_ini = (scratch.dir() / "log.ini").string();
    zvtest::WriteFile(log_ini, "[s]\nlogfile=" + (scratch.dir() / "f.log").string() +
                                   "\nlogtoconsole=0\nlogtosyslog=0\ntraceini=nul\nlogasync=0\n");
    // Opened once here with no fault set, so the sweep over the log meets failures in the log's
    // own work and not in reading this file.
    ZvIniHandle log_handle = 0;
    ASSERT_EQ(ZvIniCustOpen(&log_handle, log_ini.c_str()), 0u);
    zvpeer::PeerOptions options;
    options.lrpcq = true;
    // The peer serves both connect strings and must outlive the loop, since the two queue
    // scenarios connect anew in each round.
    zvpeer::CMqTestPeer peer(options);
    ASSERT_TRUE(peer.ServesLrpcq());
    const std::string conn = peer.ConnectString("faulty");
    const std::string local = peer.LrpcqConnectString("faulty");
    const Export exports[] = {
        {"message to block and back", MessageRoundTrip, {}},
        {"composer and parser", ComposeAndParse, {}},
        {"ini read and write", [&] { return IniReadAndWrite(ini); }, {zverr::INI_WRITE_ERROR}},
        {"time text", TimeText, {}},
        {"decimal text and arithmetic", DecimalArithmetic, {}},
        {"scheme from ini, block and copy", [&] { return SchemeRoundTrip(schemes); }, {}},
        {"record fields and row", RecordFields, {}},
        {"log open, lines and close", [&] { return LogLines(log_handle); }, {}},
        {"statistics module and request", Statistics, {}},
        {"message-queue connect and post", [&] { return MessageQueueClient(conn); }, {}},
        {"the same over a local queue", [&] { return MessageQueueClient(local); }, {}},
    };
    for (const Export& e : exports) {
        // A run with no fault comes first: if the scenario fails on its own, its codes under a
        // fault would mean nothing, so it is skipped.
        const ZvErrCode plain = e.run();
        EXPECT_EQ(plain, 0u) << e.name << ": fails without a fault: " << ZvErrGetDescrStr(plain);
        if (plain != 0) continue;
        long n = 1;
        // A scenario with five armed allocations fails one in each of rounds 1 to 5; round 6 is
        // never reached, g_failed stays false and the loop ends. The bound stops a sweep that
        // would not end, and the check after the loop reports it.
        for (; n < 10000; ++n) {
            // The count and the flag are reset before g_fail_at is set, because setting it is what
            // switches the counting on.
            g_count = 0;
            g_failed = false;
            g_fail_at = n;
            ZvErrCode rc = 0;
            try {
                rc = e.run();
            } catch (const std::bad_alloc&) {
                ADD_FAILURE() << e.name << ", allocation " << n << ": an exception crossed an export";
            }
            g_fail_at = 0;
            if (!g_failed) break;  // ran through: every allocation was tried
            // A result of 0 is accepted too: an export may get by without the memory, and some
            // scenarios ignore the answer of a call.
            bool known = rc == zverr::COMMON_NO_MEMORY || rc == 0;
            for (ZvErrCode c : e.own) known = known || rc == c;
            EXPECT_TRUE(known) << e.name << ", allocation " << n << ": " << ZvErrGetDescrStr(rc);
        }
        EXPECT_LT(n, 10000) << e.name;
        // Whole again afterwards.
        EXPECT_EQ(e.run(), 0u) << e.name;
    }
    // "[s]" and its newline take four characters, so k=v must still stand at position 4 after all
    // the writes of k2.
    EXPECT_EQ(zvtest::ReadFile(ini).find("k=v"), 4u);  // the file was never half-written
    ZvIniCustClose(log_handle);
    // The log never opened with settings it had not read (its default file
    // is named after the program, in the current folder).
    std::string program = plat::ExecutablePath();
    // Keeps what follows the last slash. Without a slash rfind gives npos, npos + 1 wraps to 0 and
    // the whole name stays.
    program = program.substr(program.rfind('/') + 1);
    EXPECT_FALSE(std::filesystem::exists(program + ".log"));
    // Clears away what a failed check found, so that the next run does not fail over an old file.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(program + ".log");
    std::filesystem::remove(program + ".1.log");
    std::filesystem::remove(program + ".2.log");
}

}  // namespace
