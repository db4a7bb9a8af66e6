// CLimitBFVCBDlg, dialog 7090 ("Спот лимиты БФ"): a brokerage firm's spot
// limits. The firm chosen in combo 433 (the current firm when the window is
// shown) has a buy limit and its autocorrection in its money record, two
// order-entry prohibitions (by the firm, by the chief trader) as bits 0x1
// and 0x2 of its "<firm>000" firm record, and a sell limit per underlying
// asset in the extra reference data, listed below in asset order.
// "Установить" sends the changed prohibitions and then the buy limit;
// "Добавить / Изменить" opens CLimitBFVCBSetDlg (dialog 7091) for the
// focused asset; "Удалить" deletes its sell limit at once.
//
// The window is made on the main frame's first command 359 and afterwards
// only hidden and shown; while it exists the refresh (0x0A01) of the money
// document and of the extra reference data reaches it through the poster.
// The list keeps no rows: its cells are read from the store's per-firm
// list under the store's reader. The money document's lock and the two
// stores' readers are taken one at a time, never nested, and none is held
// across a transaction or a modal dialog. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "base/trade/ui_post.h"
#include "controls/core/list_owner.h"
#include "limits/limit_set_parts.h"
#include "limits/limit_spot_sources.h"
#include "mainframe/frame_commands.h"

class CMoneyDoc;
class CQtUiPoster;
namespace QorControls {
class CListViewCtrl;
class CQorButton;
class CQorComboBox;
class CQorEdit;
}  // namespace QorControls
namespace limits {
class CLimitListView;
class BusyCursor;
}  // namespace limits

class CLimitBFVCBDlg final : public QDialog,
                             public QorControls::IListOwnerData,
                             public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 7090;
    enum : int {
        kCurrent = 7150,
        kUsed = 7151,
        kNew = 7152,
        kAuto = 7153,
        kFirmBox = 7154,
        kChiefBox = 7155,
        kSet = 7024,
        kAdd = 7021,
        kDelete = 7022,
        kExit = 2
    };
    static constexpr uint32_t kWmUpdateQuery = 0x0A01;

    explicit CLimitBFVCBDlg(SpotLimitSources sources, QWidget* parent = nullptr);
    ~CLimitBFVCBDlg() override;

    bool OnInitDialog();
    void GetAdditionalProperties() override;
    // The whole window read again, as when it is shown.
    void OnShowWindow();
    // The firm of combo 433 (its first 4 characters), else the current firm.
    std::string GetSelectedFirm() const;
    void FillFirmFields();
    int OnUpdateQuery();
    void OnSelchangeFirm();
    void OnSetLimit();
    void OnUpdate();
    void OnDeleteOrder();
    void reject() override;

    int ItemCount() const override { return m_rows; }
    std::string CellText(int row, int column) const override;
    // The first row whose asset code is not less than `typed`; -1 for none.
    int FindItem(const std::string& typed) const;

    QorControls::CQorComboBox* FirmCombo() const { return m_firm; }
    QorControls::CQorComboBox* AutoCombo() const { return m_auto; }
    QorControls::CQorEdit* Edit(int id) const { return m_parts.Edit(id); }
    QorControls::CQorButton* Button(int id) const { return m_parts.FindButton(id); }
    QorControls::CListViewCtrl* List() const;
    const SpotLimitSources& Sources() const { return m_sources; }
    // The remembered states of the two prohibitions.
    bool Remembered(int box) const { return box == kFirmBox ? m_firm_state : m_chief_state; }

  protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void accept() override;

  private:
    CMoneyDoc* Money() const;
    ISpotLimitSender& Sender();
    void ShowStatus(uint32_t id) const;
    void Protocol(const char* text) const;
    // The focused row's asset code; false without a focused row.
    bool FocusedAsset(int* row, std::string* asset) const;
    // Sends one prohibition change of `box` when it differs from its
    // remembered state; a refused one puts the box back.
    void SendProhibition(int box, int32_t who, int64_t mask, limits::BusyCursor& cursor);

    SpotLimitSources m_sources;
    std::unique_ptr<ISpotLimitSender> m_own_sender;
    CLimitSetParts m_parts;
    QorControls::CQorComboBox* m_firm = nullptr;
    QorControls::CQorComboBox* m_auto = nullptr;
    limits::CLimitListView* m_list = nullptr;
    QPointer<CQtUiPoster> m_poster;
    bool m_firm_state = false;
    bool m_chief_state = false;
    bool m_init = false;
    int m_rows = 0;
};

// CLimitBFVCBSetDlg, dialog 7091: the sell limit of one underlying asset of
// the list window's firm. Combo 431 holds the day's underlying assets of
// the spot instruments; the edits show the chosen asset's sell limit.
class CLimitBFVCBSetDlg final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 7091;
    enum : int { kCurrent = 7150, kUsed = 7151, kNew = 7152, kSet = 7024, kExit = 2 };

    CLimitBFVCBSetDlg(CLimitBFVCBDlg* parent, const std::string& asset);
    ~CLimitBFVCBSetDlg() override;

    int DoModal();
    void FillAllFields();
    void OnSelchangeAsset();
    void OnBnClickedLimitCvsSet();
    void reject() override;

    QorControls::CQorComboBox* AssetCombo() const { return m_asset_combo; }
    QorControls::CQorEdit* Edit(int id) const { return m_parts.Edit(id); }
    QorControls::CQorButton* Button(int id) const { return m_parts.FindButton(id); }
    const std::string& Asset() const { return m_asset; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    CLimitBFVCBDlg* m_owner;
    std::string m_asset;
    std::unique_ptr<ISpotLimitSender> m_own_sender;
    CLimitSetParts m_parts;
    QorControls::CQorComboBox* m_asset_combo = nullptr;
};
