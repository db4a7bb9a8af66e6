/*
 * Shows the progress of a self-update in a dockable window with a file list, a message, a progress
 * bar and one button. RefreshState turns the document's state into captions, texts and
 * percentages; OnCommand goes the other way and turns a click into a request that depends on that
 * same state. The widgets are made in OnInitialUpdate and not in the constructor, so methods that
 * may run earlier check for them first. RecalcLayout places everything from the window's size, the
 * font height and the height of the current message. Column widths, order and visibility live in
 * m_layout, which is what gets loaded and saved.
 */
#include "gui/update_view.h"
#include "base/terminal_names.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "base/trade/grid_columns.h"
#include "controls/core/qor_properties.h"
#include "controls/core/sys_colors.h"
#include "controls/flat_header_ctrl.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_progress_ctrl.h"
#include "controls/sys_color.h"

namespace qc = QorControls;

CUpdateView* g_pUpdateView = nullptr;

namespace {

// The file list's columns: file, date, size, percent.
ListColumnDef g_update_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 3031, 0, nullptr, 3036},
    {nullptr, qc::LVCFMT_RIGHT, 3032, 0, nullptr, 3037},
    {nullptr, qc::LVCFMT_RIGHT, 3033, 0, nullptr, 3039},
    {nullptr, qc::LVCFMT_RIGHT, 3035, 0, nullptr, 3040},
    {nullptr, 0, 0, 0, nullptr, 0},
};

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// A string-table message as the window shows it: line feeds make the lines,
// carriage returns are dropped.
QString MessageText(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return QString::fromStdString(out);
}

// The date of a file time as stored (UTC), "dd.mm.yyyy".
QString DateText(int64_t time_ns) {
    // Nanoseconds are cut to whole seconds: 86'400'000'000'000 gives 86400, shown as "02.01.1970".
    const std::time_t seconds = static_cast<std::time_t>(time_ns / 1'000'000'000);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%4d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return text;
}

// Windows scroll codes of the slider actions, and back.
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_TOP = 6,
              SB_BOTTOM = 7;

// The program's run tests watch this window from outside: with
// ZEZIZE_TEST_UPDATE_WINDOW set, its opening and each caption and enabling
// of its button (with the update state of that moment) is a line on
// standard error, and the button is clicked, as a user would, the first
// time it shows each caption the variable lists by string id ("3042,3044":
// download, then install).
struct TestWatch {
    bool on = false;
    std::set<int> click;  // captions' string ids
};

// The variable is read once, on the first call, and the result is kept for the life of the
// process.
const TestWatch& Watch() {
    static const TestWatch watch = [] {
        TestWatch w;
        const char* value = std::getenv("ZEZIZE_TEST_UPDATE_WINDOW");
        if (!value) return w;
        w.on = true;
        for (const char* p = value; *p;) {
            char* end = nullptr;
            const long id = std::strtol(p, &end, 10);
            // No number starts here, so one character is skipped. "3042,3044" gives 3042, steps
            // over the comma and then gives 3044.
            if (end == p) {
                ++p;
                continue;
            }
            w.click.insert(static_cast<int>(id));
            p = end;
        }
        return w;
    }();
    return watch;
}

void WatchLine(const QString& text) {
    std::fprintf(stderr, "update window: %s\n", text.toUtf8().constData());
    // The flush lets a process reading the stream see the line at once.
    std::fflush(stderr);
}

// The frame is looked up by its object name on each call and nothing is cached; the answer is null
// when no such window exists.
QMainWindow* MainFrame() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<QMainWindow*>(w);
            frame && frame->objectName() == TerminalWindowClass("MAINFRAME_WND").c_str())
            return frame;
    return nullptr;
}

}  // namespace

CUpdateView::CUpdateView(std::shared_ptr<CUpdateDocument> document, bool auto_fit, QWidget* parent)
    : CMenuDockView(parent), m_document(std::move(document)), m_auto_fit(auto_fit) {
    setObjectName(GetViewKey());
    setFocusPolicy(Qt::StrongFocus);
    g_pUpdateView = this;
}

CUpdateView::~CUpdateView() {
    // A newer view may have taken the pointer over, and it must keep it when this one goes.
    if (g_pUpdateView == this) g_pUpdateView = nullptr;
}

int CUpdateView::TextHeight() const {
    return QFontMetrics(HasViewFont() ? ViewFont() : font()).height();
}

void CUpdateView::OnInitialUpdate() {
    CLanguageModules::Instance().RegisterColumnTable(g_update_columns);
    const QString title = Res(3030);
    SetCaption(title.toStdString());

    m_list = new qc::CListViewCtrl(this);
    m_list->setObjectName(QString::number(IDC_FILE_LIST));
    m_list->setGeometry(rect());
    m_list->InsertColumns(g_update_columns, kColumns);
    m_list->ResetHeaderItemFlags();
    m_layout.SetSize(kColumns);
    m_list->SetColumnOrderAndVisibility(m_layout);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt reports the menu position in viewport coordinates, so the viewport has
    // to map it to the screen.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(m_list->viewport()->mapToGlobal(at)); });
    for (QScrollBar* bar : {m_list->verticalScrollBar(), m_list->horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, bar](int action) { OnScrollAction(bar, action); });
    // Focus goes to the list itself and not to this view, so the filter is what lets the status
    // text follow it.
    m_list->installEventFilter(this);

    m_button = new qc::CQorButton(0, Res(3041), this);
    m_button->setObjectName(QString::number(IDC_BUTTON));
    // With tab focus only, a mouse click on the button does not take the focus away from the list.
    m_button->setFocusPolicy(Qt::TabFocus);
    connect(m_button, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_BUTTON); });
    m_message = new QLabel(this);
    m_message->setObjectName(QString::number(IDC_MESSAGE));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_progress = new qc::CQorProgressCtrl(this);
    m_progress->setObjectName(QString::number(IDC_PROGRESS));
    m_progress->SetBkColor(qc::SysColor(qc::COLOR_WINDOW));
    m_progress->SetBarColors(qc::SysColor(qc::COLOR_ACTIVECAPTION), qc::SysColor(qc::COLOR_WINDOW));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    RecalcLayout();
    ApplyProperties();
    // Set once all the widgets exist, because RefreshState does nothing before that. The refresh
    // at the end then picks up whatever state the document has already reached.
    m_initialised = true;
    if (Watch().on) {
        const QWidget* frame = parentWidget();
        const QWidget* host = frame ? frame->parentWidget() : nullptr;
        WatchLine(QString("open in %1, %2")
                      .arg(host ? host->objectName() : QString("no frame"),
                           frame && frame->isVisible() ? "shown" : "hidden"));
    }
    RefreshState();
}

void CUpdateView::ShowToTests(int caption_id) {
    if (!Watch().on) return;
    const bool enabled = m_button->isEnabled();
    WatchLine(QString("button '%1' %2 in state %3")
                  .arg(m_button->text(), enabled ? "enabled" : "disabled")
                  .arg(m_document->State()));
    // The set is shared by all views of the process, so a caption is clicked once even if the
    // window is opened again. A disabled button returns before the insert and does not use up its
    // caption.
    static std::set<int> clicked;
    if (!enabled || !Watch().click.contains(caption_id) || !clicked.insert(caption_id).second)
        return;
    WatchLine(QString("click '%1'").arg(m_button->text()));
    // The click waits for the event loop, so the state handler that set the caption finishes
    // first. With the button as context, the timer is dropped if the button is destroyed.
    QTimer::singleShot(0, m_button, [button = m_button] { button->click(); });
}

void CUpdateView::RecalcLayout() {
    // A resize can arrive before OnInitialUpdate has made the widgets.
    if (!m_list || !m_button || !m_message || !m_progress) return;
    setUpdatesEnabled(false);
    const int W = width(), H = height(), h = TextHeight();
    const int M = m_message_height;
    // The list gets what the fixed rows below it leave. With H 400, h 16 and M 32, B is 400 - 32 -
    // 24 - 23 = 321: the message starts at 323, the bar at 357 and the button at 374, ending at
    // 398.
    const int B = H - M - 3 * h / 2 - 23;
    // B goes negative in a very low window; the list is then held at height 0 while the rows below
    // it move up.
    m_list->setGeometry(0, 0, W, std::max(B, 0));
    m_message->setGeometry(2, B + 2, W - 4, M);
    m_progress->setGeometry(2, B + M + 4, W - 4, 15);
    m_button->setGeometry(2, B + M + 21, (W - 8) / 3, 3 * h / 2);
    m_list->ApplyColumnLayout(m_layout, m_auto_fit);
    setUpdatesEnabled(true);
    update();
}

void CUpdateView::SetMessage(const QString& text) {
    if (!m_message) return;
    m_message->setText(text);
    // An empty message takes no room (the button's click clears it).
    m_message_height = text.isEmpty() ? 0 : static_cast<int>(text.count('\n') + 1) * TextHeight();
    RecalcLayout();
}

void CUpdateView::SetButton(int caption_id, bool enabled) {
    // An id of 0 keeps the caption the button has.
    if (caption_id) m_button->setText(Res(caption_id));
    m_button->setEnabled(enabled);
    ShowToTests(caption_id);
}

void CUpdateView::FillFileList() {
    const CUpdateSnapshot s = m_document->Snapshot();
    // Rows are written over in place by index; the list is emptied only when it holds more rows
    // than there are files, as leftover rows would otherwise stay at its end.
    if (m_list->GetItemCount() > static_cast<int>(s.files.size())) m_list->DeleteAllRows();
    for (const CUpdateFileEntry& f : s.files)
        m_list->SetRowTexts4(f.index, {QString(), QString::fromStdString(f.name), DateText(f.time),
                                       QString::number(f.size), QString::number(f.percent)});
    if (m_auto_fit) m_list->AutoSizeColumns(false);
}

void CUpdateView::RefreshState() {
    // Notifications that come before the widgets exist are dropped here; OnInitialUpdate calls
    // again when it is done. A state without a case leaves the window as it is.
    if (!m_initialised) return;
    switch (m_document->State()) {
        case kUpdateNotConnected:
        case kUpdateChecking:
            SetButton(3041, false);
            m_progress->setValue(0);
            break;
        case kUpdateConnected:
            SetButton(3041, true);
            m_progress->setValue(0);
            break;
        case kUpdateAvailable:
            OnUpdateAvailable();
            break;
        case kUpdateNotRequired:
            OnNoUpdate();
            break;
        case kUpdateDownloading:
            OnDownloadStarted();
            break;
        case kUpdateAborted:
            OnDownloadAborted();
            break;
        case kUpdateDownloaded:
            OnDownloadCompleted();
            break;
        case kUpdateInstalled:
            OnInstalled();
            break;
    }
}

void CUpdateView::OnUpdateAvailable() {
    SetButton(3042, true);
    m_progress->setValue(0);
    FillFileList();
    // The message shows the low 32 bits, as the string's "%d" holds.
    const int32_t total = static_cast<int32_t>(m_document->Snapshot().total_size);
    std::string text = LoadResString(3050);
    // Only the first "%d" is replaced, and a string without one is shown as it stands.
    if (const size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(total));
    SetMessage(MessageText(text));
}

void CUpdateView::OnNoUpdate() {
    SetButton(3041, true);
    m_list->DeleteAllRows();
    // The full bar marks a finished check that found nothing to fetch.
    m_progress->setValue(100);
    SetMessage(MessageText(LoadResString(3051)));
}

void CUpdateView::OnDownloadStarted() {
    // The button stays enabled during the download because a click in this state aborts it.
    SetButton(3043, true);
    FillFileList();
    m_progress->setValue(static_cast<int>(m_document->Snapshot().overall_percent));
}

void CUpdateView::OnFileProgress() {
    // One snapshot serves the whole update, so the file's percentage and the overall one belong to
    // the same moment.
    const CUpdateSnapshot s = m_document->Snapshot();
    for (const CUpdateFileEntry& f : s.files) {
        if (f.name != s.current_file) continue;
        // The list may not have this row yet; filling it first gives the percentage a cell to go
        // into.
        if (f.index >= m_list->GetItemCount()) FillFileList();
        m_list->SetItemText(f.index, 3, QString::number(f.percent));
        // Columns are sized again only when a file is complete, which spares the work on each
        // percent.
        if (f.percent == 100 && m_auto_fit) m_list->AutoSizeColumns(false);
    }
    m_progress->setValue(static_cast<int>(s.overall_percent));
}

void CUpdateView::OnDownloadAborted() {
    // The caption is the one of an available update, and OnCommand treats the two states alike: a
    // click starts the download again.
    SetButton(3042, true);
    FillFileList();
    m_progress->setValue(0);
    SetMessage(MessageText(LoadResString(3052)));
    update();
}

void CUpdateView::OnDownloadCompleted() {
    FillFileList();
    // The next click in this state asks the document to install.
    SetButton(3044, true);
    m_progress->setValue(100);
    SetMessage(MessageText(LoadResString(3053)));
    update();
}

void CUpdateView::OnInstalled() {
    // The caption is left alone, so the button goes on showing the last step, now disabled.
    m_button->setEnabled(false);
    ShowToTests(0);
}

void CUpdateView::OnError() {
    // The refresh comes first because several state handlers set a message of their own, which
    // would replace the error text.
    RefreshState();
    SetMessage(MessageText(m_document->Snapshot().last_error));
}

void CUpdateView::OnCommand(int id) {
    switch (id) {
        case IDC_BUTTON:
            // The old message goes before the request is made, and the list grows into the room it
            // took.
            SetMessage(QString());
            switch (m_document->State()) {
                case kUpdateConnected:
                case kUpdateNotRequired:
                    // Disabling before the post keeps a second click from queueing another check;
                    // the button comes back when a later state sets it again.
                    m_button->setEnabled(false);
                    m_document->PostCheckUpdate();
                    break;
                case kUpdateAvailable:
                case kUpdateAborted:
                    m_progress->setValue(0);
                    // As with the check, the button is off until the document reports the next
                    // state. The bar returns to 0 here because an earlier attempt may have moved
                    // it.
                    m_button->setEnabled(false);
                    m_document->PostDownload();
                    break;
                case kUpdateDownloading:
                    m_document->AbortDownload();
                    break;
                case kUpdateDownloaded:
                    m_document->PostInstall();
                    break;
                default:
                    break;
            }
            break;
        case ID_SETTINGS:
            // The settings dialog opens here once it exists.
            break;
        case ID_HORZ_GRID:
            OnHorizontalGrid(*m_list);
            break;
        case ID_VERT_GRID:
            OnVerticalGrid(*m_list);
            break;
        case ID_ROW_ZEBRA:
            OnHorizontalHighlight(*m_list);
            break;
        case ID_COLUMN_ZEBRA:
            OnVerticalHighlight(*m_list);
            break;
        case ID_COLUMNS:
            ChooseColumns(*m_list, m_layout);
            // Columns that have just become visible may have no fitting width yet.
            if (m_auto_fit) m_list->AutoSizeColumns(false);
            break;
        default:
            break;
    }
}

void CUpdateView::ShowContextMenu(const QPoint& global) {
    if (!m_list) return;
    QMenu menu(this);
    FillContextMenu(menu);
    // The menu answers null when it is dismissed. Otherwise the command id comes from the action's
    // data, where FillContextMenu put it, and takes the same path as a button click.
    if (QAction* chosen = menu.exec(global)) OnCommand(chosen->data().toInt());
}

void CUpdateView::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(IDR_CONTEXT_MENU));
    // Check marks are worked out from the list's present style each time the menu is filled, so no
    // separate flags have to be kept in step.
    const int style = m_list->GetGridStyle();
    const struct {
        int id;
        int bit;  // 0: no check mark
    } items[] = {{ID_SETTINGS, 0},
                 {ID_HORZ_GRID, qc::PROP_GRID_HORZ},
                 {ID_VERT_GRID, qc::PROP_GRID_VERT},
                 {ID_ROW_ZEBRA, qc::PROP_ZEBRA_ROWS},
                 {ID_COLUMN_ZEBRA, qc::PROP_ZEBRA_COLUMNS},
                 {ID_COLUMNS, 0}};
    for (const auto& item : items) {
        QAction* action =
            menu.addAction(QString::fromStdString(LoadResMenuText(IDR_CONTEXT_MENU, item.id)));
        action->setData(item.id);
        if (item.bit) {
            action->setCheckable(true);
            action->setChecked((style & item.bit) != 0);
        }
    }
}

void CUpdateView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    // The base class has taken its properties by now, but the list exists only after
    // OnInitialUpdate, which calls this method again.
    if (!m_list) return;
    const qc::CQorProperties& p = Properties();
    m_list->SetZebraColor(p.clrGridZebra);
    m_list->SetZebraTextColor(p.clrGridZebraText);
    m_list->SetGridStyle(p.gridStyle);
    if (HasViewFont()) {
        m_list->setFont(ViewFont());
        m_message->setFont(ViewFont());
        m_button->SetFont(ViewFont(), true);
    }
    if (m_auto_fit) m_list->AutoSizeColumns(false);
    // Font height decides the button's height and the space left for the list, so a new font needs
    // a new layout.
    RecalcLayout();
}

void CUpdateView::StoreColumnWidths() {
    if (!m_list) return;
    m_layout.SetSize(kColumns);
    // Copies the widths on screen into m_layout, which is what WriteColumns saves. The second
    // bound covers a list that has fewer columns than the layout.
    for (int i = 0; i < kColumns && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
}

QRect CUpdateView::InitialRectIn(const QRect& working) {
    const int w = working.width(), h = working.height();
    // The window takes a quarter of each dimension, a quarter in from the left and halfway down: a
    // 1600 by 800 area at the origin gives 400 by 200 at (400, 400). The left edge is held at 0 or
    // more, also when the working area starts at a negative x.
    return QRect(std::max(0, working.left() + w / 4), working.top() + h / 2, w / 4, h / 4);
}

void CUpdateView::GetInitialRect(Docking::Rect& rect) const {
    const QRect working = Docking::FrameWorkingArea(MainFrame());
    const QRect r = InitialRectIn(working);
    // The edges are built from width and height because QRect's right() and bottom() lie one pixel
    // short of them.
    rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool CUpdateView::ReadColumns(const tinyxml2::XMLElement* node) {
    // The layout is sized even without a node, so it has an entry for each column when there is
    // nothing to load.
    m_layout.SetSize(kColumns);
    return node && LoadGridColumns(node, GetViewKey(), m_layout);
}

void CUpdateView::WriteColumns(tinyxml2::XMLElement* node) {
    if (node) SaveGridColumns(node, GetViewKey(), m_layout);
}

void CUpdateView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    RecalcLayout();
}

void CUpdateView::ShowStatusText() {
    if (QMainWindow* frame = MainFrame()) frame->statusBar()->showMessage(Res(IDS_STATUS));
}

void CUpdateView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    ShowStatusText();
}

bool CUpdateView::eventFilter(QObject* watched, QEvent* e) {
    // The event is only observed; the base class still gets it and decides whether it goes on.
    if (watched == m_list && e->type() == QEvent::FocusIn) ShowStatusText();
    return CMenuDockView::eventFilter(watched, e);
}

void CUpdateView::ActivateView(bool activate, Docking::CDockView* activated,
                               Docking::CDockView* deactivated) {
    // The base class handles the change first, so the status text is set last and stays.
    CMenuDockView::ActivateView(activate, activated, deactivated);
    if (activate) ShowStatusText();
}

void CUpdateView::OnScrollAction(QScrollBar* bar, int action) {
    // A line step scrolls a page, a page step to the end.
    int code;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        default:
            // Dragging and the other slider actions keep Qt's own behaviour.
            return;
    }
    const int mapped = AccelerateScrollCode(code);
    // An unchanged code leaves the step Qt has already prepared.
    if (mapped == code) return;
    // Qt emits this signal after moving the slider position but before changing the value, so
    // value() is still the old place. From 50 with a page of 10, a line down mapped to a page down
    // ends at 60, and the single step does not add to it.
    const int before = bar->value();
    switch (mapped) {
        case SB_PAGEUP:
            bar->setSliderPosition(before - bar->pageStep());
            break;
        case SB_PAGEDOWN:
            bar->setSliderPosition(before + bar->pageStep());
            break;
        case SB_TOP:
            bar->setSliderPosition(bar->minimum());
            break;
        case SB_BOTTOM:
            bar->setSliderPosition(bar->maximum());
            break;
        default:
            break;
    }
}
