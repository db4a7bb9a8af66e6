// CProhibitionsDlg, dialog 265 "Prohibitions": the trading prohibitions the
// exchange holds for the user's firms and their clients, as the
// reference-data store keeps them (its filtered list, in its current
// order). The owner-data list 426 shows client, group, base asset, futures
// contract, the order prohibition and the expiration prohibitions of each
// row; a timer refreshes it every refresh period, so rows that arrive
// meanwhile show at the next tick.
//
// The combos narrow the list through the store's filter (which outlives
// the dialog): firm 8365 (its change turns the four others off), client
// 500, group 8362, base asset 8363 and futures 8364, the last three fed
// from the store's value lists under its lock; sort 8366 chooses one of the
// store's two orders, the first applied at opening. "Add / Edit" (and a
// double click) opens the setting dialog with the focused row's values, or
// with the combos' when no row has the focus; "Delete" sends the focused
// row's deletion by its group (nothing for a group other than futures and
// options, nor without a focused row); the row goes when the exchange's
// deletion arrives. Exit or Escape close it; the keys that arrive within
// 100 ms are dropped.
//
// Locks: every read of the filtered list takes the store's lock; the
// instruments store's lock is taken inside it (never the other way round).
// GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "base/selections/client_sources.h"
#include "controls/core/list_owner.h"
#include "mainframe/frame_commands.h"
#include "prohibitions/prohibition_sources.h"
#include "zvsys/lock.h"

class QKeyEvent;
class QLabel;
namespace QorControls {
class CListViewCtrl;
class CQorButton;
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls

// The text of a prohibition's cell in column 0..5 (below the store's lock:
// the instruments' lock is taken for column 3).
std::string ProhibitionCellText(const futinfo::row<futinfo::t::prohibition>& row, int column,
                                ext::CZvFutSessContentsDataStream* instruments);
std::string ProhibitionCellText(const futinfo::row<futinfo::t::prohibition>& row, int column,
                                IProhibitionInstruments& instruments);

class CProhibitionsDlg : public QDialog,
                         public QorControls::IListOwnerData,
                         public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 265;
    static constexpr int kList = 426, kGroup = 8362, kAsset = 8363, kFutures = 8364, kFirm = 8365,
                         kClient = 500, kSort = 8366, kAddEdit = 8360, kDelete = 8361, kExit = 2,
                         kSortLabel = 1001;
    static constexpr int kColumns = 6;
    static constexpr uint32_t kRefreshTimer = 0xABCD1016;

    // Over the application's sources.
    explicit CProhibitionsDlg(QWidget* parent = nullptr);
    CProhibitionsDlg(ProhibitionSources sources, QWidget* parent = nullptr);
    ~CProhibitionsDlg() override;

    int DoModal() { return exec(); }

    // IListOwnerData: the filtered list's size and cell texts.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    // The row count from the store, the columns sized when asked, a repaint.
    void Refresh();
    // The handlers (a user's choice calls them).
    void OnGroupChanged();
    void OnAssetChanged();
    void OnFuturesChanged();
    void OnFirmChanged();
    void OnClientChanged();
    void OnSortChanged();
    void OnAddEdit();
    void OnDelete();
    // The timer's tick: kRefreshTimer refreshes; other ids do nothing.
    void OnTimer(uint32_t id);
    void GetAdditionalProperties() override;
    void reject() override;

    QorControls::CListViewCtrl* List() const { return m_list; }

  protected:
    // Enter presses the default button "Add / Edit".
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void OnInitDialog();
    // The focused row's holder (under the store's lock), null when no row
    // has the focus or it lies beyond the filtered list.
    futinfo::prohibition_ref FocusedRow() const;
    std::string FullCode(int32_t isin_id) const;
    // What the setting dialog and the deletion take from a row: the firm
    // and client codes, the base asset, the full instrument code (empty
    // for all futures or an unknown id), the group and the prohibition.
    struct RowValues {
        std::string firm, client, asset, instrument;
        int64_t group = 0;
        int32_t type = -1;
    };
    RowValues ValuesOf(const futinfo::row<futinfo::t::prohibition>& row) const;
    CZvFutInfoDataStream* Store() const { return m_sources.fut_info.get(); }

    ProhibitionSources m_sources;
    std::shared_ptr<IProhibitionInstruments> m_lookup;
    // Stands for the store's lists and lock without a store.
    CZvLock m_no_lock;
    std::vector<std::string> m_no_list;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorComboBox* m_group = nullptr;
    std::unique_ptr<CLockedStringListDataSource> m_asset_source;
    QorControls::CQorComboBoxDataBind* m_asset = nullptr;
    std::unique_ptr<CLockedStringListDataSource> m_futures_source;
    QorControls::CQorComboBoxDataBind* m_futures = nullptr;
    QorControls::CQorComboBox* m_firm = nullptr;
    std::unique_ptr<CLockedStringListDataSource> m_client_source;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorComboBox* m_sort = nullptr;
    QorControls::CQorButton* m_add_edit = nullptr;
    QorControls::CQorButton* m_delete = nullptr;
    QorControls::CQorButton* m_exit = nullptr;
    QLabel* m_sort_label = nullptr;
    QTimer m_timer;
};
