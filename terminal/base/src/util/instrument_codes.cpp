/*
 * Keeps the process-wide source of instrument short codes and chooses the ISIN text to display by
 * a global flag.
 */
#include "base/instrument_codes.h"

#include <atomic>

#include "base/app_globals.h"
#include "ext/records/fut_sess_contents_record.h"

namespace {

std::atomic<const IInstrumentShortCodes*> g_source{nullptr};

}  // namespace

void SetInstrumentShortCodes(const IInstrumentShortCodes* source) {
    // Pairs with the acquire load in the getter: a thread that sees the pointer also sees what was
    // written before it was stored.
    g_source.store(source, std::memory_order_release);
}

const IInstrumentShortCodes* GetInstrumentShortCodes() {
    return g_source.load(std::memory_order_acquire);
}

std::string InstrumentShortCode(int32_t isin_id) {
    const IInstrumentShortCodes* source = GetInstrumentShortCodes();
    return source ? source->ShortCode(isin_id) : std::string();
}

std::string& GetIsinForDisplay(const FutSessContentsRecord& instrument, std::string& out) {
    out = g_bFullIsin.load(std::memory_order_relaxed) ? instrument.isin : instrument.short_isin;
    return out;
}
