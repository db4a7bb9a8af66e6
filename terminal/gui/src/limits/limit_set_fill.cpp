/*
 * Copies what the limit-setting dialogs need out of the money document as ready texts, and writes
 * such texts into the dialogs' numbered edits. The two Read functions hold the document's lock
 * while they search and format, and the two Show functions work later on the copies without it. A
 * missing document or record gives an empty fill or false, not an error.
 */
#include "limits/limit_set_fill.h"

#include <mutex>

#include "base/money/money_doc.h"
#include "gui/money_view.h"
#include "limits/limit_set_parts.h"
#include "money/window_docs.h"

CMoneyDoc* LimitMoneyDocument(const LimitSetSources& sources) {
    return sources.money != nullptr ? sources.money : MoneyViewContext().document;
}

std::string LimitComboCode(const QString& text, int n) {
    // With n = 4 the entry "FZ01 Name" gives "FZ01"; a shorter code such as "F1 Name" is cut to
    // "F1 N", so the cut relies on codes that fill n characters.
    QString code = text.left(n);
    while (!code.isEmpty() && code.back().isSpace()) code.chop(1);
    return code.toStdString();
}

LimitFirmFill ReadLimitFirmFill(CMoneyDoc* money, const std::string& code) {
    LimitFirmFill fill;
    if (money == nullptr) return fill;
    std::lock_guard<std::mutex> lock(money->Lock());
    const auto& firms = money->FirmRecords();
    if (firms.empty()) return fill;
    fill.has_firms = true;
    if (const money::row_ref& sum = money->GrandTotal()) fill.sum = limits::SumGroupOf(*sum);
    fill.first = limits::SumGroupOf(*firms.begin()->second);
    // An unknown `code` leaves `chosen` empty while the sums are still filled.
    const auto found = firms.find(code);
    if (found != firms.end() && found->second) fill.chosen = limits::GridOf(*found->second);
    return fill;
}

bool ReadLimitClientFill(CMoneyDoc* money, const std::string& firm, const std::string& client,
                         limits::ClientTexts* out) {
    if (money == nullptr) return false;
    std::lock_guard<std::mutex> lock(money->Lock());
    const MoneyRowMap& rows = money->ClientRows();
    const auto it = rows.find(firm);
    if (it == rows.end()) return false;
    for (const money::row_ref& r : it->second) {
        const std::string_view code = money::ClientCode(*r);
        // Client "123" matches the record code "FZ01123" from its fifth character on. The length
        // test keeps an empty `client` from matching a bare four-character firm code.
        if (code.size() > 4 && code.substr(4) == client) {
            *out = limits::ClientTextsOf(*r);
            return true;
        }
    }
    // `*out` is left as the caller passed it.
    return false;
}

void ShowGrid(CLimitSetParts& parts, const limits::GridTexts& g, const LimitGridIds& ids) {
    const std::pair<int, const std::string*> cells[] = {
        {ids.money_old, &g.money_old},         {ids.money_amount, &g.money_amount},
        {ids.money_free, &g.money_free},       {ids.pledge_old, &g.pledge_old},
        {ids.pledge_amount, &g.pledge_amount}, {ids.pledge_free, &g.pledge_free},
        {ids.total_old, &g.total_old},         {ids.total_amount, &g.total_amount},
        {ids.total_free, &g.total_free},       {ids.balance, &g.balance},
        {ids.balance_total, &g.balance}};
    // The balance is listed twice because some dialogs show it in two controls; id 0 skips a cell.
    for (const auto& [id, text] : cells)
        if (id != 0) parts.SetText(id, *text);
}

void ShowSumGroup(CLimitSetParts& parts, const limits::SumGroupTexts& t, int first) {
    const std::string* texts[] = {&t.money_amount, &t.money_free,   &t.pledge_amount,
                                  &t.pledge_free,  &t.total_amount, &t.total_free};
    for (int i = 0; i < 6; ++i) parts.SetText(first + i, *texts[i]);
}
