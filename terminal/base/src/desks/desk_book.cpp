#include "base/desk_book.h"

#include <algorithm>
#include <vector>

#include "base/virt_desk.h"

namespace {

using Entries = std::vector<ext::ref_ptr<CVirtDeskEntry>>;

Entries::iterator FindKey(Entries& entries, const std::string& key) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& e) { return e && e->key == key; });
}

bool HasKey(Entries& entries, const std::string& key) {
    return FindKey(entries, key) != entries.end();
}

std::vector<std::string> KeysOf(const CVirtDesk& desk) {
    std::vector<std::string> keys;
    keys.reserve(desk.entries.size());
    for (const auto& e : desk.entries)
        if (e) keys.push_back(e->key);
    return keys;
}

bool Valid(const CVirtDeskManager& desks, int32_t index) {
    return index >= 0 && index < desks.GetDeskCount();
}

}  // namespace

void CDeskBook::SetPaneOnCurrentDesk(const std::string& key, bool add) {
    const int32_t current = m_desks.GetCurrentDeskIndex();
    if (!Valid(m_desks, current)) return;
    if (add) {
        if (HasKey(m_desks.GetDesk(current).entries, key)) return;
        // Not on the current desk: this only drops it from the others.
        RemovePaneFromDesks(key);
        // The desk list may have been changed by what a close ran.
        if (Valid(m_desks, current)) {
            Entries& entries = m_desks.GetDesk(current).entries;
            if (!HasKey(entries, key))
                entries.push_back(ext::ref_ptr<CVirtDeskEntry>(new CVirtDeskEntry(key)));
        }
        return;
    }
    Entries& entries = m_desks.GetDesk(current).entries;
    if (const auto it = FindKey(entries, key); it != entries.end()) entries.erase(it);
}

void CDeskBook::RemovePaneFromDesks(const std::string& key) {
    const int32_t current = m_desks.GetCurrentDeskIndex();
    bool close = false;
    for (int32_t i = 0; i < m_desks.GetDeskCount(); ++i) {
        Entries& entries = m_desks.GetDesk(i).entries;
        const auto it = FindKey(entries, key);
        if (it == entries.end()) continue;
        if (i == current)
            close = true;  // the close erases it
        else
            entries.erase(it);
    }
    // Closed last: what the close runs may touch the lists.
    if (close) m_frame.CloseView(key);
}

void CDeskBook::MovePaneToDesk(const std::string& key, int32_t index) {
    if (!Valid(m_desks, index)) return;
    RemovePaneFromDesks(key);
    const int32_t current = m_desks.GetCurrentDeskIndex();
    if (index == current) {
        m_frame.OpenView(key);
        return;
    }
    // A window that refused to close stays where it is, so the key stays on
    // one desk.
    if (Valid(m_desks, current) && HasKey(m_desks.GetDesk(current).entries, key)) return;
    Entries& entries = m_desks.GetDesk(index).entries;
    if (!HasKey(entries, key))
        entries.push_back(ext::ref_ptr<CVirtDeskEntry>(new CVirtDeskEntry(key)));
}

void CDeskBook::OnViewActivated(const std::string& key) {
    const int32_t current = m_desks.GetCurrentDeskIndex();
    if (!Valid(m_desks, current)) return;
    Entries& entries = m_desks.GetDesk(current).entries;
    const auto it = FindKey(entries, key);
    if (it == entries.end()) return;
    std::rotate(it, it + 1, entries.end());
}

void CDeskBook::OnDeskChanged(int32_t old_index, int32_t new_index) {
    if (old_index == new_index) return;
    // Copies: the closes and opens run the bookkeeping above.
    if (Valid(m_desks, old_index))
        for (const std::string& key : KeysOf(m_desks.GetDesk(old_index))) m_frame.CloseView(key);
    if (Valid(m_desks, new_index))
        for (const std::string& key : KeysOf(m_desks.GetDesk(new_index))) m_frame.OpenView(key);
}

void CDeskBook::OpenDeskViews() {
    {
        // The flag goes on every path, before the one layout at the end.
        m_frame.SetOpeningDeskViews(true);
        struct Cleared {
            IDeskFrame& frame;
            ~Cleared() { frame.SetOpeningDeskViews(false); }
        } cleared{m_frame};
        if (m_frame.IsLayoutSaved()) {
            const int32_t current = m_desks.GetCurrentDeskIndex();
            if (Valid(m_desks, current))
                for (const std::string& key : KeysOf(m_desks.GetDesk(current)))
                    m_frame.OpenView(key);
        } else {
            m_frame.OnFirstStart();
        }
    }
    m_frame.RecalcLayout(false);
}
