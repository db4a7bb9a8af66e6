// The text report: banner, sections and the deals table.

#include <cstdio>
#include <system_error>

#include "base/currentreport/report_files.h"
#include "plat/file.h"

namespace currentreport {

namespace {

// The reserve exceeds the flush mark by 500 bytes. The mark is tested after a whole row, so a last
// row of up to 500 bytes fits without the buffer growing; a longer one merely reallocates.
constexpr size_t kBufferReserve = 65500;
constexpr size_t kBufferFlush = 65000;

// The number of characters of a UTF-8 text (what a single-byte code page
// makes of it).
size_t CharCount(std::string_view utf8) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte Cyrillic
    // letter counts as 1.
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void CEncodingOutput::Write(std::string_view utf8) {
    m_file.Write(EncodeReportText(utf8, m_encoding));
}

void CCountingFdOutput::Write(std::string_view bytes) {
    if (bytes.empty()) return;
    // Counted before the write, so a failing call is included and an empty one is not.
    ++m_calls;
    std::error_code ec;
    if (!plat::WriteAll(m_fd, bytes, ec)) {
        // A failure without a code becomes io_error, because Failed() is later tested as a
        // condition and must not look like success.
        m_failed = ec ? ec : std::make_error_code(std::errc::io_error);
        throw std::system_error(m_failed, "report write");
    }
}

std::string UnderlineFor(size_t length) {
    static const std::string kRule = std::string(67, '-') + "\r\n";
    // The rule is 67 dashes plus CR LF, 69 characters, and its tail is taken so the line end
    // survives. A length of 10 gives 12 characters, ten dashes and CR LF; lengths above 67 stop at
    // the full rule.
    const size_t n = std::min(length + 2, kRule.size());
    return kRule.substr(kRule.size() - n);
}

std::string ReportBanner(const std::tm& time) {
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%H:%M:%S  %d/%m/%y", &time);
    return "\r\n\r\n=========================  " + std::string(text, n) +
           "  =========================\r\n";
}

void WriteDealsTable(CEncodingOutput& out, const deal_list& deals,
                     const std::vector<std::string>& captions, const DealTextContext& context,
                     IReportPump* pump) {
    std::string buffer;
    buffer.reserve(kBufferReserve);
    for (int c = 0; c < kDealColumnCount; ++c) {
        if (c < static_cast<int>(captions.size())) buffer += captions[c];
        // The separator is written even where a caption is missing, so the later captions keep
        // their columns.
        buffer += c + 1 < kDealColumnCount ? "\t" : "\r\n";
    }
    // One placeholder serves all deals whose instrument is not found, so DealCellText gets a
    // non-null reference for them too.
    const instrument_ref empty =
        ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
    for (size_t i = 0; i < deals.size(); ++i) {
        const deal_ref& deal = deals[i];
        if (deal) {
            instrument_ref instrument =
                context.instrument ? context.instrument(deal->isin_id) : instrument_ref();
            if (!instrument) instrument = empty;
            for (int c = 0; c < kDealColumnCount - 1; ++c) {
                buffer += DealCellText(*deal, instrument, c, context, true);
                // The last cell written has index kDealColumnCount - 2, where this test fails and
                // the row ends.
                buffer += c + 2 < kDealColumnCount ? "\t" : "\r\n";
            }
        }
        // Flushing happens only between rows. Each Write encodes its piece separately, so a cut
        // inside a row could split a multi-byte character.
        if (buffer.size() > kBufferFlush) {
            out.Write(buffer);
            buffer.clear();
        }
        // Pending work is pumped at deals 0, 100, 200 and so on, and an empty deal reference still
        // counts towards that.
        if (pump != nullptr && i % 100 == 0) pump->PumpPending();
    }
    if (!buffer.empty()) out.Write(buffer);
}

void WriteTextReport(int fd, const TextReportParts& parts, const deal_list& deals,
                     const DealTextContext& context, IReportPump* pump, size_t* write_calls) {
    std::error_code seek;
    // The report is appended after whatever the file already holds.
    if (plat::SeekToEnd(fd, seek) < 0) throw std::system_error(seek, "report seek");
    CCountingFdOutput file(fd);
    CEncodingOutput out(file, parts.encoding);
    // A table writer keeps its own failures to the protocol; the report
    // stops at the first one all the same.
    auto table = [&](const std::function<void(IListOutput&)>& write) {
        if (write) write(out);
        if (file.Failed()) throw std::system_error(file.Failed(), "report write");
    };
    auto title = [&](const std::string& text, bool gap) {
        out.Write((gap ? "\r\n\r\n" : "") + text + "\r\n");
        // The underline is measured in characters: ten Cyrillic letters take 20 bytes in UTF-8 but
        // need only ten dashes.
        out.WriteRaw(UnderlineFor(CharCount(text)));
    };
    out.WriteRaw(ReportBanner(parts.time));
    if (parts.firms) {
        title(parts.money_title, false);
        table(parts.money_table);
        title(parts.positions_title, true);
        out.Write(parts.code_line);
        table(parts.positions_table);
    }
    title(parts.deals_title, true);
    if (parts.firms) out.Write(parts.code_line);
    WriteDealsTable(out, deals, parts.deal_captions, context, pump);
    title(parts.instruments_title, true);
    table(parts.common_table);
    if (parts.market_maker) {
        title(parts.mm_title, true);
        table(parts.mm_table);
    }
    // Reached only when everything was written; after an exception the caller's counter keeps its
    // old value.
    if (write_calls) *write_calls = file.WriteCalls();
}

}  // namespace currentreport
