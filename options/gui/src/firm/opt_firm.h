// The options terminal's form of the firm choice (firm/diler_choice.h) and
// of the refresh after a change of firm (firm/firm_views.h):
// - a failed choice says string 62464, the operator flag's question is
//   string 62481;
// - after the switch, message 1054 goes to this program's own order-entry
//   dialogs only (COrderEntryRegistry: a window of another program or one
//   that merely looks alike never receives it), then the traded option
//   contracts list and the option board take their captions again (the
//   list's names the new firm's code);
// - the refresh: the contracts document's list and board update, the money
//   window re-queries, the own orders are rebuilt for the firm, message
//   0x0A01 goes to the shown off-system orders and deals dialogs, then the
//   positions, every option instrument window, the trade document's
//   positions, the deals views and the last-deal strip refresh. There are
//   no repo deals views.
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DilerChoiceSources;
struct FirmChangeViews;
class COptCommonAppDocument;

namespace vireza {

inline constexpr uint32_t kOptFirmChoiceError = 62464;
inline constexpr uint32_t kOptSetOperatorFlag = 62481;
// What an order-entry dialog gets when the firm changed.
inline constexpr uint32_t kWmFirmChanged = 1054;

// The options windows the form reaches, looked up at each use.
struct OptFirmWindows {
    // The traded option contracts document (null: not made).
    std::function<COptCommonAppDocument*()> contracts;
    // The option instrument windows open.
    std::function<std::vector<QWidget*>()> instrument_windows;
};

// Changes the futures terminal's firm dialogs' `sources` and `views` into
// the options terminal's; the steps the two share are kept.
void UseOptFirmForm(DilerChoiceSources& sources, FirmChangeViews& views, OptFirmWindows windows);

// The contracts document's list and board take their captions again: the
// list with `own_code` (the firm's code of 7 characters).
void RefreshContractCaptions(COptCommonAppDocument& document, const std::string& own_code);

}  // namespace vireza
