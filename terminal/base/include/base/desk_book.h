// CDeskBook: which view keys stand on which virtual desk, kept in step with
// the windows of the main frame as they open, activate, close and move,
// and the swap of windows when another desk becomes current.
//
// What it keeps (over the desk manager's lists):
// - a view key stands on at most one desk;
// - the current desk's list holds the keys of the windows open now, in the
//   order they were opened or last activated (the last activated last);
// - the other desks' lists hold the keys to open when that desk becomes
//   current.
//
// The frame is reached through IDeskFrame. Its CloseView runs the frame's
// close of a view, which ends in SetPaneOnCurrentDesk(key, false); its
// OpenView ends in SetPaneOnCurrentDesk(key, true). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class CVirtDeskManager;

// What the desk bookkeeping asks of the main frame.
class IDeskFrame {
  public:
    // Opens (or brings forward) the window of a key.
    virtual void OpenView(const std::string& key) = 0;
    // Closes the tab of a key (nothing when it is not open).
    virtual void CloseView(const std::string& key) = 0;
    // Whether the layout file held a saved layout.
    virtual bool IsLayoutSaved() const = 0;
    // Opens the default windows of a first start.
    virtual void OnFirstStart() = 0;
    // Set while a desk's windows open at start-up (the layout skips its
    // refit steps meanwhile).
    virtual void SetOpeningDeskViews(bool opening) = 0;
    // Lays the frame out again.
    virtual void RecalcLayout(bool notify) = 0;

  protected:
    ~IDeskFrame() = default;
};

class CDeskBook {
  public:
    CDeskBook(CVirtDeskManager& desks, IDeskFrame& frame) : m_desks(desks), m_frame(frame) {}

    // add: the key goes to the end of the current desk's list (dropped from
    // every other desk first) unless it is listed there already. Otherwise
    // the first entry with the key leaves the current desk's list.
    void SetPaneOnCurrentDesk(const std::string& key, bool add);
    // The key leaves every desk: on the current desk by closing its tab,
    // elsewhere by erasing the entry.
    void RemovePaneFromDesks(const std::string& key);
    // The key moves to desk `index`: opened now when that is the current
    // desk, otherwise opened when it becomes current.
    void MovePaneToDesk(const std::string& key, int32_t index);
    // An activated window's key moves to the end of the current desk's list.
    void OnViewActivated(const std::string& key);
    // The old desk's windows close and the new desk's open, each in list
    // order over a copy of the list; nothing when the two are equal.
    void OnDeskChanged(int32_t old_index, int32_t new_index);
    // At start-up: the current desk's windows (or, without a saved layout,
    // the first start's), then one layout.
    void OpenDeskViews();

  private:
    CVirtDeskManager& m_desks;
    IDeskFrame& m_frame;
};
