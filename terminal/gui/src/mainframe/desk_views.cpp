// The main frame's side of the virtual desks: the bookkeeping of view keys
// (base/desk_book.h) and the desks in the layout document.
#include "base/protocol.h"
#include "desk_frame.h"
#include "docking/core/desk_layout.h"
#include "main_frame.h"

void CMainFrame::SetPaneOnCurrentDesk(const std::string& key, bool add) {
    m_desk_book->SetPaneOnCurrentDesk(key, add);
}

void CMainFrame::RemovePaneFromDesks(const std::string& key) {
    m_desk_book->RemovePaneFromDesks(key);
}

void CMainFrame::MovePaneToDesk(const std::string& key, int32_t index) {
    m_desk_book->MovePaneToDesk(key, index);
}

void CMainFrame::OnViewActivated(const std::string& key) {
    m_desk_book->OnViewActivated(key);
}

void CMainFrame::OnDeskChanged(int32_t old_index, int32_t new_index) {
    m_desk_book->OnDeskChanged(old_index, new_index);
}

void CMainFrame::OpenDeskViews() {
    m_desk_book->OpenDeskViews();
}

void CMainFrame::LoadVirtDesks() {
    const Docking::CLayoutDocument* doc = Document();
    if (!doc) return;
    // Missing attributes go to the protocol without a box.
    Docking::LoadVirtDesks(*doc, *this, [](const std::string& line) { ProtocolMessageBox(line); });
}

void CMainFrame::SaveVirtDesks() {
    Docking::CLayoutDocument* doc = Document();
    if (!doc) return;
    std::function<bool(const std::string&)> known;
    if (m_ctx.instrument_id)
        known = [this](const std::string& code) { return m_ctx.instrument_id(code) != 0; };
    // A desk list that cannot be made is shown in the protocol's box.
    Docking::SaveVirtDesks(*doc, *this, known, {});
}
