/*
 * Builds the confirmation switches of the options dialog from two tables, one for each form, and
 * writes changed ones back through the terminal's handlers. A row's place in its table ties
 * everything together: row i uses m_values[i] and list item i + 1. Values go from the settings to
 * m_values, then to the list and back through ExchangeValues, and Apply compares them with the
 * settings.
 */
#include "confirmations_page.h"

#include <iterator>

#include "base/settings.h"
#include "base/settings_io.h"

namespace {

// An item's texts, its setting and its toggle.
struct Confirmation {
    uint32_t caption;  // the description follows it
    int32_t CTradeAppSettings::*setting;
    void (*toggle)(CTerminalSettings&);
    int32_t value;  // before the settings are loaded
};

// One name yields both the field and the handler: ConfirmUpdate gives OptionConfirmUpdate and
// OnConfirmUpdate. The lambda captures nothing, so it converts to the plain function pointer.
#define ZV_CONFIRMATION(caption, name, value)                                                  \
    Confirmation {                                                                             \
        caption, &CTradeAppSettings::Option##name, [](CTerminalSettings& t) { t.On##name(); }, \
            value                                                                              \
    }

const Confirmation kFutures[] = {
    ZV_CONFIRMATION(2172, ConfirmInputSell, 0),    ZV_CONFIRMATION(2174, ConfirmInputBuy, 0),
    ZV_CONFIRMATION(2176, ConfirmUpdate, 0),       ZV_CONFIRMATION(2178, ConfirmDelete, 0),
    ZV_CONFIRMATION(2180, ConfirmAddBestOffer, 1), ZV_CONFIRMATION(2182, ConfirmAddZero, 1),
    ZV_CONFIRMATION(2184, ConfirmYesCancel, 0)};

// Nine rows fill m_values exactly, so another row needs a larger kMaxItems.
const Confirmation kOptions[] = {
    ZV_CONFIRMATION(options_form_ids::kSellPut, ConfirmInputSellPut, 0),
    ZV_CONFIRMATION(options_form_ids::kSellCall, ConfirmInputSellCall, 0),
    ZV_CONFIRMATION(options_form_ids::kBuyPut, ConfirmInputBuyPut, 0),
    ZV_CONFIRMATION(options_form_ids::kBuyCall, ConfirmInputBuyCall, 0),
    ZV_CONFIRMATION(2176, ConfirmUpdate, 1),
    ZV_CONFIRMATION(2178, ConfirmDelete, 1),
    ZV_CONFIRMATION(2180, ConfirmAddBestOffer, 1),
    ZV_CONFIRMATION(2182, ConfirmAddZero, 1),
    ZV_CONFIRMATION(2184, ConfirmYesCancel, 0)};

#undef ZV_CONFIRMATION

const Confirmation* ItemsOf(OptionsForm form) {
    return form == OptionsForm::options ? kOptions : kFutures;
}

}  // namespace

CConfirmationsPage::CConfirmationsPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent),
      m_count(context.form == OptionsForm::options ? std::size(kOptions) : std::size(kFutures)) {
    const Confirmation* items = ItemsOf(m_ctx.form);
    AddCategoryOf(100, 2170, 2171);
    for (int i = 0; i < m_count; ++i) {
        m_values[i] = items[i].value;
        // For the first futures row this adds item 1 with caption 2172 and description 2173.
        AddBoolOf(100, i + 1, items[i].caption, items[i].caption + 1, m_values[i]);
    }
    LoadSettings();
}

void CConfirmationsPage::LoadSettings() {
    if (!HasSettings()) return;
    const Confirmation* items = ItemsOf(m_ctx.form);
    for (int i = 0; i < m_count; ++i) m_values[i] = m_ctx.settings->*items[i].setting;
}

void CConfirmationsPage::ExchangeValues(bool save) {
    for (int i = 0; i < m_count; ++i) {
        if (save)
            m_values[i] = GetBool(i + 1);
        else
            SetBool(i + 1, m_values[i]);
    }
}

void CConfirmationsPage::Apply() {
    if (!HasSettings()) return;
    const Confirmation* items = ItemsOf(m_ctx.form);
    if (m_ctx.frame) m_ctx.frame->BeginWaitCursor();
    // The handlers take no value, so one is called only where the edited value differs from the
    // setting. The list isn't read here: edits count only after ExchangeValues(true).
    for (int i = 0; i < m_count; ++i)
        if (m_values[i] != m_ctx.settings->*items[i].setting) items[i].toggle(*m_ctx.terminal);
    if (m_ctx.frame) m_ctx.frame->EndWaitCursor();
}
