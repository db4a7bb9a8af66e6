// CComboSelections: the application's remembered choices, kept in the
// window-layout document under ComboBoxes/InvComboBoxes: per brokerage firm
// the text last chosen in each keyed combo, per window key an instrument
// (isin_id) and a sort order, and the clients the user hid of each firm
// (those live in the reference-data store and are only carried to and from
// the document here).
//
// Keys compare byte-wise. Reading an absent entry creates it (empty text or
// 0), so a key only read is saved too. Save writes, in this order: every
// "HiddenInvestor" (firm by firm, codes in order), every "BrokerageFirm"
// with its "Selection" children, every "SelectedIsin", every
// "SelectedSortOrder". Control characters of a text are written as blanks.
//
// Restore keeps every hidden code that the store does not know as a
// placeholder client (the code alone) at its place, so the client stays
// hidden when it comes back; codes longer than a client code are dropped.
//
// GUI thread only; the store's lock is taken through its reader while the
// hidden lists are read or set.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/stores/fut_info_store.h"
#include "ext/ref_ptr.h"

namespace tinyxml2 {
class XMLElement;
}

class CComboSelections {
  public:
    // `store` is referenced: the owner may set it after construction.
    explicit CComboSelections(const ext::ref_ptr<CZvFutInfoDataStream>& store);
    virtual ~CComboSelections();

    void SetSelection(const std::string& key, const std::string& firm, const std::string& text);
    std::string GetSelection(const std::string& key, const std::string& firm);
    void SetSelectedIsin(const std::string& key, int32_t isin_id);
    int32_t GetSelectedIsin(const std::string& key);
    void SetSelectedSortOrder(const std::string& key, int32_t index);
    int32_t GetSelectedSortOrder(const std::string& key);

    // Writes the choices into `inv_combo_boxes` (the "InvComboBoxes" element,
    // emptied first); nothing when it is null. A failure is written to the
    // protocol.
    void Save(tinyxml2::XMLElement* inv_combo_boxes);
    // Reads them from `combo_boxes` (the "ComboBoxes" element): true when it
    // has an "InvComboBoxes" child and it was read. The firm selections are
    // replaced, the instruments and sort orders added to.
    bool Restore(const tinyxml2::XMLElement* combo_boxes);

    using FirmSelections = std::map<std::string, std::map<std::string, std::string>>;
    const FirmSelections& Selections() const { return m_selections; }
    const std::map<std::string, int32_t>& SelectedIsins() const { return m_isins; }
    const std::map<std::string, int32_t>& SelectedSortOrders() const { return m_sort_orders; }

  private:
    void RestoreHiddenInvestors(const tinyxml2::XMLElement* inv);

    const ext::ref_ptr<CZvFutInfoDataStream>& m_store;
    FirmSelections m_selections;
    std::map<std::string, int32_t> m_isins;
    std::map<std::string, int32_t> m_sort_orders;
};
