// Row buffers of any bytes into the stream records: each converter must
// read only its row, whatever its texts (unterminated), decimals (any type
// word) and dates hold; a date out of range may only refuse the row with
// std::invalid_argument. The prices and series texts of what converted are
// made as well.
//   input: u8 the record type (modulo 13), then the row's bytes (cut or
//          zero-padded to the table's row buffer size)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "ext/records.h"
#include "ext/schemes.h"

namespace {

namespace schemes = ext::schemes;

const uint32_t kSizes[] = {
    schemes::fut_sess_contents::fut_sess_contents::kRowSize,
    schemes::opt_sess_contents::opt_sess_contents::kRowSize,
    schemes::opt_sess_contents::opt_exprule::kRowSize,
    schemes::opt_sess_contents::opt_exprule::kRowSize,
    schemes::info::broker_params::kRowSize,
    schemes::info::client_params::kRowSize,
    schemes::mm::fut_MM_info::kRowSize,
    schemes::mm::opt_MM_info::kRowSize,
    schemes::mm::cs_mm_rule::kRowSize,
    schemes::fut_common::common::kRowSize,
    schemes::opt_common::common::kRowSize,
    schemes::vm::fut_vm::kRowSize,
    schemes::vm::opt_vm::kRowSize,
};

void Convert(uint8_t kind, const void* row) {
    switch (kind) {
        case 0: {
            const FutSessContentsRecord r(row, nullptr);
            (void)r.FormatPrice(r.limit_up, true);
            (void)r.FormatPriceA(r.old_kotir);
            (void)r.FormatPriceB(r.min_step);
            (void)r.GetRbRdExpirationDays();
            break;
        }
        case 1: {
            const OptSessContentsRecord r(row, nullptr);
            (void)r.FormatPrice(r.strike);
            const OptSeriesRecord s(1, r.fut_isin_id, r.d_exec_end, r.short_isin, r.code_vcb,
                                    r.roundto, (r.signs & 2) != 0);
            break;
        }
        case 2:
            OptExpRuleRecord{row};
            break;
        case 3:
            OptExpPriceRecord{row};
            break;
        case 4:
            BrokerParamsRecord{row};
            break;
        case 5:
            ClientParamsRecord{row};
            break;
        case 6:
            FutMMInfoRecord{row};
            break;
        case 7:
            OptMMInfoRecord{row};
            break;
        case 8:
            CsMMRuleRecord{row};
            break;
        case 9: {
            CommonRecord a(row, nullptr);
            const CommonRecord b(row, nullptr);
            a.SetTrendFlags(b);
            break;
        }
        case 10: {
            OptCommonRecord a(row, nullptr);
            const OptCommonRecord b(row, nullptr);
            a.SetTrendFlags(b);
            break;
        }
        default:
            VmRecord{row};
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 13;
    const uint32_t row_size = kSizes[kind];
    // Exactly the row's size: a read past it is a read past the allocation.
    const std::unique_ptr<uint8_t[]> row(new uint8_t[row_size]());
    std::memcpy(row.get(), data + 1, std::min<size_t>(size - 1, row_size));
    try {
        Convert(kind, row.get());
    } catch (const std::invalid_argument&) {
        // a date out of range: the row is refused
    }
    return 0;
}
