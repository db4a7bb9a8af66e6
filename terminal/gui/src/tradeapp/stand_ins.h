// What the application object works with until the main frame, the trading
// day dialog and the other documents have their own windows: a main frame
// with the operations the start and the exit call, the session choice with
// its AutoEnter rule, and documents that detach from their streams.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <map>
#include <string>
#include <vector>

#include "base/virt_desk.h"
#include "ext/ref_ptr.h"

class QListWidget;
class CZvFutInfoDataStream;

// The frame's docking is a plain map of views by key here: a view handed
// over with AddView is the frame's child, and closing it destroys it. Its
// open-view and arrange operations only note that they were asked.
class CMainFrame : public QMainWindow, public CVirtDeskManager {
    Q_OBJECT

  public:
    static constexpr int IDR_MAINFRAME = 100;
    CMainFrame();
    ~CMainFrame() override;
    // Makes the frame of resource 100: its object name is its window class.
    bool LoadFrame(int resource_id);
    // The last-deal strip's flag and command, the docked windows' restore.
    void ToggleLastDeal() { m_last_deal = !m_last_deal; }
    void OnLastDeal() {}
    void RestoreDockedWindows() {}
    bool LastDeal() const { return m_last_deal; }
    // Opens the update window, or brings forward the one that is open.
    void OpenUpdateView();

    // The free client area for new views (message 1047), in client
    // co-ordinates: the client rectangle less the status bar.
    QRect GetFreeClientRect() const;
    // Pane 0 of the status bar.
    void SetStatusText(const std::string& text);
    std::string StatusText() const { return m_status_text; }

    // Docked views by key.
    void AddView(const std::string& key, QWidget* view, const std::string& caption);
    void ActivateView(const std::string& key);
    void CloseView(const std::string& key);
    QWidget* FindView(const std::string& key) const;
    // The key on the current desk (dropped from the others first), or off
    // every desk.
    void SetPaneOnCurrentDesk(const std::string& key, bool add = true);
    int32_t CurrentDeskNumber() { return GetCurrentDesk().number; }

    // The open-view and arrange operations: what was asked, in order.
    void OpenDealsView() { Asked("OpenDealsView"); }
    void OpenOwnDealsView() { Asked("OpenOwnDealsView"); }
    void OpenRepoDealsView() { Asked("OpenRepoDealsView"); }
    void OpenOwnRepoDealsView() { Asked("OpenOwnRepoDealsView"); }
    void OpenMoneyView() { Asked("OpenMoneyView"); }
    void OpenFutCommonView() { Asked("OpenFutCommonView"); }
    void OpenMarketMakerView() { Asked("OpenMarketMakerView"); }
    void OpenIndicesView() { Asked("OpenIndicesView"); }
    void CascadePanes() { Asked("CascadePanes"); }
    void TileHorizontally() { Asked("TileHorizontally"); }
    void TileVertically() { Asked("TileVertically"); }
    const std::vector<std::string>& AskedOperations() const { return m_asked; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void Asked(const char* what) { m_asked.emplace_back(what); }

    bool m_last_deal = false;
    std::string m_status_text;
    std::map<std::string, QPointer<QWidget>> m_views;
    std::vector<std::string> m_asked;
};

// Dialog 272: today's sessions of the reference data; OK chooses the
// focused one (g_nFutSessId, g_nOptSessId). With AutoEnter and exactly one
// open session it chooses that one by itself when it opens.
class CSessionDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 272;
    CSessionDlg(ext::ref_ptr<CZvFutInfoDataStream> store, bool auto_enter,
                QWidget* parent = nullptr);
    // Runs the dialog: 1 chosen, 0 cancelled.
    int DoModal();
    // Whether the user chose another session than the one preselected.
    bool ChosenByHand() const { return m_chosen_by_hand; }
    void FillSessionList();
    QListWidget* List() const { return m_list; }

  public slots:
    void accept() override;

  protected:
    // Message 2561: a session row changed; the list is made again.
    bool event(QEvent* e) override;

  private:
    ext::ref_ptr<CZvFutInfoDataStream> m_store;
    bool m_auto_enter;
    bool m_chosen_at_once = false;
    bool m_chosen_by_hand = false;
    int m_preselected = -1;
    int m_highest = 0;
    QListWidget* m_list;
};

// A document of the application: its template's id and its kind; it
// detaches from its streams before it is deleted.
class CAppDocument {
  public:
    CAppDocument(int template_id, std::string kind)
        : m_template_id(template_id), m_kind(std::move(kind)) {}
    virtual ~CAppDocument() = default;
    virtual bool OnNewDocument() { return true; }
    virtual void DetachStreams() { m_detached = true; }
    // Its views update (the traded-contracts list shows another period).
    void UpdateAllViews() { ++m_updates; }
    int Updates() const { return m_updates; }
    int TemplateId() const { return m_template_id; }
    const std::string& Kind() const { return m_kind; }
    bool Detached() const { return m_detached; }

  private:
    int m_template_id;
    std::string m_kind;
    bool m_detached = false;
    int m_updates = 0;
};
