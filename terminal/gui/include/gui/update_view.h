// CUpdateView: the update window. It shows the self-update's files (name,
// date, size, percent), a message, a progress bar and one button whose
// caption and action follow the update state: Check, Download, Abort,
// Install. The document (CUpdateDocument) reaches it only through
// CUpdateViewSink, which queues each call to the GUI thread; calls that
// arrive before the view has finished its initial update are dropped, and
// the initial update ends with RefreshState, which shows the document's
// state of that moment, so nothing waits or polls.
//
// CMDIUpdateWnd is the frame the view lives in (a dock widget of the main
// frame until the docking panes take it over). GUI thread only.
#pragma once

#include <QDockWidget>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>

#include "base/column_layout.h"
#include "base/update_document.h"
#include "docking/dock_view.h"

class QLabel;
class QMainWindow;
namespace tinyxml2 {
class XMLElement;
}
namespace QorControls {
class CListViewCtrl;
class CQorButton;
class CQorProgressCtrl;
}  // namespace QorControls

class CUpdateView : public Docking::CMenuDockView {
    Q_OBJECT

  public:
    // Control ids, the context menu and its commands.
    static constexpr int IDC_FILE_LIST = 823;
    static constexpr int IDC_BUTTON = 3060;
    static constexpr int IDC_MESSAGE = 3061;
    static constexpr int IDC_PROGRESS = 3062;
    static constexpr int IDR_CONTEXT_MENU = 1490;
    static constexpr int ID_SETTINGS = 1491;
    static constexpr int ID_HORZ_GRID = 1492;
    static constexpr int ID_VERT_GRID = 1493;
    static constexpr int ID_ROW_ZEBRA = 1494;
    static constexpr int ID_COLUMN_ZEBRA = 1495;
    static constexpr int ID_COLUMNS = 1496;
    static constexpr int IDS_STATUS = 276;
    static constexpr int kColumns = 4;

    // `auto_fit`: the main frame's column auto-fit option.
    explicit CUpdateView(std::shared_ptr<CUpdateDocument> document, bool auto_fit = false,
                         QWidget* parent = nullptr);
    ~CUpdateView() override;

    const char* ClassName() const override { return "CUpdateView"; }
    static const char* GetViewKey() { return "UpdateViewKey"; }

    // Creates the controls, lays them out, applies the properties and shows
    // the document's state.
    void OnInitialUpdate();
    bool Initialised() const { return m_initialised; }

    // What the document tells the window (through CUpdateViewSink).
    void RefreshState();
    void OnUpdateAvailable();
    void OnNoUpdate();
    void OnDownloadStarted();
    void OnFileProgress();
    void OnDownloadAborted();
    void OnDownloadCompleted();
    void OnInstalled();
    void OnError();

    // The message, one line per line feed; the layout follows its height.
    void SetMessage(const QString& text);
    // A command of the context menu, or the button (3060).
    void OnCommand(int id);
    // The context menu at `global` (modal while it is open), made by
    // FillContextMenu: its items with their command ids as data.
    void ShowContextMenu(const QPoint& global);
    void FillContextMenu(class QMenu& menu) const;

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    // The rectangle of a floating view: from the main frame's working area
    // (screen coordinates).
    void GetInitialRect(Docking::Rect& rect) const override;
    static QRect InitialRectIn(const QRect& working);
    bool ReadColumns(const tinyxml2::XMLElement* node);
    void WriteColumns(tinyxml2::XMLElement* node);

    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorButton* Button() const { return m_button; }
    QLabel* Message() const { return m_message; }
    QorControls::CQorProgressCtrl* Progress() const { return m_progress; }
    CColumnLayout& Layout() { return m_layout; }
    int TextHeight() const;
    int MessageHeight() const { return m_message_height; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void ActivateView(bool activate, Docking::CDockView* activated,
                      Docking::CDockView* deactivated) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void RecalcLayout();
    void FillFileList();
    void SetButton(int caption_id, bool enabled);
    // The run tests' view of the window (see update_view.cpp).
    void ShowToTests(int caption_id);
    void ShowStatusText();
    void OnScrollAction(class QScrollBar* bar, int action);

    std::shared_ptr<CUpdateDocument> m_document;
    bool m_auto_fit;
    QorControls::CQorButton* m_button = nullptr;
    QorControls::CQorProgressCtrl* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QorControls::CListViewCtrl* m_list = nullptr;
    int m_message_height = 0;
    bool m_initialised = false;
    CColumnLayout m_layout;
};

// The one update view while it exists.
extern CUpdateView* g_pUpdateView;

// The document's calls, queued to the GUI thread for g_pUpdateView once it
// has finished its initial update. Made on the GUI thread.
class CUpdateViewSink : public QObject, public IUpdateViewSink {
    Q_OBJECT

  public:
    explicit CUpdateViewSink(QObject* parent = nullptr) : QObject(parent) {}
    void RefreshState() override;
    void OnUpdateAvailable() override;
    void OnNoUpdate() override;
    void OnDownloadStarted() override;
    void OnFileProgress() override;
    void OnDownloadAborted() override;
    void OnDownloadCompleted() override;
    void OnInstalled() override;
    void OnError() override;
    void ApplyProperties() override;

  private:
    void Queue(void (CUpdateView::*call)());
};

// The update view's frame: its window class is its object name.
class CMDIUpdateWnd : public QDockWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 180;
    explicit CMDIUpdateWnd(QWidget* parent = nullptr);
    ~CMDIUpdateWnd() override;
    // 250 x 180 at (screen width - 250, at least 0; half the screen height).
    static QRect InitialGeometry(const QSize& screen);
};
extern CMDIUpdateWnd* g_pUpdateWnd;

// Opens the update window docked in `frame`, or brings forward the one that
// exists: the frame's OpenUpdateView.
CUpdateView* OpenUpdateViewIn(QMainWindow* frame, std::shared_ptr<CUpdateDocument> document,
                              bool auto_fit);
