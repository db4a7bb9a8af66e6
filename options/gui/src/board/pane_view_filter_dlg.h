// CPaneViewFilterDlg, dialog 215 "Фильтр доски опционов": which options the
// option board shows. The options of the session are a three-level check
// tree (series, strikes, options) in the in-house tree: with no filter every
// listed option is checked; otherwise the filter's options come first, in
// its order and with its states, then the other listed options unchecked.
// "Применить" writes, for every listed option in the store's order, whether
// it, its strike and its series are checked, and the show-new byte;
// "Сбросить" empties the filter and leaves the byte; "Отменить" changes
// nothing. Both the first two end the dialog accepted. The store's lock is
// held while the tree is filled and while the filter is written. GUI thread
// only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/stores/opt_sess_contents_store.h"
#include "vireza/pane_view_filter.h"

namespace QorControls {
class CQorButton;
class CQorTreeCtrl;
class CQorTreeItem;
}  // namespace QorControls

// What the dialog reads of the options session-contents store: under its
// lock, the listed options in order and the options by isin_id.
class IListedOptionsSource {
  public:
    using Reader =
        std::function<void(const optstore::record_list& listed, const optstore::id_map& ids)>;
    virtual ~IListedOptionsSource() = default;
    virtual void Read(const Reader& read) = 0;
};

// The store's own: CZvDSLockReader around the read; empty lists without a
// store.
class CStoreListedOptions : public IListedOptionsSource {
  public:
    explicit CStoreListedOptions(ext::ref_ptr<CZvOptSessContentsDataStream> store)
        : m_store(std::move(store)) {}
    void Read(const Reader& read) override;

  private:
    ext::ref_ptr<CZvOptSessContentsDataStream> m_store;
};

// Without Q_OBJECT: its connections are lambdas and member functions.
class CPaneViewFilterDlg : public QDialog {
  public:
    static constexpr int IDD = 215;
    static constexpr int kShowNew = 7720, kReset = 7712, kTree = 1234;

    CPaneViewFilterDlg(PaneViewFilter* filter, uint8_t* show_new, IListedOptionsSource* source,
                       QWidget* parent = nullptr);
    ~CPaneViewFilterDlg() override;

    QorControls::CQorTreeCtrl* Tree() const { return m_tree; }
    QorControls::CQorButton* ShowNewBox() const { return m_show_new_box; }
    QorControls::CQorButton* ResetButton() const { return m_reset; }
    QorControls::CQorButton* OkButton() const { return m_ok; }
    QorControls::CQorButton* CancelButton() const { return m_cancel; }
    // The items of a series, a strike of a series, an option; null for none.
    QorControls::CQorTreeItem* SeriesItem(int32_t series) const;
    QorControls::CQorTreeItem* StrikeItem(int32_t series, double strike) const;
    QorControls::CQorTreeItem* OptionItem(int32_t isin_id) const;

    void accept() override;  // OnOK

  private:
    void Populate();
    void AddOption(const OptSessContentsRecord& option, bool checked);
    void OnReset();

    PaneViewFilter* m_filter;
    uint8_t* m_show_new;
    IListedOptionsSource* m_source;
    QorControls::CQorTreeCtrl* m_tree = nullptr;
    QorControls::CQorButton* m_show_new_box = nullptr;
    QorControls::CQorButton* m_reset = nullptr;
    QorControls::CQorButton* m_ok = nullptr;
    QorControls::CQorButton* m_cancel = nullptr;
    std::map<int32_t, QorControls::CQorTreeItem*> m_series;
    std::map<int32_t, std::map<double, QorControls::CQorTreeItem*>> m_strikes;
    std::map<int32_t, QorControls::CQorTreeItem*> m_options;
};
