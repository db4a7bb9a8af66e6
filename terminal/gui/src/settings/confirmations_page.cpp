#include "confirmations_page.h"

#include "base/settings.h"
#include "base/settings_io.h"

namespace {

// An item's setting and its toggle.
struct Confirmation {
    int32_t CTradeAppSettings::*setting;
    void (*toggle)(CTerminalSettings&);
};
const Confirmation kConfirmations[CConfirmationsPage::kItems] = {
    {&CTradeAppSettings::OptionConfirmInputSell, [](CTerminalSettings& t) { t.OnConfirmInputSell(); }},
    {&CTradeAppSettings::OptionConfirmInputBuy, [](CTerminalSettings& t) { t.OnConfirmInputBuy(); }},
    {&CTradeAppSettings::OptionConfirmUpdate, [](CTerminalSettings& t) { t.OnConfirmUpdate(); }},
    {&CTradeAppSettings::OptionConfirmDelete, [](CTerminalSettings& t) { t.OnConfirmDelete(); }},
    {&CTradeAppSettings::OptionConfirmAddBestOffer, [](CTerminalSettings& t) { t.OnConfirmAddBestOffer(); }},
    {&CTradeAppSettings::OptionConfirmAddZero, [](CTerminalSettings& t) { t.OnConfirmAddZero(); }},
    {&CTradeAppSettings::OptionConfirmYesCancel, [](CTerminalSettings& t) { t.OnConfirmYesCancel(); }}};

}  // namespace

CConfirmationsPage::CConfirmationsPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    AddCategoryOf(100, 2170, 2171);
    for (int i = 0; i < kItems; ++i) AddBoolOf(100, i + 1, 2172 + 2 * i, 2173 + 2 * i, m_values[i]);
    LoadSettings();
}

void CConfirmationsPage::LoadSettings() {
    if (!HasSettings()) return;
    for (int i = 0; i < kItems; ++i) m_values[i] = m_ctx.settings->*kConfirmations[i].setting;
}

void CConfirmationsPage::ExchangeValues(bool save) {
    for (int i = 0; i < kItems; ++i) {
        if (save)
            m_values[i] = GetBool(i + 1);
        else
            SetBool(i + 1, m_values[i]);
    }
}

void CConfirmationsPage::Apply() {
    if (!HasSettings()) return;
    if (m_ctx.frame) m_ctx.frame->BeginWaitCursor();
    for (int i = 0; i < kItems; ++i)
        if (m_values[i] != m_ctx.settings->*kConfirmations[i].setting)
            kConfirmations[i].toggle(*m_ctx.terminal);
    if (m_ctx.frame) m_ctx.frame->EndWaitCursor();
}
