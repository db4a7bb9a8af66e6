// Virtual desks: named sets of windows in one main window, switched by tabs.
// CVirtDeskManager keeps the desks in tab order, the index of the current
// one and whether the tab strip sits in the top bar; the main frame derives
// from it, decides which windows belong to which desk and shows and hides
// them in OnDeskChanged.
//
// The tab strip and the name dialog are reached through IVirtDeskTabs (the
// windows set it when they make the strip): the manager keeps the strip's
// tabs in step with the desks. Without a strip the desk commands that ask
// for a name do nothing.
//
// Desk commands that cannot apply (a 33rd desk, removing the last desk,
// moving beyond an end, an index out of range) do nothing and say nothing.
// GUI thread only; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ext/ref_ptr.h"

// One window of a desk: the key of a dockable view of the main frame.
class CVirtDeskEntry {
  public:
    CVirtDeskEntry() = default;
    explicit CVirtDeskEntry(std::string key_) : key(std::move(key_)) {}
    virtual ~CVirtDeskEntry() = default;

    std::string key;
};

// One desk; copies share their entries.
struct CVirtDesk {
    std::string name;
    std::vector<ext::ref_ptr<CVirtDeskEntry>> entries;
    // Unique among the desks: 0 for a default desk, otherwise one more than
    // the largest number present when the desk was added.
    int32_t number = 0;
};

// What the manager asks of its tab strip and of the name dialog.
class IVirtDeskTabs {
  public:
    virtual void InsertTab(int32_t index, const std::string& text) = 0;
    virtual void DeleteTab(int32_t index) = 0;
    // At most 255 characters.
    virtual std::string GetTabText(int32_t index) = 0;
    virtual void SetTabText(int32_t index, const std::string& text) = 0;
    // Selects without telling the manager.
    virtual void SelectTab(int32_t index) = 0;
    // The name dialog with `name` proposed: true on OK, with the name entered.
    virtual bool AskDeskName(std::string& name) = 0;

  protected:
    ~IVirtDeskTabs() = default;
};

class CVirtDeskManager {
  public:
    static constexpr int32_t kMaxDesks = 32;
    static constexpr int32_t kPaneId = 6100;  // the status-bar pane of the strip
    static constexpr int32_t kTabId = 6101;   // the strip's control id

    // The names come in the ANSI code page: the default desk's (string 6160)
    // and the stem of a new desk's (string 6161).
    CVirtDeskManager(std::string defaultDeskName, std::string newDeskName);
    virtual ~CVirtDeskManager();
    CVirtDeskManager(const CVirtDeskManager&) = delete;
    CVirtDeskManager& operator=(const CVirtDeskManager&) = delete;

    // The current desk changed from `old_index` to `new_index` (equal when
    // only the tab was selected again). Nothing in the base.
    virtual void OnDeskChanged(int32_t old_index, int32_t new_index);

    // The desks read from the layout file; an empty list gives one default
    // desk (the default name, no entries, number 0).
    void SetDesks(const std::vector<CVirtDesk>& desks);
    std::vector<CVirtDesk>& GetDesks() { return m_desks; }
    // Throws ext::win32_exception for an index out of range.
    CVirtDesk& GetDesk(int32_t index);
    CVirtDesk& GetCurrentDesk() { return GetDesk(m_currentDesk); }
    int32_t GetDeskCount() const { return static_cast<int32_t>(m_desks.size()); }

    // Stores the index, selects its tab and calls OnDeskChanged(old, new).
    void SetCurrentDesk(int32_t index);
    int32_t GetCurrentDeskIndex() const { return m_currentDesk; }
    // The index read from the layout file, before the tabs exist.
    void SetCurrentDeskIndex(int32_t index) { m_currentDesk = index; }
    bool IsAlignedToTop() const { return m_alignedToTop; }
    void SetAlignedToTop(bool top) { m_alignedToTop = top; }
    const std::string& GetDefaultDeskName() const { return m_defaultDeskName; }

    // The strip (null: none); the manager never owns it.
    void SetTabs(IVirtDeskTabs* tabs) { m_tabs = tabs; }
    IVirtDeskTabs* GetTabs() const { return m_tabs; }
    // A default desk when there is none (before the tabs are made).
    void EnsureDesk();
    // One tab per desk into a new strip, and the current desk's selected.
    void FillTabs();

    // The desk commands.
    void AddDesk();
    void EditDeskName(int32_t index);
    // The desk to the left becomes current first (for the first desk, the
    // one to its right), so its windows show and the removed desk's hide.
    void RemoveDesk(int32_t index);
    void MoveDeskLeft(int32_t index);
    void MoveDeskRight(int32_t index);

  private:
    bool Valid(int32_t index) const { return index >= 0 && index < GetDeskCount(); }

    std::string m_defaultDeskName;
    std::string m_newDeskName;
    std::vector<CVirtDesk> m_desks;
    bool m_alignedToTop = false;
    int32_t m_currentDesk = 0;
    IVirtDeskTabs* m_tabs = nullptr;
};
