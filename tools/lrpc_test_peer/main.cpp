// Test equipment for shared-memory call areas: one side of an area in a
// process of its own.
//
//   zvlrpc_test_peer server INI SCHEME SIZE CALLS [THREADS]
//       creates (or attaches to) the area of the scheme SCHEME from the
//       scheme ini INI, prints "ready", and holds it until stdin closes;
//       with THREADS, processes calls on that many threads meanwhile
//       (calls.cpp).
//   zvlrpc_test_peer client INI SCHEME [timeout:MS] COMMAND...
//       (the call timeout, 1000 ms unless given)
//       opens the area and runs the commands, one result line each:
//         alloc:N        allocates N bytes: "alloc <offset>"
//         free           frees the last allocation: "free"
//         info           "info <total> <largest>"
//         stress:N:SEED  N random allocations and frees, everything freed at
//                        the end: "stress <failures>"
//         hold           holds the area until stdin closes
//         and the call commands of calls.cpp
// A failure prints "error <code>" and ends with status 1.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lrpc/area.h"
#include "lrpc/area_layout.h"
#include "lrpc_test_peer/calls.h"
#include "tool_log.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/scheme_text.h"

namespace {

using NS_ZvLRPC::CClientArea;
using NS_ZvLRPC::CServerArea;

int Fail(ZvErrCode code) {
    std::printf("error %u\n", code);
    return 1;
}

void WaitForStdinToClose() {
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
}

int Stress(NS_ZvLRPC::CArea& area, long count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<void*> held;
    long failures = 0;
    for (long i = 0; i < count; ++i) {
        if (held.size() < 32 && (held.empty() || rng() % 2 == 0)) {
            void* p = nullptr;
            if (area.AllocBuffer(&p, rng() % 1500, NS_ZvLRPC::kNone) == 0)
                held.push_back(p);
            else
                ++failures;
        } else {
            const size_t k = rng() % held.size();
            if (area.FreeBuffer(held[k]) != 0) ++failures;
            held.erase(held.begin() + static_cast<long>(k));
        }
    }
    for (void* p : held)
        if (area.FreeBuffer(p) != 0) ++failures;
    std::printf("stress %ld\n", failures);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output carries the results.
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s server|client INI SCHEME ...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromIni2(&scheme, argv[2], argv[3])) return Fail(rc);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (mode == "server" && (argc == 6 || argc == 7)) {
        auto* area = new CServerArea;
        const ZvErrCode rc = area->Create(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                                          scheme, static_cast<uint32_t>(std::atoi(argv[5])));
        ZvSchemeFreeScheme(scheme);
        if (rc != 0) {
            area->Release();
            return Fail(rc);
        }
        std::printf("ready\n");
        std::atomic<bool> stop{false};
        std::thread serving;
        if (argc == 7) serving = std::thread([&] { ServeCalls(area, std::atoi(argv[6]), stop); });
        WaitForStdinToClose();
        stop = true;
        if (serving.joinable()) serving.join();
        area->Release();
        return 0;
    }
    if (mode != "client") return 2;
    auto* area = new CClientArea;
    int first = 4;
    uint32_t timeout = 1000;
    if (argc > 4 && std::strncmp(argv[4], "timeout:", 8) == 0)
        timeout = static_cast<uint32_t>(std::strtoul(argv[first++] + 8, nullptr, 10));
    const ZvErrCode rc = area->Open(scheme, timeout);
    ZvSchemeFreeScheme(scheme);
    if (rc != 0) {
        area->Release();
        return Fail(rc);
    }
    int status = 0;
    void* last = nullptr;
    for (int i = first; i < argc && status == 0; ++i) {
        const std::string command = argv[i];
        if (command.rfind("alloc:", 0) == 0) {
            ZvErrCode r = area->AllocBuffer(&last, std::strtoull(command.c_str() + 6, nullptr, 10),
                                            NS_ZvLRPC::kNone);
            if (r != 0)
                status = Fail(r);
            else
                std::printf("alloc %ld\n",
                            static_cast<long>(static_cast<unsigned char*>(last) - area->Base()));
        } else if (command == "free") {
            ZvErrCode r = area->FreeBuffer(last);
            if (r != 0)
                status = Fail(r);
            else
                std::printf("free\n");
        } else if (command == "info") {
            uint32_t total = 0, largest = 0;
            ZvErrCode r = area->GetFreeMemoryInfo(&total, &largest);
            if (r != 0)
                status = Fail(r);
            else
                std::printf("info %u %u\n", total, largest);
        } else if (command.rfind("stress:", 0) == 0) {
            char* end = nullptr;
            const long count = std::strtol(command.c_str() + 7, &end, 10);
            status =
                Stress(*area, count, static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10)));
        } else if (command == "hold") {
            std::printf("holding\n");
            WaitForStdinToClose();
        } else if (!RunCallCommand(area, command, &status)) {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            status = 2;
        }
    }
    area->Release();
    return status;
}
