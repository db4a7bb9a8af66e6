// What the desk bookkeeping asks of the main frame, passed on to the
// frame's open and close of views.
#pragma once

#include "base/desk_book.h"
#include "main_frame.h"

class CMainFrame::DeskFrame final : public IDeskFrame {
  public:
    explicit DeskFrame(CMainFrame& frame) : m_frame(frame) {}
    void OpenView(const std::string& key) override { m_frame.OpenView(key); }
    void CloseView(const std::string& key) override { m_frame.CloseView(key); }
    bool IsLayoutSaved() const override { return m_frame.IsLayoutSaved(); }
    void OnFirstStart() override { m_frame.OnFirstStart(); }
    void SetOpeningDeskViews(bool opening) override { m_frame.SetOpeningDeskViews(opening); }
    void RecalcLayout(bool notify) override { m_frame.RecalcLayout(notify); }

  private:
    CMainFrame& m_frame;
};
