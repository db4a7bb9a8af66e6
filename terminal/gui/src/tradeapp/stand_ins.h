// What the application object works with until the main frame, the trading
// day dialog and the other documents have their own windows: a main frame
// with the operations the start and the exit call, the session choice with
// its AutoEnter rule, and documents that detach from their streams.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <string>

#include "ext/ref_ptr.h"

class QListWidget;
class CZvFutInfoDataStream;

class CMainFrame : public QMainWindow {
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

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    bool m_last_deal = false;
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
    void FillSessionList();
    QListWidget* List() const { return m_list; }

  public slots:
    void accept() override;

  private:
    ext::ref_ptr<CZvFutInfoDataStream> m_store;
    bool m_auto_enter;
    bool m_chosen_at_once = false;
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
    int TemplateId() const { return m_template_id; }
    const std::string& Kind() const { return m_kind; }
    bool Detached() const { return m_detached; }

  private:
    int m_template_id;
    std::string m_kind;
    bool m_detached = false;
};
