// The combo-box fillers the dialogs and views share: firms, instruments,
// contracts and underlying assets. Each empties the combo first, adds its
// items (the text shown, and the item's key as item data), selects the item
// whose key equals the selection, and item 0 when none does. The stores are
// read under their own locks. GUI thread.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;
class QFontMetrics;
class QString;
class CZvFutInfoDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

// Filter flags of the instrument and contract fillers.
namespace combo_flags {
inline constexpr uint32_t kFirstItem = 0x01;       // a first item (all / none)
inline constexpr uint32_t kOnlyMultileg = 0x02;    // keeps only signs 0x100
inline constexpr uint32_t kNoMultileg = 0x04;      // drops signs 0x100
inline constexpr uint32_t kNoBit04 = 0x10;         // drops signs 0x04
inline constexpr uint32_t kOnlyBit04 = 0x20;       // drops those without 0x04
inline constexpr uint32_t kOnlyBit20 = 0x40;       // drops those without 0x20
inline constexpr uint32_t kOnlyBit10 = 0x80;       // drops those without 0x10
inline constexpr uint32_t kCurrentPeriod = 0x100;  // 0x01 in the evening/morning, else 0x40
}  // namespace combo_flags

// One item per brokerage firm in code order: the 4-character code, a blank
// and the name; item data the code.
void FillFirmCombo(QComboBox* combo, CZvFutInfoDataStream* store, const std::string& firm);

// With kFirstItem a first item (the text, or caption 1431 when it is empty)
// with item data -1; then the instruments in the order of the shown code
// (the isin with OptionFullIsin on, else the short code), item data
// isin_id, less those the flags or a non-empty contract filter drop.
void FillIsinCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, uint32_t flags,
                   int32_t selected, const std::string& first_text = {},
                   const std::string& contract = {});

// With kFirstItem a first item (the text, or caption 1430) with empty item
// data; then the distinct contract codes of the instruments that pass flags
// 0x10 and 0x20, sorted.
void FillContractCombo(QComboBox* combo, ext::CZvFutSessContentsDataStream* store, uint32_t flags,
                       const std::string& selected, const std::string& first_text = {});

// With kFirstItem a first item (the text, or caption 1430); then every
// underlying asset: its code padded with blanks until it is drawn (in the
// combo's font) as wide as the widest code, a blank and the name; item data
// the code.
void FillVcbCombo(QComboBox* combo, CZvFutInfoDataStream* store, uint32_t flags,
                  const std::string& selected, const std::string& first_text = {});

// `text` followed by blanks until it is drawn at least `width` pixels wide
// in the metrics' font; in a font whose blank has no width, until it is
// `chars` characters long.
QString PadToWidth(const QString& text, int width, const QFontMetrics& metrics, int chars);
