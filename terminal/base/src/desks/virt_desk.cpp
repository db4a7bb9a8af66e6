/*
 * Keeps an ordered list of desks and the index of the current one, with an optional tab control
 * that mirrors the list. The same index addresses a desk and its tab, so each insertion, removal
 * or swap is made in both. Switching goes through SetCurrentDesk, which stores the index, selects
 * the tab and then calls OnDeskChanged; only removing the first desk also sets the index directly.
 */
#include "base/virt_desk.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "ext/errors.h"

namespace {

CVirtDesk DefaultDesk(const std::string& name) {
    CVirtDesk desk;
    desk.name = name;
    return desk;
}

}  // namespace

CVirtDeskManager::CVirtDeskManager(std::string defaultDeskName, std::string newDeskName)
    : m_defaultDeskName(std::move(defaultDeskName)), m_newDeskName(std::move(newDeskName)) {}

CVirtDeskManager::~CVirtDeskManager() = default;

void CVirtDeskManager::OnDeskChanged(int32_t, int32_t) {}

void CVirtDeskManager::SetDesks(const std::vector<CVirtDesk>& desks) {
    // An empty list is replaced by one default desk, so there is at least one desk afterwards. The
    // current index and the tabs are not touched.
    if (desks.empty())
        m_desks.assign(1, DefaultDesk(m_defaultDeskName));
    else
        m_desks = desks;
}

CVirtDesk& CVirtDeskManager::GetDesk(int32_t index) {
    if (!Valid(index)) {
        // The thread's last error; a call that left none gives "invalid
        // argument", never a failure reading as success.
        const int error = errno != 0 ? errno : EINVAL;
        throw ext::win32_exception(std::error_code(error, std::generic_category()));
    }
    return m_desks[static_cast<size_t>(index)];
}

void CVirtDeskManager::SetCurrentDesk(int32_t index) {
    const int32_t old_index = m_currentDesk;
    // Stored first, so code run by the tab selection or by OnDeskChanged already sees the new
    // desk. The index itself is stored unchecked; only the tab selection requires it to be valid.
    m_currentDesk = index;
    if (m_tabs && Valid(index)) m_tabs->SelectTab(index);
    OnDeskChanged(old_index, index);
}

void CVirtDeskManager::EnsureDesk() {
    if (m_desks.empty()) m_desks.push_back(DefaultDesk(m_defaultDeskName));
}

void CVirtDeskManager::FillTabs() {
    if (!m_tabs) return;
    for (int32_t i = 0; i < GetDeskCount(); ++i) m_tabs->InsertTab(i, m_desks[i].name);
    SetCurrentDesk(m_currentDesk);
}

void CVirtDeskManager::AddDesk() {
    if (GetDeskCount() >= kMaxDesks || !m_tabs) return;
    // "%s %d": the stem and the number of desks.
    std::string name = m_newDeskName + " " + std::to_string(GetDeskCount());
    if (!m_tabs->AskDeskName(name)) return;
    CVirtDesk desk;
    desk.name = std::move(name);
    int32_t largest = 0;
    for (const CVirtDesk& d : m_desks) largest = std::max(largest, d.number);
    // One above the largest number in use, not the count: desks numbered 1 and 4 give 5, so no
    // existing number is repeated after removals.
    desk.number = largest + 1;
    m_desks.push_back(std::move(desk));
    const int32_t index = GetDeskCount() - 1;
    // The tab must exist before SetCurrentDesk selects it.
    m_tabs->InsertTab(index, m_desks.back().name);
    SetCurrentDesk(index);
}

void CVirtDeskManager::EditDeskName(int32_t index) {
    if (!Valid(index) || !m_tabs) return;
    std::string name = m_tabs->GetTabText(index);
    if (!m_tabs->AskDeskName(name)) return;
    m_desks[index].name = name;
    m_tabs->SetTabText(index, name);
}

void CVirtDeskManager::RemoveDesk(int32_t index) {
    if (GetDeskCount() < 2 || !Valid(index)) return;
    if (index > 0) {
        // The switch comes before the erase, while both indexes still name their desks. The left
        // neighbour keeps its index when the desk after it goes.
        SetCurrentDesk(index - 1);
        m_desks.erase(m_desks.begin() + index);
        if (m_tabs) m_tabs->DeleteTab(index);
        return;
    }
    // The first desk: the one to its right shows its windows and becomes
    // the first.
    SetCurrentDesk(1);
    m_desks.erase(m_desks.begin());
    // The desk shown is the same one, moved from index 1 to 0 by the erase, so the index is
    // corrected without reporting another desk change.
    m_currentDesk = 0;
    if (m_tabs) {
        m_tabs->DeleteTab(0);
        m_tabs->SelectTab(0);
    }
}

void CVirtDeskManager::MoveDeskLeft(int32_t index) {
    if (index <= 0 || !Valid(index)) return;
    std::swap(m_desks[index], m_desks[index - 1]);
    if (m_tabs) {
        // The tabs stay in place and only exchange their texts, following the swapped desks.
        m_tabs->SetTabText(index, m_desks[index].name);
        m_tabs->SetTabText(index - 1, m_desks[index - 1].name);
    }
    SetCurrentDesk(index - 1);
}

void CVirtDeskManager::MoveDeskRight(int32_t index) {
    if (!Valid(index) || index + 1 >= GetDeskCount()) return;
    std::swap(m_desks[index], m_desks[index + 1]);
    if (m_tabs) {
        m_tabs->SetTabText(index, m_desks[index].name);
        m_tabs->SetTabText(index + 1, m_desks[index + 1].name);
    }
    SetCurrentDesk(index + 1);
}
