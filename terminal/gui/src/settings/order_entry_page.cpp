/*
 * Edits the order-entry options in two arrays and a property set of its own, and writes them back
 * in Apply. Two tables of member pointers tie array positions to settings fields, and the
 * constructor, LoadSettings, ExchangeValues and Apply all rely on those positions, so a table and
 * its item ids must change together. The font travels separately, inside the copied property set.
 * Which form is in use decides whether the order-limits item exists and which id the font has.
 */
#include "order_entry_page.h"

#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"

namespace qc = QorControls;

namespace {

// Items 1 to 10 and their settings.
constexpr int32_t CTradeAppSettings::*kFlags[10] = {&CTradeAppSettings::OptionOpenOrderBook,
                                                    &CTradeAppSettings::OptionAddBestOffer,
                                                    &CTradeAppSettings::OptionAddZero,
                                                    &CTradeAppSettings::OptionManyInput,
                                                    &CTradeAppSettings::OptionDefPushBattonEnter,
                                                    &CTradeAppSettings::OptionSpaceBarSellBuy,
                                                    &CTradeAppSettings::OptionPageUpDownTab,
                                                    &CTradeAppSettings::OptionUpDownTab,
                                                    &CTradeAppSettings::OptionNeedComment,
                                                    &CTradeAppSettings::OptionNeedPriceUSD};
// The block of ten, in its order, and its items.
constexpr int32_t CTradeAppSettings::*kBlock[10] = {
    &CTradeAppSettings::OptionFocusFirstField, &CTradeAppSettings::OptionPriceSelect,
    &CTradeAppSettings::OptionTabIsin,         &CTradeAppSettings::OptionTabSellBuy,
    &CTradeAppSettings::OptionTabKodInv,       &CTradeAppSettings::OptionTabPrice,
    &CTradeAppSettings::OptionTabAmount,       &CTradeAppSettings::OptionTabComment,
    &CTradeAppSettings::OptionTabInputClaim,   &CTradeAppSettings::OptionTabCancel};
// Position i belongs to item i + 12, so position 0 is item 12 and position 9 is item 21. The
// constructor counts on this when it takes m_block[id - 12]. Id 11 is not used.
constexpr int32_t kBlockItems[10] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
// The first two positions of the block hold list keys from 0 to 2; the other eight hold 1 or 0.
constexpr int kFirstList = 0, kSecondList = 1;

}  // namespace

COptionsOrderEntryPage::COptionsOrderEntryPage(const COptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent) {
    AddCategoryOf(100, 2250, 2251);
    AddBoolOf(100, 1, 2306, 2307, m_flags[0]);
    // Caption and description strings come in pairs: item 2 takes 2252 and 2253, item 10 takes
    // 2268 and 2269. Item 1 is added on its own because its strings lie outside this run.
    for (int32_t id = 2; id <= 10; ++id)
        AddBoolOf(100, id, 2252 + 2 * (id - 2), 2253 + 2 * (id - 2), m_flags[id - 1]);
    AddComboOf(100, 12, 2274, 2275);
    // Keys 0 to 2 take the strings 2276 to 2278, and the second list takes 2281 to 2283.
    for (int32_t key = 0; key < 3; ++key)
        AddComboEntry(12, key, LoadResString(StringId(2276 + key)), m_block[kFirstList] == key);
    AddComboOf(100, 13, 2279, 2280);
    for (int32_t key = 0; key < 3; ++key)
        AddComboEntry(13, key, LoadResString(StringId(2281 + key)), m_block[kSecondList] == key);
    // Id 23 is the limits check in the options form but the font in the other one. ExchangeValues
    // and Apply repeat this condition, so that item 23 is not read as a yes/no value where it is
    // the font.
    if (OptionsTerminal())
        AddBoolOf(100, kCheckOrderLimits, options_form_ids::kCheckOrderLimits,
                  options_form_ids::kCheckOrderLimits + 1, m_check_order_limits);
    AddFontItem(100, FontItem(), LoadResString(StringId(2304)), m_set.font,
                LoadResString(StringId(2305)));
    AddCategoryOf(200, 2286, 2287);
    // Item 14 takes strings 2288 and 2289 and m_block[2]; item 21 takes 2302 and 2303 and
    // m_block[9].
    for (int32_t id = 14; id <= 21; ++id)
        AddBoolOf(200, id, 2288 + 2 * (id - 14), 2289 + 2 * (id - 14), m_block[id - 12]);
    // Runs after the items are added, so they still show defaults until ExchangeValues(false).
    LoadSettings();
}

// Fills the arrays through the member-pointer tables, then takes a copy of the stored property
// set. If there is no container or no stored set, only the window name is filled in, and the
// missing settings check returns before any of this.
void COptionsOrderEntryPage::LoadSettings() {
    if (!HasSettings()) return;
    for (size_t i = 0; i < m_flags.size(); ++i) m_flags[i] = m_ctx.settings->*kFlags[i];
    for (size_t i = 0; i < m_block.size(); ++i) m_block[i] = m_ctx.settings->*kBlock[i];
    m_check_order_limits = m_ctx.settings->OptionCheckOrderLimits;
    qc::CQorPropertiesContainerBase* container = qc::PropertiesContainer();
    if (const qc::CQorProperties* set = container ? container->Lookup(kSetName) : nullptr)
        m_set.CopyFrom(*set);
    else
        m_set.windowName = kSetName;
}

// Copies between the items and the members in the direction given by save. The settings and the
// stored property set are left alone until Apply.
void COptionsOrderEntryPage::ExchangeValues(bool save) {
    for (int32_t id = 1; id <= 10; ++id) {
        if (save)
            m_flags[id - 1] = GetBool(id);
        else
            SetBool(id, m_flags[id - 1]);
    }
    for (size_t i = 0; i < m_block.size(); ++i) {
        const int32_t id = kBlockItems[i];
        // These two positions exchange the key of the chosen entry; reading them as yes/no would
        // lose the third choice.
        const bool list = i == kFirstList || i == kSecondList;
        if (save)
            m_block[i] = list ? GetComboKey(id) : GetBool(id);
        else if (list)
            SetComboKey(id, m_block[i]);
        else
            SetBool(id, m_block[i]);
    }
    if (OptionsTerminal()) {
        if (save)
            m_check_order_limits = GetBool(kCheckOrderLimits);
        else
            SetBool(kCheckOrderLimits, m_check_order_limits);
    }
    if (save)
        m_set.font = GetFont(FontItem());
    else
        SetFont(FontItem(), m_set.font);
}

void COptionsOrderEntryPage::Apply() {
    // Only a page the dialog has made part of its window.
    if (!HasSettings() || parentWidget() == nullptr) return;
    CTradeAppSettings& s = *m_ctx.settings;
    CTerminalSettings& t = *m_ctx.terminal;
    // Paired with EndWaitCursor at the end. There is no return in between, and a new one would
    // leave the wait cursor on.
    if (m_ctx.frame) m_ctx.frame->BeginWaitCursor();
    // The indexes follow kFlags, not the order of these lines: 6 is the PageUpDownTab flag and 7
    // the UpDownTab flag. Flags 1 to 4 go through setters that take no value, hence the
    // comparisons; the others are stored directly.
    s.OptionOpenOrderBook = m_flags[0];
    if (m_flags[1] != s.OptionAddBestOffer) t.OnAddBestOffer();
    if (m_flags[2] != s.OptionAddZero) t.OnAddZero();
    if (m_flags[3] != s.OptionManyInput) t.OnManyInput();
    if (m_flags[4] != s.OptionDefPushBattonEnter) t.OnDefPushBattonEnter();
    s.OptionNeedComment = m_flags[8];
    s.OptionNeedPriceUSD = m_flags[9];
    s.OptionSpaceBarSellBuy = m_flags[5];
    s.OptionUpDownTab = m_flags[7];
    s.OptionPageUpDownTab = m_flags[6];
    for (size_t i = 0; i < m_block.size(); ++i) s.*kBlock[i] = m_block[i];
    if (OptionsTerminal()) s.OptionCheckOrderLimits = m_check_order_limits;
    // Without a container the font cannot be kept, but the settings above are already written.
    if (qc::CQorPropertiesContainerBase* container = qc::PropertiesContainer()) {
        qc::CQorProperties* stored = container->Lookup(kSetName);
        // A first set is added under the page's name. An existing one is overwritten in place only
        // if it differs, so an unchanged font leaves it untouched.
        if (stored == nullptr) {
            m_set.windowName = kSetName;
            container->Set(&m_set);
        } else if (!stored->IsEqual(m_set)) {
            stored->CopyFrom(m_set);
        }
    }
    if (m_ctx.frame) m_ctx.frame->EndWaitCursor();
}
