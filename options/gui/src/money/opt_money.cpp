// The options terminal's money pane and document.
#include <exception>
#include <stdexcept>

#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "controls/list_view_ctrl.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/streams/window_streams.h"
#include "vireza/opt_windows.h"
#include "zvsys/bcd.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace vireza {
namespace {

namespace qc = QorControls;
using money::part;

// Caption 2580; headings 2581-2587 (no 2584) with tips 5090-5096.
ListColumnDef g_money_columns[] = {
    {nullptr, qc::LVCFMT_RIGHT, 2581, 1, nullptr, 5090},
    {nullptr, qc::LVCFMT_RIGHT, 2582, 1, nullptr, 5091},
    {nullptr, qc::LVCFMT_RIGHT, 2583, 1, nullptr, 5092},
    {nullptr, qc::LVCFMT_RIGHT, 2585, 1, nullptr, 5094},
    {nullptr, qc::LVCFMT_RIGHT, 2586, 1, nullptr, 5095},
    {nullptr, qc::LVCFMT_RIGHT, 2587, 1, nullptr, 5096},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// A decimal field printed in full, then as money text.
std::string FieldText(const money::row& r, const ext::decimal_field& f, bool copecks) {
    // The target type is 26 digits with 2 decimals. Its two bytes are stored low byte first, and
    // they must be set before printing, since %B is given nothing but the address of the value.
    constexpr int kType = ZV_BCD_TYPE(26, 2);
    ZvBCDII value{};
    value.type[0] = static_cast<uint8_t>(kType & 0xFF);
    value.type[1] = static_cast<uint8_t>(kType >> 8);
    ZvBCDIISetZero(&value);
    // Adding the field to a zero of the target type converts it: a field with three decimals
    // holding 12.345 comes out as 12.35, rounded half up. The field's digits are read two bytes
    // past its offset, under the field's own precision and scale.
    ZvBCDIIAddTL(value.data, kType, value.data, kType, r.data() + f.offset + 2,
                 ZV_BCD_TYPE(f.precision, f.scale), ZV_BCD_ROUND_HALF_UP);
    char buffer[100];
    ZvSysSNPrintf(buffer, sizeof buffer, "%B", &value);
    std::string text = buffer;
    return FormatMoneyText(text, copecks ? 1 : 0);
}

}  // namespace

std::string OptMoneyCellText(const money::row* r, int row, int column, bool copecks) {
    // This test must come first, because the premium branch below dereferences r.
    if (r == nullptr || row < 0 || row > 2) return std::string();
    // The pledges have neither premium nor full collateral.
    if (row == 1 && (column == 3 || column == 5)) return std::string();
    // Columns count from 0. Column 3 alone is read here, and just for rows 0 and 2, as row 1 has
    // already returned empty; the other columns go to the shared MoneyCellText().
    if (column != 3) return MoneyCellText(r, row, column, copecks);
    return FieldText(*r, part::premium, copecks);
}

const CMoneyViewForm& OptMoneyViewForm() {
    // The headings come from the language modules once registered.
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_money_columns);
    (void)registered;
    // Ties the column table to OptMoneyCellText(), so a column added to or moved in the table
    // needs the column numbers there changed as well.
    static const CMoneyViewForm form{2580, g_money_columns, &OptMoneyCellText};
    return form;
}

COptMoneyDoc::COptMoneyDoc(const CMoneyDocSettings& settings, bool client_login)
    : CMoneyDoc(settings), m_connection(settings.connection), m_client_login(client_login) {}

// Calls CZvDocument's version directly and not CMoneyDoc's, because the stream is chosen here: the
// plain one for a client login, the firm-only one otherwise.
bool COptMoneyDoc::OnNewDocument() {
    try {
        if (!CZvDocument::OnNewDocument()) return false;
        // Thrown and not returned, so that a missing connection is traced by the same handler as
        // the other failures and ends in false.
        if (m_connection == nullptr) throw std::runtime_error("no connection \"base\"");
        // The firm-only filter is a constant text: nothing from the data
        // or the user goes into it.
        ext::ref_ptr<CZvPartDataStream> stream(
            m_client_login ? new CZvPartDataStream(m_connection)
                           : new CZvPartDataStream(m_connection, kFirmOnlyPartStreamName,
                                                   kFirmOnlyPartFilter));
        // The document takes the stream before the connection does, so it already holds it when
        // the connection starts to work with it.
        UseStream(stream);
        m_connection->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(stream));
        return true;
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "CMoneyDoc::OnNewDocument() Runtime error : '%s'",
                 e.what());
        return false;
    }
}

std::unique_ptr<CMoneyDoc> MakeOptMoneyDoc(const CMoneyDocSettings& settings, bool client_login) {
    return std::make_unique<COptMoneyDoc>(settings, client_login);
}

}  // namespace vireza
