// Transactions into the stand-in exchange's trading service over a
// recording link, in one process over its real tables (data/, a fixed day):
// requests of every catalogue type and of types it does not know, bodies
// of any bytes, from a login, another login, an address without one, or
// posted instead of sent, with the clock moving on between them. Every
// sent request must get exactly one reply, of its transaction's reply type
// or the system error 100, whose body reads by that type's format; the
// desks' bounds must hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange_data.h"
#include "client_messages.h"
#include "fuzz_bytes.h"
#include "model/exchange_model.h"
#include "trade/trading_service.h"

namespace {

using namespace exchsim;

constexpr Day kDay = {2026, 3, 10};
// Types besides the catalogue's: replies, the error replies, none, a stray one.
constexpr uint32_t kOther[] = {0, 99, 100, 1101, 1137, 1999, 0xFFFFFFFF};

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "exchsim_tx: %s\n", what);
    std::abort();
}

}  // namespace

// One input: records of [selector u8][sender u8][length u16][body]; a
// selector of 0xFF moves the clock on 2.5 s and lets what is due happen.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ExchangeFiles* const files = [] {
        auto* f = new ExchangeFiles;
        std::string error;
        Check(LoadExchangeFiles(EXCHSIM_DATA, f, &error), "the exchange's files do not load");
        return f;
    }();
    ExchangeData exchange;
    zvexch::ReplServerOptions o;
    o.address = "N1.exchsim";
    TxClock clock{At(kDay, 12, 0), 1000};
    std::string error;
    Check(MakeExchangeData(*files, 7, o, kDay, clock.local, &exchange, &error),
          "the exchange's day cannot be made");
    ExchangeModel model(*exchange.server, exchange.gen->Sink(), ModelOptions{"FZ", "", ""});
    TradingService service(model, nullptr);
    exchsimtest::RecordingLink link;
    link.limit = 1;
    const std::vector<TxRow>& rows = TxCatalogue::Rows();
    exchsimtest::FuzzBytes in(data, size);
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        const uint8_t selector = in.Byte(), sender = in.Byte();
        const size_t length = in.Byte() | size_t{in.Byte()} << 8;
        const std::vector<uint8_t> body = in.Take(length);
        if (selector == 0xFF) {
            clock.ms += 2500;
            Check(model.Tick(clock, &error), "the due rows were refused");
            continue;
        }
        const uint32_t type = selector < rows.size()
                                  ? rows[selector].type
                                  : kOther[selector % (sizeof kOther / sizeof kOther[0])];
        static const char* const kFrom[] = {"N1.term", "N2.other", "term", "N1.term"};
        const bool send = (sender & 3) != 3;
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, kTradingCategory);
        ZvMsgSetType(m, type);
        ZvMsgSetAddrFrom(m, kFrom[sender & 3]);
        ZvMsgSetBody(m, body.data(), body.size());
        const size_t before = link.count;
        link.sent.clear();
        service.Take(m, send, link, clock);
        Check(link.count == before + (send ? 1 : 0), "a request without exactly one reply");
        if (!send) continue;
        const TxRow* row = TxCatalogue::Find(type);
        const uint32_t got = exchsimtest::TypeOf(link.sent.at(0).msg);
        Check(got == kSystemErrorReply || (row && got == row->reply_type),
              "a reply of a stray type");
        const void* reply = nullptr;
        uint64_t reply_size = 0;
        ZvMsgGetBody(link.sent.at(0).msg, &reply, &reply_size);
        TxFields fields;
        Check(ParseBody(got == kSystemErrorReply ? kSystemErrorFormat : row->reply_format, reply,
                        reply_size, &fields, &error),
              "a reply its format does not read");
    }
    const TradingFloor& floor = model.Floor();
    Check(floor.Resting().size() <= TradingFloor::kMaxResting, "too many orders");
    Check(floor.Resting().size() == floor.Engine().Resting(),
          "the floor and the engine hold different orders");
    return 0;
}
