// The client filter and the client list of the current firm (g_szFirmCode).
//
// CChangeInvestorView, dialog 230 "Clients list filter" (command 322): two
// owner-data lists, "Show" (7750, the firm's visible clients) and "Hide"
// (7751, its hidden ones), copied from the reference-data store when it
// opens. The dialog keeps each list's selection as one flag a row (the Qt
// selection is written to them); "Hide >>", "<< Show", a double click and
// Enter move the flagged rows of a list into the other at their places in
// client_code order, none of them selected there. Apply replaces the
// store's hidden list and rebuilds its visible one (every client combo
// shows it at its next fill) and tells a shown client limit dialog; Exit
// drops what was not applied.
//
// CInvestorChange, dialog 228 "Clients list" (command 405): every client of
// the firm, hidden ones included, in client_code order, read-only.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/stores/fut_info_store.h"
#include "mainframe/frame_commands.h"

class QListWidget;
class QPushButton;
namespace QorControls {
class CListViewCtrl;
}

// The store both dialogs read (the application sets it once).
void SetInvestorDialogsStore(CZvFutInfoDataStream* store);

class CChangeInvestorView : public QDialog, public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 230;
    static constexpr int kVisibleList = 7750, kHiddenList = 7751;
    static constexpr uint32_t kWmRefresh = 0x0A01;
    enum class Direction { hide, show };

    explicit CChangeInvestorView(QWidget* parent = nullptr);
    ~CChangeInvestorView() override;

    void GetAdditionalProperties() override;
    void MoveSelected(Direction direction);
    void OnHideSelected() { MoveSelected(Direction::hide); }
    void OnShowSelected() { MoveSelected(Direction::show); }
    void OnApply();
    // Enter: the active list's selection moves; the dialog stays.
    void OnOK();
    void reject() override;

    QorControls::CListViewCtrl* VisibleList() const { return m_lists[0]; }
    QorControls::CListViewCtrl* HiddenList() const { return m_lists[1]; }
    int ActiveList() const { return m_active; }
    // The working lists' client codes and flags (0 visible, 1 hidden).
    std::vector<std::string> Codes(int list) const;
    const std::vector<int32_t>& Flags(int list) const { return m_flags[list]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    class Rows;
    void OnSetFocus(int list);
    // The Qt selection of a list written to its flags, and back.
    void SelectionToFlags(int list);
    void FlagsToSelection(int list);

    std::vector<futinfo::client_ref> m_work[2];
    std::vector<int32_t> m_flags[2];
    std::unique_ptr<Rows> m_rows[2];
    QorControls::CListViewCtrl* m_lists[2] = {};
    QPushButton* m_show = nullptr;
    QPushButton* m_hide = nullptr;
    int m_active = kVisibleList;
    bool m_syncing = false;
};

class CInvestorChange : public QDialog, public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 228;

    explicit CInvestorChange(QWidget* parent = nullptr);
    void GetAdditionalProperties() override;
    QListWidget* List() const { return m_list; }
    void accept() override;
    void reject() override;

  private:
    QListWidget* m_list = nullptr;
};
