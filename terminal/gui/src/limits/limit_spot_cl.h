// CLimitClVCBDlg, dialog 7020 ("Спот лимиты клиентов"): the current
// brokerage firm's clients' sell limits per underlying asset, from the
// extra reference data. Combo 431 filters by asset (" По всем Контрактам":
// none), combo 500 by client (" Все свои коды": none) and combo 7023 orders
// the unfiltered list (by client then asset, or by asset then client). The
// filters choose one of five views, each read by position from one of the
// store's per-firm indexes:
//   by client   all clients, no asset, order 0: the firm's groups by the
//               client code's 5th character, walked in key order;
//   by asset    all clients, no asset, order 1: the firm's groups by asset;
//   one client  one client, no asset: that client's records;
//   one asset   all clients, an asset: that asset's records;
//   one record  one client and an asset: the record, when it exists.
// "Добавить / Изменить" opens CLimitClVCBSetDlg (dialog 7080) for the
// focused row; "Удалить" deletes its limit at once.
//
// The window is made on the main frame's first command 358 and afterwards
// only hidden and shown; it is refreshed by the extra reference data's
// 0x0A01 through the poster, by its combos, and also when it is shown, so
// the row count is never that of data seen before a hide or a firm change.
// The list keeps no rows: its cells are read from the store under its
// reader, never held across a transaction or a modal dialog. GUI thread
// only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/core/list_owner.h"
#include "limits/limit_set_parts.h"
#include "limits/limit_spot_sources.h"
#include "mainframe/frame_commands.h"

class COwnCodesAllDataSource;
class COwnCodesDataSource;
class CQtUiPoster;
namespace QorControls {
class CListViewCtrl;
class CQorButton;
class CQorComboBox;
class CQorComboBoxDataBind;
class CQorEdit;
}  // namespace QorControls
namespace limits {
class CLimitListView;
}  // namespace limits

class CLimitClVCBDlg final : public QDialog,
                             public QorControls::IListOwnerData,
                             public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 7020;
    enum : int { kOrder = 7023, kAdd = 7021, kDelete = 7022, kExit = 2 };
    enum class View { ByClient, ByAsset, OneClient, OneAsset, OneRecord };
    static constexpr uint32_t kWmUpdateQuery = 0x0A01;

    explicit CLimitClVCBDlg(SpotLimitSources sources, QWidget* parent = nullptr);
    ~CLimitClVCBDlg() override;

    bool OnInitDialog();
    void GetAdditionalProperties() override;
    // The asset of combo 431 (empty for the leading entry).
    std::string GetAssetFilter() const;
    // The 3-character client of combo 500 (empty for all clients).
    std::string GetClientFilter() const;
    bool IsAllClients() const;
    View CurrentView() const;
    int OnUpdateQuery();
    void OnUpdate();
    void OnDeleteOrder();
    void reject() override;

    int ItemCount() const override { return m_rows; }
    std::string CellText(int row, int column) const override;
    // The type-ahead row for `typed` in the current view; -1 for none.
    int FindItem(const std::string& typed) const;

    QorControls::CQorComboBox* AssetCombo() const { return m_asset; }
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    QorControls::CQorComboBox* OrderCombo() const { return m_order; }
    QorControls::CQorButton* Button(int id) const { return m_parts.FindButton(id); }
    QorControls::CListViewCtrl* List() const;
    const SpotLimitSources& Sources() const { return m_sources; }

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void accept() override;

  private:
    // The focused row's client and asset codes; false without a focused row.
    bool FocusedCodes(int* row, std::string* client, std::string* asset) const;

    SpotLimitSources m_sources;
    std::unique_ptr<ISpotLimitSender> m_own_sender;
    std::unique_ptr<COwnCodesAllDataSource> m_client_source;
    CLimitSetParts m_parts;
    QorControls::CQorComboBox* m_asset = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorComboBox* m_order = nullptr;
    limits::CLimitListView* m_list = nullptr;
    QPointer<CQtUiPoster> m_poster;
    bool m_init = false;
    int m_rows = 0;
};

// CLimitClVCBSetDlg, dialog 7080: one client's sell limit on one
// underlying asset of the current firm. Set stays disabled until the
// client combo holds a known client.
class CLimitClVCBSetDlg final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 7080;
    enum : int { kCurrent = 7082, kUsed = 7083, kNew = 7084, kSet = 7086, kExit = 2 };

    CLimitClVCBSetDlg(CLimitClVCBDlg* parent, const std::string& client, const std::string& asset);
    ~CLimitClVCBSetDlg() override;

    int DoModal();
    void FillAllFields();
    void OnSelchangeAsset();
    void OnSelchangeClient();
    void OnBnClickedLimitCvsSet();
    void reject() override;

    QorControls::CQorComboBox* AssetCombo() const { return m_asset_combo; }
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client_combo; }
    QorControls::CQorEdit* Edit(int id) const { return m_parts.Edit(id); }
    QorControls::CQorButton* Button(int id) const { return m_parts.FindButton(id); }
    const std::string& Client() const { return m_client; }
    const std::string& Asset() const { return m_asset; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    CLimitClVCBDlg* m_owner;
    std::string m_client;
    std::string m_asset;
    std::unique_ptr<ISpotLimitSender> m_own_sender;
    std::unique_ptr<COwnCodesDataSource> m_client_source;
    CLimitSetParts m_parts;
    QorControls::CQorComboBox* m_asset_combo = nullptr;
    QorControls::CQorComboBoxDataBind* m_client_combo = nullptr;
};
