// The options dialog's setters: each changes its value, then asks the frame
// for what the change needs.
#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/settings_io.h"

namespace {

constexpr uint32_t kToolBarId = 0xE800;
constexpr uint32_t kStatusBarId = 0xE801;

int32_t Flip(int32_t& value) {
    return value = value ? 0 : 1;
}

}  // namespace

void CTerminalSettings::OnBarCheck(uint32_t bar_id) {
    int32_t* field = bar_id == kToolBarId     ? &m_s.OptionToolBar
                     : bar_id == kStatusBarId ? &m_s.OptionStatusBar
                                              : nullptr;
    if (field == nullptr) return;
    const bool show = Flip(*field) != 0;
    if (m_frame) m_frame->ShowControlBar(bar_id, show);
}

void CTerminalSettings::OnViewCaption() {
    const bool show = Flip(m_s.OptionViewCaption) != 0;
    if (m_frame) m_frame->ShowCaption(show);
}

void CTerminalSettings::OnLastDeal() {
    const bool show = Flip(m_s.OptionLastDeal) != 0;
    if (m_frame) m_frame->ShowLastDeal(show);
}

void CTerminalSettings::OnMenuTime() {
    const bool show = Flip(m_s.OptionMenuTime) != 0;
    if (m_frame) m_frame->ShowMenuTime(show);
}

void CTerminalSettings::OnMenuNameDiler() {
    const bool show = Flip(m_s.OptionMenuNameDiler) != 0;
    if (m_frame) m_frame->ShowMenuNameDiler(show);
}

void CTerminalSettings::OnFullIsin() {
    g_bFullIsin = Flip(m_s.OptionFullIsin) == 1;
    if (m_frame == nullptr) return;
    // The names change everywhere; a window that fails keeps its old ones.
    try {
        m_frame->RefillInstrumentLists();
        m_frame->RefreshAllWindow();
        m_frame->RefreshAllPanes();
    } catch (...) {
    }
}

void CTerminalSettings::OnSynchronizeDeal() {
    Flip(m_s.OptionSynchronizeDeal);
}
void CTerminalSettings::OnOneIsinWindow() {
    Flip(m_s.OptionOneIsinWindow);
}
void CTerminalSettings::OnRedrawWindow() {
    Flip(m_s.OptionRedrawWindow);
}
void CTerminalSettings::OnBeepNewDeal() {
    Flip(m_s.OptionBeepNewDeal);
}
void CTerminalSettings::OnBeepAnyError() {
    Flip(m_s.OptionBeepAnyError);
}
void CTerminalSettings::OnConfirmInputSell() {
    Flip(m_s.OptionConfirmInputSell);
}
void CTerminalSettings::OnConfirmInputBuy() {
    Flip(m_s.OptionConfirmInputBuy);
}
void CTerminalSettings::OnConfirmInputSellPut() {
    Flip(m_s.OptionConfirmInputSellPut);
}
void CTerminalSettings::OnConfirmInputSellCall() {
    Flip(m_s.OptionConfirmInputSellCall);
}
void CTerminalSettings::OnConfirmInputBuyPut() {
    Flip(m_s.OptionConfirmInputBuyPut);
}
void CTerminalSettings::OnConfirmInputBuyCall() {
    Flip(m_s.OptionConfirmInputBuyCall);
}
void CTerminalSettings::OnConfirmUpdate() {
    Flip(m_s.OptionConfirmUpdate);
}
void CTerminalSettings::OnConfirmDelete() {
    Flip(m_s.OptionConfirmDelete);
}
void CTerminalSettings::OnAddBestOffer() {
    Flip(m_s.OptionAddBestOffer);
}
void CTerminalSettings::OnAddZero() {
    Flip(m_s.OptionAddZero);
}
void CTerminalSettings::OnConfirmAddBestOffer() {
    Flip(m_s.OptionConfirmAddBestOffer);
}
void CTerminalSettings::OnConfirmAddZero() {
    Flip(m_s.OptionConfirmAddZero);
}
void CTerminalSettings::OnConfirmYesCancel() {
    Flip(m_s.OptionConfirmYesCancel);
}
void CTerminalSettings::OnManyInput() {
    Flip(m_s.OptionManyInput);
}
void CTerminalSettings::OnDefPushBattonEnter() {
    Flip(m_s.OptionDefPushBattonEnter);
}
void CTerminalSettings::OnSaveWindowsOnExit() {
    Flip(m_s.OptionSaveWindowsOnExit);
}
void CTerminalSettings::OnWarningAutoCheckUpdate() {
    Flip(m_s.OptionWarningAutoCheckUpdate);
}
void CTerminalSettings::OnWarningSetOperatorFlag() {
    Flip(m_s.OptionWarningSetOperatorFlag);
}
void CTerminalSettings::OnCheckUpdatesOnFtp() {
    Flip(m_s.CheckUpdatesOnFtp);
}

void CTerminalSettings::OnNeedAlignColumns() {
    if (Flip(m_s.OptionNeedAlignColumns) == 0 || m_frame == nullptr) return;
    try {
        m_frame->UpdateTradedContractsViews();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnNeedAlignColumns(). CException");
    }
}

void CTerminalSettings::OnMoneyCopeck() {
    Flip(m_s.OptionMoneyCopeck);
    if (m_frame == nullptr) return;
    try {
        m_frame->RefreshMoneyView();
        m_frame->RefreshInstrumentWindows();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnMoneyCopeck(). CException");
    }
}

void CTerminalSettings::SetDockingType(int32_t type) {
    if (type == m_s.DockingType) return;
    m_s.DockingType = m_frame != nullptr ? m_frame->SetFrameDockingType(type, true)
                                         : AcceptedDockingType(type, m_s.DockingType);
}

void CTerminalSettings::OnEnableRezerv(bool recreate) {
    Flip(m_s.OptionEnableRezerv);
    ReCreateAllActiveAuction(recreate, false);
}

void CTerminalSettings::OnEnableButton(bool recreate) {
    Flip(m_s.OptionEnableButton);
    ReCreateAllActiveAuction(recreate, false);
}

void CTerminalSettings::OnEnableClaim(bool recreate) {
    Flip(m_s.OptionEnableClaim);
    m_s.order_part = m_s.OptionIsinOrderSellBuy != 0 || m_s.OptionEnableClaim != 0;
    ReCreateAllActiveAuction(recreate, false);
}

void CTerminalSettings::ReCreateAllActiveAuction(bool recreate, bool reopen) {
    if (!recreate || m_frame == nullptr) return;
    m_frame->BeginWaitCursor();
    try {
        if (reopen) m_frame->ReInitAggrStream();
        for (IInstrumentWindow* window : m_frame->InstrumentWindows()) {
            window->ReCreate();
            m_frame->HideInactiveViews(window->GetViewKey());
        }
    } catch (...) {
        ProtocolMessageBox("CMainFrame::ReCreateAllActiveAuction(). CException");
    }
    m_frame->EndWaitCursor();
}

void CTerminalSettings::SetToolTips(int32_t value) {
    if (value == m_s.OptionToolTip) return;
    m_s.OptionToolTip = value;
    if (m_frame == nullptr) return;
    m_frame->SetDocumentToolTips(value != 0);
    m_frame->EnableHeaderToolTips(value != 0);
}
