// What the application object works with until the trading day dialog and
// the other documents have their own windows: the session choice with its
// AutoEnter rule, and documents that detach from their streams.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/virt_desk.h"
#include "mainframe/main_frame.h"
#include "ext/ref_ptr.h"

class QListWidget;
class CZvFutInfoDataStream;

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

// What the main frame asks of the documents until they make their own
// views and panes: whether each exists; the views it makes are not kept by
// them, and a pane opens only when its document gave its opener.
class CAppFrameDocuments final : public IFrameDocuments {
  public:
    bool HasDocument(FrameDocument document) override {
        const auto it = exists.find(document);
        return it != exists.end() && it->second && it->second();
    }
    void AddView(FrameDocument, QWidget*) override {}
    void NewPane(FramePane pane) override {
        const auto it = panes.find(pane);
        if (it != panes.end() && it->second) it->second();
    }

    std::map<FrameDocument, std::function<bool()>> exists;
    // The panes whose documents open them.
    std::map<FramePane, std::function<void()>> panes;
};
