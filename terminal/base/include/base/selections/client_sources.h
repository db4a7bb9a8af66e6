// The item sources of the data-bound client combos. Each client is shown as
// the last three characters of its code, a blank and its name. The client
// sources read the firm's visible clients of the reference-data store at
// every call, under the store's lock, and cache nothing: a change of firm or
// of the hidden clients shows at the next call. Without a store (or a firm
// with no visible list) a firm has no clients.
//
//   COwnCodesAllDataSource   " All own codes" (string 1432) when the firm has
//                            two clients or more, then the clients
//   COwnCodesDataSource      the clients; item data: the client's status
//   CDealCodesDataSource     " All deals" (1433), " All own codes" when two
//                            or more, then the clients
//   CFirmCodesAllDataSource  as the first, for the firm a referenced string
//                            names at each call, with its own caption
//   CStringListDataSource    fixed texts, then a referenced list of texts
//                            (an empty text shown as the replacement text)
//   CLockedStringListDataSource  the same, each call under a given lock
//
// The store and the strings are referenced, not copied: the owner keeps
// them alive as long as the source. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stores/fut_info_store.h"
#include "controls/core/combo_data_source.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"
#include "zvsys/lock.h"

using FutInfoStoreRef = ext::ref_ptr<CZvFutInfoDataStream>;

// A client row as its combo item: code's last three characters, a blank,
// the name (program text).
std::string ClientItemText(const futinfo::row<futinfo::t::investr>& client);

// What the client sources share: the store and the firm's visible clients.
class CClientListSource : public QorControls::CComboDataSource {
  protected:
    explicit CClientListSource(const FutInfoStoreRef& store) : m_store(store) {}
    // The store's reader, held across one call's several look-ups (its lock
    // is re-entrant); null without a store.
    std::unique_ptr<ext::CZvDSLockReader<CZvFutInfoDataStream>> Hold() const;
    // The firm's visible clients: count, and client i's text and status.
    int ClientCount(const std::string& firm) const;
    std::string ClientText(const std::string& firm, int index) const;
    int32_t ClientStatus(const std::string& firm, int index) const;

  private:
    const FutInfoStoreRef& m_store;
};

class COwnCodesAllDataSource : public CClientListSource {
  public:
    explicit COwnCodesAllDataSource(const FutInfoStoreRef& store) : CClientListSource(store) {}
    int GetCount() const override;
    std::string GetText(int index) const override;

  protected:
    // The firm and the all-item of a call.
    virtual std::string Firm() const;
    virtual std::string Caption() const;
};

class COwnCodesDataSource : public CClientListSource {
  public:
    explicit COwnCodesDataSource(const FutInfoStoreRef& store) : CClientListSource(store) {}
    int GetCount() const override;
    std::string GetText(int index) const override;
    // The client's status; 0 for any other index.
    int GetItemData(int index) const;
};

class CDealCodesDataSource : public CClientListSource {
  public:
    explicit CDealCodesDataSource(const FutInfoStoreRef& store) : CClientListSource(store) {}
    int GetCount() const override;
    std::string GetText(int index) const override;
};

class CFirmCodesAllDataSource : public COwnCodesAllDataSource {
  public:
    // `firm` is read at each call; `caption` is copied.
    CFirmCodesAllDataSource(const FutInfoStoreRef& store, const std::string& firm,
                            std::string caption)
        : COwnCodesAllDataSource(store), m_firm(firm), m_caption(std::move(caption)) {}

  protected:
    std::string Firm() const override { return m_firm; }
    std::string Caption() const override { return m_caption; }

  private:
    const std::string& m_firm;
    std::string m_caption;
};

class CStringListDataSource : public QorControls::CComboDataSource {
  public:
    explicit CStringListDataSource(const std::vector<std::string>& list) : m_list(list) {}
    int GetCount() const override;
    std::string GetText(int index) const override;
    void AddFixedItem(std::string text) { m_fixed.push_back(std::move(text)); }
    void SetEmptyText(std::string text) { m_empty_text = std::move(text); }

  private:
    const std::vector<std::string>& m_list;
    std::vector<std::string> m_fixed;
    std::string m_empty_text;
};

class CLockedStringListDataSource : public CStringListDataSource {
  public:
    CLockedStringListDataSource(const std::vector<std::string>& list, CZvLock& lock)
        : CStringListDataSource(list), m_lock(lock) {}
    int GetCount() const override;
    std::string GetText(int index) const override;

  private:
    CZvLock& m_lock;
};
