// What a stream's filters and statistics read: filter texts compiled and
// composed by ZvReplSetFilter, and the histogram settings of the statistics
// read from a scheme's custom fields (a scheme may come from the server),
// then records with their time stamps counted into the histograms, minutes
// closed and the registry's listing. Nothing may crash, read outside its
// data or size an allocation from a setting unchecked.
//   input: byte 0 even: the rest is a filter text;
//          byte 0 odd: four 12-byte custom field texts (histStepSize,
//          histStepNum, histLocStepSize, histLocStepNum), then 4-byte time
//          deltas in milliseconds, one record each.
#include <cstdint>
#include <cstring>
#include <string>

#include "../zvreplclient/tests/support/test_scheme.h"
#include "stats/stream_stats.h"
#include "zvreplclient/repl.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"

namespace {

ZvTIME g_now{};
void Now(ZvTIME* t) {
    *t = g_now;
}

int Filter(const uint8_t* data, size_t size) {
    static const bool started = ZvReplStartup() == 0;
    if (!started) return 0;
    ZvReplDatastream h = nullptr;
    if (ZvReplCreateDatastream(&h) != 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* texts[] = {text.c_str()};
    const uint64_t index = 1;
    ZvReplSetFilter(h, 1, &index, texts);
    ZvReplFreeDatastream(h);
    return 0;
}

std::string Field(const uint8_t* data) {
    const char* text = reinterpret_cast<const char*>(data);
    return std::string(text, strnlen(text, 12));
}

int Stats(const uint8_t* data, size_t size) {
    if (size < 48) return 0;
    nm_ZvReplClient::CStreamStats::SetClock(&Now);
    ZvTimeGetFromStr(&g_now, "2026/03/02 10:15:30.500");
    NS_ZvSysScheme::ZvDBScheme* scheme =
        zvrepltest::MakeSchemeOf({{"T0",
                                   {"at,t"},
                                   {{"histStepSize", Field(data)},
                                    {"histStepNum", Field(data + 12)},
                                    {"histLocStepSize", Field(data + 24)},
                                    {"histLocStepNum", Field(data + 36)}}}});
    if (scheme == nullptr) return 0;
    std::vector<nm_ZvReplClient::TableLayout> layouts(1);
    layouts[0].time_field = 3;
    const std::atomic<uint32_t> state{35};
    {
        nm_ZvReplClient::CStreamStats stats;
        if (stats.Register(&state, "FUT", &state, "node1.replsrv", scheme, layouts, "f") == 0) {
            NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
            ZvSchemeGetTableByIndex(scheme, 0, &table);
            ZvDBRecord* record = nullptr;
            if (ZvRecordCreateInMemory(&record, table) == 0) {
                const int64_t zero = 0;
                for (uint32_t f = 0; f < 3; ++f) ZvRecordSetFieldByIndex(record, f, &zero, 8);
                for (size_t at = 48; at + 4 <= size; at += 4) {
                    int32_t delta = 0;
                    std::memcpy(&delta, data + at, 4);
                    ZvTIME stamp = g_now;
                    ZvTimeAddEx(&stamp, zvtime::MILLISECONDS,
                                delta == INT32_MIN ? INT32_MAX : -delta);
                    ZvRecordSetFieldByIndex(record, 3, &stamp, sizeof stamp);
                    stats.Record(0, record, nullptr, 1, "f");
                    if (delta % 7 == 0) {
                        ZvTimeAddEx(&g_now, zvtime::MINUTES, 1);
                        stats.CloseMinutes();
                    }
                }
                ZvRecordFree(record);
            }
            ZvSchemeFreeTableScheme(table);
            CZvMsgPtr request, reply;
            ZvMsgCreateMessage(request.Put());
            ZvMsgSetCategory(request, "Zv_MQ_STAT");
            ZvMsgSetAddrFrom(request, "node.admin");
            ZvMsgSetAddrTo(request, "node.me");
            ZvMsgSetBodyStr(request, "GET STATS Table@Datastream");
            ZvMQStatInternalCreateReply(request, reply.Put());
        }
    }
    ZvSchemeFreeScheme(scheme);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    return (data[0] & 1) ? Stats(data + 1, size - 1) : Filter(data + 1, size - 1);
}
