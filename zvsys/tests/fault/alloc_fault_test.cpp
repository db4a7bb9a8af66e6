// Allocation failures, one at a time: the Nth allocation made inside an
// export fails, for every N until the export runs through. Every export
// answers COMMON:NO MEMORY or its own code (an exception crossing it would
// end the program), and what it made before the failure is released (the
// leak checker of the sanitizer pass sees the rest).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "zvsys/compose.h"
#include "zvsys/composer.h"
#include "zvsys/ini.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// The switch: 0 off; otherwise the number of the allocation that fails.
std::atomic<long> g_fail_at{0};
std::atomic<long> g_count{0};
std::atomic<bool> g_failed{false};
// Counted only inside export calls (A below), not in the test's own work.
thread_local bool t_armed = false;

bool ShouldFail() {
    const long at = g_fail_at.load(std::memory_order_relaxed);
    if (at == 0 || !t_armed) return false;
    if (g_count.fetch_add(1, std::memory_order_relaxed) + 1 != at) return false;
    g_failed = true;
    return true;
}

}  // namespace

void* operator new(std::size_t size) {
    if (ShouldFail()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (ShouldFail()) return nullptr;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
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
    t_armed = true;
    struct Disarm {
        ~Disarm() { t_armed = false; }
    } disarm;
    return call();
}

struct Export {
    const char* name;
    std::function<ZvErrCode()> run;  // makes, uses and frees what it needs
    std::vector<ZvErrCode> own;      // codes of its own besides COMMON:NO MEMORY
};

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
    A([&] { return ZvMsgFreeMessage(msg); });
    if (rc) return rc;
    ZvMsg* again = nullptr;
    uint64_t consumed = 0;
    rc = A([&] { return ZvMsgCreateMessageFromBlock(block.data(), block.size(), &again, &consumed); });
    if (again) A([&] { return ZvMsgFreeMessage(again); });
    return rc;
}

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
    if (!rc) rc = A([&] { return ZvSysParse(parser, "u4c16u8", &a, text, &b); });
    A([&] { return ZvSysFreeParser(parser); });
    A([&] { return ZvSysFreeComposer(composer); });
    return rc;
}

ZvErrCode IniReadAndWrite(const std::string& path) {
    ZvIniHandle h = 0;
    ZvErrCode rc = A([&] { return ZvIniCustOpen(&h, path.c_str()); });
    if (rc) return rc;
    char value[64];
    A([&] { return ZvIniCustGetStr(h, value, sizeof value, "s", "k", "none"); });
    rc = A([&] { return ZvIniCustWriteStr(h, "s", "k2", "v2"); });
    A([&] { return ZvIniCustClose(h); });
    return rc;
}

TEST(AllocationFaults, EveryExportAnswersWithACodeAtEveryFailure) {
    zvtest::ScratchDir scratch;
    const std::string ini = (scratch.dir() / "f.ini").string();
    zvtest::WriteFile(ini, "[s]\nk=v\n");
    const Export exports[] = {
        {"message to block and back", MessageRoundTrip, {}},
        {"composer and parser", ComposeAndParse, {}},
        {"ini read and write", [&] { return IniReadAndWrite(ini); }, {zverr::INI_WRITE_ERROR}},
    };
    for (const Export& e : exports) {
        ASSERT_EQ(e.run(), 0u) << e.name << ": fails without a fault";
        long n = 1;
        for (; n < 10000; ++n) {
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
            bool known = rc == zverr::COMMON_NO_MEMORY || rc == 0;
            for (ZvErrCode c : e.own) known = known || rc == c;
            EXPECT_TRUE(known) << e.name << ", allocation " << n << ": " << ZvErrGetDescrStr(rc);
        }
        EXPECT_LT(n, 10000) << e.name;
        // Whole again afterwards.
        EXPECT_EQ(e.run(), 0u) << e.name;
    }
    EXPECT_EQ(zvtest::ReadFile(ini).find("k=v"), 4u);  // the file was never half-written
}

}  // namespace
