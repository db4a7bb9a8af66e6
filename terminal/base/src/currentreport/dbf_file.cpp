// The dBASE III file of the deals: header, records, appending.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/currentreport/report_files.h"
#include "base/protocol.h"
#include "plat/file.h"

namespace currentreport {

namespace {

// One column of the file. The displacement counts from the start of the record, whose byte 0 is
// the deletion mark, so the first column lies at 1.
struct DbfField {
    const char* name;
    char type;
    uint32_t displacement;
    uint8_t length;
    uint8_t decimals;
};

// Each displacement is the one before plus its length: ISIN at 11 with 25 bytes puts NAME at 36.
// FormatDbfDealRecord appends its values in this same order without consulting the table, so a
// change here needs the same change there.
constexpr DbfField kFields[kDbfFieldCount] = {
    {"ID_DEAL", 'N', 1, 10, 0},     {"ISIN", 'C', 11, 25, 0},        {"NAME", 'C', 36, 25, 0},
    {"PRICE", 'N', 61, 20, 5},      {"VOL", 'N', 81, 10, 0},         {"KOD_SELL", 'C', 91, 7, 0},
    {"SUB_SELL", 'C', 98, 3, 0},    {"KOD_BUY", 'C', 101, 7, 0},     {"SUB_BUY", 'C', 108, 3, 0},
    {"DATE", 'C', 111, 10, 0},      {"TIME", 'C', 121, 8, 0},        {"SUMMA", 'N', 129, 20, 4},
    {"COMISS", 'N', 149, 20, 4},    {"PROFIT_USD", 'N', 169, 20, 4}, {"NKD", 'N', 189, 20, 4},
    {"TYPE", 'C', 209, 1, 0},       {"COMM_SELL", 'C', 210, 20, 0},  {"COMM_BUY", 'C', 230, 20, 0},
    {"HEDGE_SELL", 'N', 250, 1, 0}, {"HEDGE_BUY", 'N', 251, 1, 0},   {"USER_SELL", 'C', 252, 20, 0},
    {"USER_BUY", 'C', 272, 20, 0},  {"DU_SELL", 'N', 292, 1, 0},     {"DU_BUY", 'N', 293, 1, 0},
    {"EXT_SELL", 'N', 294, 10, 0},  {"EXT_BUY", 'N', 304, 10, 0},    {"FEE_SELL", 'N', 314, 20, 2},
    {"FEE_BUY", 'N', 334, 20, 2},
};

// A 32-byte head, 32 bytes for each of the 28 columns and the closing byte: 32 + 896 + 1 = 929.
static_assert(kDbfHeaderSize == 32 + 32 * kDbfFieldCount + 1);
// The last column ends the record: 334 + 20 = 354. Displacements in between are not checked here.
static_assert(kFields[kDbfFieldCount - 1].displacement + kFields[kDbfFieldCount - 1].length ==
              kDbfRecordSize);

// Low byte first, as the format wants: 929 (0x03A1) is stored as A1 03. The bytes must already
// exist in `out`.
void PutU16(std::string& out, size_t at, uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Unsigned bytes keep values from 0x80 up from turning negative.
uint32_t GetU16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
uint32_t GetU32(const unsigned char* p) {
    // The top byte is widened first, because shifting a value of 0x80 or more by 24 would overflow
    // an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The first 12 bytes: version, date, count, header and record length.
void PutHead(std::string& out, uint8_t version, const std::tm& date, uint32_t count) {
    // `out` must hold at least 12 bytes. Used for a new header and again for the final update of
    // the count.
    out[0] = static_cast<char>(version);
    const int year = date.tm_year + 1900;
    // The year is one byte: 2024 gives 24, 1999 gives 99.
    out[1] = static_cast<char>(year >= 2000 ? year - 2000 : year - 1900);
    // std::tm counts months from 0, the file from 1.
    out[2] = static_cast<char>(date.tm_mon + 1);
    out[3] = static_cast<char>(date.tm_mday);
    PutU32(out, 4, count);
    PutU16(out, 8, kDbfHeaderSize);
    PutU16(out, 10, kDbfRecordSize);
}

// A number right-aligned in its field, or the field filled with '*' when it
// does not fit (or is no finite number).
void PutNumber(std::string& record, const char* text, size_t length, int* overflows) {
    const size_t n = std::strlen(text);
    // The field keeps its width even when the number is lost, or the columns after it would shift.
    // An 11-digit number in a 10-byte field gives ten asterisks and adds one to the count, if the
    // caller keeps one.
    if (n > length) {
        record.append(length, '*');
        if (overflows) ++*overflows;
        return;
    }
    record.append(length - n, ' ');
    record.append(text, n);
}

void PutInteger(std::string& record, long long value, size_t length, int* overflows) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    PutNumber(record, text, length, overflows);
}

void PutDecimal(std::string& record, double value, int decimals, size_t length, int* overflows) {
    // Tested apart, since "inf" or "nan" would be short enough to pass as a number.
    if (!std::isfinite(value)) {
        record.append(length, '*');
        if (overflows) ++*overflows;
        return;
    }
    // Room for the largest double: 309 digits before the point, plus sign, point and the few
    // decimals used here.
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    PutNumber(record, text, length, overflows);
}

// "%<n>.<n>s" of the text's encoded bytes: cut after n, blanks on the left.
void PutRight(std::string& record, const std::string& encoded, size_t length) {
    // The length is in encoded bytes. A 7-byte text in a 25-byte field gets 18 blanks before it.
    const size_t n = std::min(encoded.size(), length);
    record.append(length - n, ' ');
    record.append(encoded, 0, n);
}

// A code left-aligned in its field, cut to it.
void PutLeft(std::string& record, const std::string& encoded, size_t length) {
    const size_t n = std::min(encoded.size(), length);
    record.append(encoded, 0, n);
    record.append(length - n, ' ');
}

// Formats in the local time zone. A moment that cannot be converted gives an empty text, which
// PutLeft turns into blanks.
std::string TimeText(int64_t moment, const char* format) {
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

}  // namespace

std::string BuildDbfHeader(uint8_t language, const std::tm& date, uint32_t count) {
    // Starting from zeros leaves the reserved bytes clear and ends each column name.
    std::string out(kDbfHeaderSize, '\0');
    PutHead(out, 3, date, count);
    out[29] = static_cast<char>(language);
    for (int i = 0; i < kDbfFieldCount; ++i) {
        const DbfField& f = kFields[i];
        // The column descriptors follow the 32-byte head: the first at 32, the second at 64.
        const size_t at = 32 + 32 * static_cast<size_t>(i);
        // Names may have at most 10 characters, so that a zero is left before the type at offset
        // 11; "PROFIT_USD" just fits.
        std::memcpy(&out[at], f.name, std::strlen(f.name));
        out[at + 11] = f.type;
        PutU32(out, at + 12, f.displacement);
        out[at + 16] = static_cast<char>(f.length);
        out[at + 17] = static_cast<char>(f.decimals);
    }
    // Closes the list of descriptors; the first record starts right after it.
    out[kDbfHeaderSize - 1] = 0x0D;
    return out;
}

// Gives one record of 354 bytes: every value is padded or cut to its column. `held` must not be
// null. `overflows` may be null and is otherwise added to, not reset.
std::string FormatDbfDealRecord(const DealRecord& deal, const instrument_ref& held,
                                const DealTextContext& context, int32_t encoding, int* overflows) {
    const FutSessContentsRecord& instrument = *held;
    auto text = [encoding](const std::string& utf8) { return EncodeReportText(utf8, encoding); };
    // Only clients of the own firm are named; for another firm the code is empty and its column
    // comes out blank.
    auto code = [&context](const std::string& firm, const std::string& client) {
        return firm == context.firm_code ? firm + client : std::string();
    };
    // Stays 0 when no calculation is supplied or it throws a standard exception, so one deal
    // cannot stop the report.
    double value = 0;
    if (context.contract_value) {
        try {
            value = context.contract_value(held, deal.price);
        } catch (const std::exception&) {
            value = 0;
        }
    }
    std::string r;
    r.reserve(kDbfRecordSize);
    // A blank deletion mark: the record is in use.
    r.push_back(' ');
    PutInteger(r, deal.id_deal, 10, overflows);
    PutRight(r, text(instrument.isin), 25);
    PutRight(r, text(instrument.short_isin), 25);
    PutDecimal(r, deal.price, 5, 20, overflows);
    PutInteger(r, deal.amount, 10, overflows);
    PutLeft(r, text(code(deal.seller_firm, deal.seller_client)), 7);
    r.append(3, ' ');
    PutLeft(r, text(code(deal.buyer_firm, deal.buyer_client)), 7);
    r.append(3, ' ');
    // Fills DATE and TIME with one text, 10 + 8 characters: "2024/03/05" directly followed by
    // "14:07:09".
    PutLeft(r, TimeText(deal.moment, "%Y/%m/%d%H:%M:%S"), 18);
    PutDecimal(r, static_cast<double>(deal.amount) * deal.price, 4, 20, overflows);
    PutDecimal(r, 0, 4, 20, overflows);
    PutDecimal(r, value, 4, 20, overflows);
    PutDecimal(r, 0, 4, 20, overflows);
    // The empty case comes first because front and back need a character. For a kind "AB" the
    // column gets A or B, depending on the context.
    r.push_back(deal.kind.empty()         ? ' '
                : context.type_first_char ? deal.kind.front()
                                          : deal.kind.back());
    PutRight(r, text(deal.seller_comment), 20);
    PutRight(r, text(deal.buyer_comment), 20);
    // Two one-digit columns, HEDGE_SELL and HEDGE_BUY, both 0; DU_SELL and DU_BUY get the same
    // below.
    r.append("00");
    PutRight(r, text(deal.seller_login), 20);
    PutRight(r, text(deal.buyer_login), 20);
    r.append("00");
    PutInteger(r, deal.seller_ext_id, 10, overflows);
    PutInteger(r, deal.buyer_ext_id, 10, overflows);
    PutDecimal(r, deal.seller_fee, 2, 20, overflows);
    PutDecimal(r, deal.buyer_fee, 2, 20, overflows);
    return r;
}

// Starts a new file or appends to one of the same layout, and writes the count last, so that until
// then the header counts only the records that were there before. On failure result.error holds
// the message id, and for a failed file operation result.io holds its cause.
DbfWriteResult WriteDbfFile(int fd, const deal_list& deals, int32_t encoding, int32_t open_mode,
                            const std::tm& date, const DealTextContext& context,
                            IReportPump* pump) {
    DbfWriteResult result;
    // A reference into the result, so io_error returns the code without copying it.
    std::error_code& ec = result.io;
    auto io_error = [&result]() {
        result.error = kIdsFileWriteError;
        return result;
    };
    plat::FileInfo info;
    if (!plat::StatFd(fd, info, ec)) return io_error();
    const int64_t size = info.stamp.size;
    uint8_t version = 3;
    uint32_t count = 0;
    int32_t record_encoding = encoding;
    if (open_mode == kOpenCreate || size == 0) {
        const std::string header = BuildDbfHeader(
            encoding == kEncodingWindows ? kDbfLanguageWindows : kDbfLanguageDos, date, 0);
        ++result.write_calls;
        if (!plat::WriteAllAt(fd, header, 0, ec)) return io_error();
    } else {
        unsigned char head[32] = {};
        const int64_t got = plat::ReadAt(fd, head, sizeof head, 0, ec);
        if (got < 0) return io_error();
        // A head shorter than 32 bytes is not decoded and fails the test below.
        const uint32_t old_count = got == 32 ? GetU32(head + 4) : 0;
        // Appending relies on fixed offsets, so both lengths must match exactly and the file must
        // really hold the records it counts: 10 records need 929 + 3540 = 4469 bytes. The new
        // total must also fit the 32-bit count. 64-bit arithmetic keeps these sums from wrapping.
        const bool ours =
            got == 32 && GetU16(head + 8) == kDbfHeaderSize &&
            GetU16(head + 10) == kDbfRecordSize &&
            (head[29] == kDbfLanguageDos || head[29] == kDbfLanguageWindows) &&
            kDbfHeaderSize + int64_t{old_count} * kDbfRecordSize <= size &&
            uint64_t{old_count} + deals.size() <= std::numeric_limits<uint32_t>::max();
        if (!ours) {
            // Refused before anything is written, so the file stays as it was.
            result.error = kIdsDbfWriteError;
            return result;
        }
        version = head[0];
        count = old_count;
        // The language byte of the file overrides the caller's encoding, so appended texts match
        // the code page the header declares.
        record_encoding = head[29] == kDbfLanguageWindows ? kEncodingWindows : kEncodingDos;
    }
    // Just behind the last counted record, so the first new one overwrites the old end mark.
    int64_t at = kDbfHeaderSize + int64_t{count} * kDbfRecordSize;
    std::string buffer;
    constexpr size_t kFlushAt = 64 * 1024;
    // The buffer is flushed once it reaches 64 KiB, so it can exceed that by at most one record,
    // and the end mark may follow.
    buffer.reserve(kFlushAt + kDbfRecordSize + 1);
    auto flush = [&]() {
        if (buffer.empty()) return true;
        ++result.write_calls;
        if (!plat::WriteAllAt(fd, buffer, at, ec)) return false;
        // Advanced only after a successful write, so `at` is where the next block belongs.
        at += static_cast<int64_t>(buffer.size());
        buffer.clear();
        return true;
    };
    // Used for deals whose instrument is not found, since FormatDbfDealRecord dereferences what it
    // is given.
    const instrument_ref empty =
        ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
    for (size_t i = 0; i < deals.size(); ++i) {
        // Lets pending work run before the first deal and then once per hundred positions, null
        // entries included.
        if (pump != nullptr && i % 100 == 0) pump->PumpPending();
        const deal_ref& deal = deals[i];
        // Null entries are skipped and not counted, so result.records can be smaller than the
        // list.
        if (!deal) continue;
        const instrument_ref instrument =
            context.instrument ? context.instrument(deal->isin_id) : instrument_ref();
        buffer += FormatDbfDealRecord(*deal, instrument ? instrument : empty, context,
                                      record_encoding, &result.overflows);
        ++count;
        ++result.records;
        if (buffer.size() >= kFlushAt && !flush()) return io_error();
    }
    // The end-of-file mark, which belongs to no record and is not counted.
    buffer.push_back(0x1A);
    if (!flush()) return io_error();
    // Only the first 12 bytes are replaced; the language byte and the column descriptors stay.
    std::string head(12, '\0');
    PutHead(head, version, date, count);
    ++result.write_calls;
    if (!plat::WriteAllAt(fd, head, 0, ec)) return io_error();
    // The total includes the records found in the file; result.records holds only those added now.
    result.total = count;
    if (result.overflows > 0)
        ProtocolMessageBox("CReport::WriteDbfFile(). " + std::to_string(result.overflows) +
                           " numbers wider than their fields written as '*'");
    return result;
}

}  // namespace currentreport
