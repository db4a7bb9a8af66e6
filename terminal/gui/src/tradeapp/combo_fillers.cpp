/*
 * Refills the combo boxes that choose a firm, an instrument, a contract or an asset. Each filler
 * clears its combo, reads the store under the store's lock, adds rows whose item data holds the
 * key behind the shown text, and leaves the choice of the row to SelectOr0. A null store is
 * allowed and leaves at most the optional first item. Passes decides by sign bits which
 * instruments count, and PadToWidth lines up the two columns of the asset list.
 */
#include "gui/combo_fillers.h"

#include <QComboBox>
#include <QFontMetrics>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/scoped_lock.h"
#include "gui/app_listeners.h"

namespace {

namespace t = ext::schemes::fut_info;
using namespace combo_flags;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString FirstText(const std::string& given, uint32_t caption) {
    return Text(given.empty() ? LoadResString(caption) : given);
}

// Whether an instrument's signs pass the filter flags.
bool Passes(uint32_t signs, uint32_t flags) {
    // The bit that marks the current period depends on g_bSessionSwitch: 0x01 while it is set,
    // 0x40 otherwise. Signs of 0x40 therefore pass only while the switch is off, and 0x41 passes
    // either way.
    if ((flags & kCurrentPeriod) && !(signs & (g_bSessionSwitch.load() ? 0x01u : 0x40u)))
        return false;
    // The "no" and "only" flags of one bit exclude each other: given together they reject every
    // instrument.
    if ((flags & kNoMultileg) && (signs & 0x100)) return false;
    if ((flags & kOnlyMultileg) && !(signs & 0x100)) return false;
    if ((flags & kNoBit04) && (signs & 0x04)) return false;
    if ((flags & kOnlyBit04) && !(signs & 0x04)) return false;
    if ((flags & kOnlyBit20) && !(signs & 0x20)) return false;
    if ((flags & kOnlyBit10) && !(signs & 0x10)) return false;
    return true;
}

// A negative index means that no row matched; the first row is taken then, or -1 (no selection)
// when the combo is empty.
void SelectOr0(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

}  // namespace

// Appends blanks until the text is at least `width` pixels wide, so it may overshoot by part of a
// blank: with a text of 13, a blank of 4 and a width of 20 it goes 13, 17, 21 and stops after two
// blanks.
QString PadToWidth(const QString& text, int width, const QFontMetrics& metrics, int chars) {
    QString padded = text;
    // With a font whose blank has no width the loop below could not make progress, so the text is
    // filled up to `chars` characters instead; a `chars` of 0 leaves it as it is.
    if (metrics.horizontalAdvance(QLatin1Char(' ')) <= 0) {
        if (padded.size() < chars) padded += QString(chars - padded.size(), QLatin1Char(' '));
        return padded;
    }
    // Kerning may keep a blank from widening the text: the bound ends it.
    for (int i = 0; i < 4096 && metrics.horizontalAdvance(padded) < width; ++i)
        padded += QLatin1Char(' ');
    return padded;
}

void FillFirmCombo(QComboBox* combo, CZvFutInfoDataStream* store, const std::string& firm) {
    combo->clear();
    int selected = -1;
    if (store) {
        ext::scoped_lock lock(store->GetLock());
        for (const auto& [code, row] : store->FirmMap()) {
            // Only the first four characters of the map's key are shown, stored as item data and
            // compared with `firm`; a shorter key is used whole.
            const std::string four = code.substr(0, 4);
            combo->addItem(Text(four + " " + ext::ReadField(row->data(), t::diler::name)),
                           Text(four));
            // Several keys may share their first four characters; the first of them is selected.
            if (selected < 0 && four == firm) selected = combo->count() - 1;
        }
    }
    SelectOr0(combo, selected);
}

void FillIsinCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, uint32_t flags,
                   int32_t selected, const std::string& first_text, const std::string& contract) {
    combo->clear();
    int index = -1;
    if (flags & kFirstItem) {
        combo->addItem(FirstText(first_text, 1431), -1);
        // -1 is the item data of the first item, so asking for -1 selects it. The index set here
        // also keeps the loop below from replacing it.
        if (selected == -1) index = 0;
    }
    if (store) {
        // Read once, so that all rows of one filling use the same form of the code.
        const bool full = g_bFullIsin.load();
        // Texts and ids are copied out under the lock, so the sorting and the combo's own work
        // happen after it is released.
        std::vector<std::pair<std::string, int32_t>> shown;
        {
            ext::scoped_lock lock(store->GetLock());
            for (const auto& record : store->GetInstruments()) {
                if (!Passes(record->signs, flags)) continue;
                if (!contract.empty() && record->code_vcb != contract) continue;
                shown.emplace_back(full ? record->isin : record->short_isin, record->isin_id);
            }
        }
        // Rows with equal codes keep the store's order.
        std::stable_sort(shown.begin(), shown.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [code, id] : shown) {
            combo->addItem(Text(code), id);
            if (index < 0 && id == selected) index = combo->count() - 1;
        }
    }
    SelectOr0(combo, index);
}

void FillContractCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, uint32_t flags,
                       const std::string& selected, const std::string& first_text) {
    combo->clear();
    if (flags & kFirstItem) combo->addItem(FirstText(first_text, 1430), QString());
    // The set drops the repeats, as many instruments can share one contract, and gives the rows in
    // sorted order.
    std::set<std::string> contracts;
    if (store) {
        ext::scoped_lock lock(store->GetLock());
        // Only the two flags of bit 0x04 reach the filter here; period and multi-leg flags in
        // `flags` have no effect on the contract list.
        for (const auto& record : store->GetInstruments())
            if (Passes(record->signs, flags & (kNoBit04 | kOnlyBit04)))
                contracts.insert(record->code_vcb);
    }
    int index = -1;
    for (const std::string& code : contracts) {
        combo->addItem(Text(code), Text(code));
        if (code == selected) index = combo->count() - 1;
    }
    SelectOr0(combo, index);
}

void FillVcbCombo(QComboBox* combo, CZvFutInfoDataStream* store, uint32_t flags,
                  const std::string& selected, const std::string& first_text) {
    combo->clear();
    if (flags & kFirstItem) combo->addItem(FirstText(first_text, 1430), QString());
    std::vector<std::pair<QString, QString>> assets;  // code, name
    if (store) {
        ext::scoped_lock lock(store->GetLock());
        for (const auto& row : store->Contracts())
            assets.emplace_back(Text(ext::ReadField(row->data(), t::fut_vcb::code_vcb)),
                                Text(ext::ReadField(row->data(), t::fut_vcb::name)));
    }
    // The widths must come from the combo's own font, otherwise the padded codes would not line
    // up.
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (const auto& asset : assets)
        widest = std::max(widest, metrics.horizontalAdvance(asset.first));
    int index = -1;
    for (const auto& [code, name] : assets) {
        // The item data is the code without padding, so a reader of the combo must take the data
        // and not the text. No blanks are added by count here, because `chars` is 0.
        combo->addItem(PadToWidth(code, widest, metrics, 0) + QLatin1Char(' ') + name, code);
        // When a code occurs twice, the last of its rows is selected.
        if (code.toStdString() == selected) index = combo->count() - 1;
    }
    SelectOr0(combo, index);
}
