/*
 * Runs the terminal's main window: builds its bars and desks, keeps the clock and status panes
 * current, works out the free client area and sees the window through its close. The constructor
 * reads the settings; LoadFrame then calls OnCreate, whose steps rely on the ones before them.
 * After that a one-second timer drives the panes, and message events bring new deals and
 * client-area queries. The settings object is shared state that the handlers consult as they run.
 * A close passes through closeEvent, OnClose, ConfirmClose and AskDeleteOrders, and a refusal
 * there keeps the window open.
 */
#include "main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/app_globals.h"
#include "base/app_lifetime.h"
#include "base/color_table.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/core/control_type.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_tool_bar.h"
#include "desk_frame.h"
#include "ext/errors.h"
#include "ext/transactions.h"
#include "gui/ansi_text.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/virt_desk_tabs.h"
#include "gui/window_messages.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "lock_keys.h"
#include "settings/view_properties.h"
#include "support.h"

// The clock pane's place among the status panes; -1 until OnCreate has built them.
int g_nClockPaneIndex = -1;

namespace {

using QorControls::CQorToolBar;

constexpr uint32_t CBRS_TOOLTIPS = 0x0010;
constexpr uint32_t CBRS_FLYBY = 0x0800;
constexpr uint32_t TBBS_HIDDEN = 0x80000;
// WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
// CBRS_FLYBY | CBRS_SIZE_DYNAMIC.
constexpr uint32_t kToolBarStyle = 0x50402834;
// The separators hidden so that only those at 7, 17 and 19 show.
constexpr int kHiddenSeparators[] = {1, 3, 5, 9, 11, 13, 15};
// These count entries of kToolBarButtons, separators included. The first 19 end with button 370;
// the full 21 add one separator and button 332.
constexpr int kAllButtons = 21;
constexpr int kPlainButtons = 19;
constexpr const char* kBarStateKey = "BarState";

std::function<bool(bool&, bool&)>& LockStateReader() {
    // One reader for the whole process, returned by reference so that SetLockStateReader can
    // replace it.
    static std::function<bool(bool&, bool&)> reader = ReadX11LockState;
    return reader;
}

// The test hook's value: null when the frame reports nothing.
const char* FrameReportHook() {
    // The environment is read once, so a later change has no effect. Any value, even an empty one,
    // turns the report on; one that ends in ".png" also asks for pictures.
    static const char* const value = std::getenv("ZEZIZE_TEST_FRAME_REPORT");
    return value;
}

int64_t SystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// A 0 is a separator. The hidden separators and the button counts above are positions in this
// list, so inserting or moving an entry means changing them too.
const std::vector<uint32_t> CMainFrame::kToolBarButtons = {
    320, 0, 319, 0, 343, 0, 307, 0, 306, 0, 335, 0, 317, 0, 339, 0, 347, 0, 370, 0, 332};

// The bases are built before the members, so the layout file's name is read from `context` before
// m_ctx takes its contents over.
CMainFrame::CMainFrame(CMainFrameContext context)
    : Docking::CMDIDockFrame(context.names.layout_file),
      CVirtDeskManager(LoadResString(6160), LoadResString(6161)),
      m_ctx(std::move(context)) {
    m_desk_frame = std::make_unique<DeskFrame>(*this);
    m_desk_book = std::make_unique<CDeskBook>(*this, *m_desk_frame);
    // The settings are either the caller's, which must outlive the frame, or the frame's own.
    // m_settings is not null after this, and the other methods use it without a check.
    if (m_ctx.settings) {
        m_settings = m_ctx.settings;
    } else {
        m_own_settings = std::make_unique<CTradeAppSettings>();
        m_settings = m_own_settings.get();
    }
    // OnClockTick calls this without a check, so it must hold a function.
    if (!m_ctx.now) m_ctx.now = SystemNow;
    EnsureDesk();
    m_terminal_settings = std::make_unique<CTerminalSettings>(*m_settings, m_ctx.names.ini_file,
                                                              m_ctx.names.section, this, nullptr);
    // The window property sets of the layout file.
    QorControls::SetPropertiesContainer(LoadViewProperties(
        m_ctx.names.layout_file, this, ViewPropertiesKindsOf(m_ctx.names.section), [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
        }));
    // The colour callback and the options store are set before ReadFromIniFile, so that both are
    // in place when the settings are read.
    m_terminal_settings->read_color_table = [this] {
        ReadColorTable(m_ctx.names.ini_file, m_ctx.names.section,
                       ColorTableLayoutOf(m_ctx.names.section));
    };
    m_terminal_settings->SetOptionsStore(m_ctx.settings_options);
    m_terminal_settings->ReadFromIniFile();
    // Set after the read, so it overrides whatever value the ini file gave.
    m_settings->OptionScrollBar = 0;
    g_bFullIsin = m_settings->OptionFullIsin == 1;

    // Only prepared here. OnCreate starts the timer once the clock pane exists.
    m_clock_timer.setInterval(1000);
    connect(&m_clock_timer, &QTimer::timeout, this, [this] { OnClockTick(); });
    m_close_timer.setSingleShot(true);
    connect(&m_close_timer, &QTimer::timeout, this, [this] { OnCloseTimer(); });
    m_support = std::make_unique<CFrameSupport>(this);
}

CMainFrame::~CMainFrame() {
    // The property container is global, so it is cleared only when it still belongs to this frame;
    // another frame may have set its own since.
    if (QorControls::PropertiesContainer() && QorControls::PropertiesContainer()->Owner() == this)
        QorControls::SetPropertiesContainer(nullptr);
    m_clock_timer.stop();
    m_close_timer.stop();
    // The desk manager base outlives this body, so it lets go of the tabs before they are
    // destroyed.
    SetTabs(nullptr);
    m_desk_tabs.reset();
}

bool CMainFrame::LoadFrame(int resource_id) {
    // A single resource id is accepted. OnCreate returns 0 for success and -1 for failure, which
    // becomes true or false here.
    if (resource_id != IDR_MAINFRAME) return false;
    setObjectName(QString::fromLatin1(m_ctx.names.window_class));
    setWindowTitle(FromAnsi(LoadResString(57344)));
    return OnCreate() == 0;
}

int CMainFrame::OnCreate() {
    // 1. The docking frame.
    try {
        // A false result ends the creation quietly; an exception shows a message first. Both make
        // LoadFrame fail.
        if (!Create()) return -1;
    } catch (...) {
        ProtocolMessageBox(1, LoadResString(2020).c_str(), MB_OK | MB_ICONERROR);
        return -1;
    }
    // 2-5. The property sets, the header tips, the remembered selections,
    // the column sets and the windows' state of the layout file.
    if (QorControls::CQorPropertiesContainerBase* sets = QorControls::PropertiesContainer())
        sets->LoadXml();
    QorControls::CListViewCtrl::EnableHeaderToolTips(true);
    if (m_ctx.restore_combo_selections) m_ctx.restore_combo_selections();
    LoadGrids();
    LoadWindowsState();

    // 6. The tool bar.
    m_tool_bar = new CQorToolBar(this, this);
    if (!m_tool_bar->Create(this, kToolBarStyle, kToolBarId)) return -1;
    m_tool_bar->LoadDefaultBitmaps();
    // `creating` gets past the test for a hidden bar, so the buttons are made even when the
    // settings hide the bar, and it is filled when shown later.
    if (!ReSetButtons(true)) return -1;
    for (int index : kHiddenSeparators) m_tool_bar->SetButtonStyle(index, TBBS_HIDDEN);

    // 7. The status bar.
    m_status_bar = new QStatusBar(this);
    m_status_bar->setObjectName(QStringLiteral("statusbar_%1").arg(kStatusBarId));
    setStatusBar(m_status_bar);
    // This order gives the pane indexes: 0 the message pane, 1 Caps Lock, 2 Num Lock, 3 the clock.
    if (!SetIndicators({0, kCapsPaneId, kNumPaneId, kClockPaneId})) return -1;

    // 8-9. The tool bar docks on every side; its caption.
    m_tool_bar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_tool_bar);
    m_tool_bar->setWindowTitle(FromAnsi(LoadResString(1690)));
    m_tool_bar->SetBarStyle(m_tool_bar->GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);

    // 10. The top band, below the tool bar.
    addToolBarBreak(Qt::TopToolBarArea);
    m_top_bar = new QToolBar(this);
    // QMainWindow's saveState and restoreState recognise a bar by its object name, so changing
    // this name loses the bar's saved place.
    m_top_bar->setObjectName(QStringLiteral("topbar_%1").arg(kTopBarId));
    m_top_bar->setMovable(false);
    m_top_bar->setFloatable(false);
    m_top_bar->setAllowedAreas(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_top_bar);
    // The desk manager's strip goes into the status bar or the top band.
    m_desk_tabs = std::make_unique<CVirtDeskTabs>(*this, m_status_bar, m_top_bar);
    SetTabs(m_desk_tabs.get());

    // 11. The bars the settings keep hidden.
    if (m_settings->OptionToolBar == 0) {
        // The bar has just been created visible, so the option is set to match before OnBarCheck
        // is called to hide it.
        m_settings->OptionToolBar = 1;
        OnBarCheck(kToolBarId);
    }
    if (m_settings->OptionStatusBar == 0) {
        m_settings->OptionStatusBar = 1;
        OnBarCheck(kStatusBarId);
    }
    // 12. The bars' saved places.
    LoadBarState();

    // 14-15. The clock.
    g_nClockPaneIndex = CommandToIndex(kClockPaneId);
    // The first tick is made by hand, as the timer's own comes a second later and the pane would
    // be blank until then.
    m_clock_timer.start();
    OnClockTick();

    // 16. The caption.
    if (m_settings->OptionViewCaption == 0) {
        // As with the bars above, the option first matches the frame as it stands, with a caption,
        // and the handler then takes the caption away.
        m_settings->OptionViewCaption = 1;
        OnViewCaption();
    }
    // 17. The desks and their tabs.
    LoadVirtDesks();
    // Comes after LoadVirtDesks because the tabs are made from the desks it loads.
    m_desk_tabs->CreateTabs();

    // Command 397, "Save the current configuration".
    m_save_config_action = new QAction(QStringLiteral("Сохранить &текущую конфигурацию"), this);
    m_save_config_action->setData(397);
    connect(m_save_config_action, &QAction::triggered, this, [this] { OnSaveConfig(); });
    addAction(m_save_config_action);
    // Set only when each step above has passed; the early returns leave it false.
    m_created = true;
    return 0;
}

// --- Bars -------------------------------------------------------------------

void CMainFrame::OnBarCheck(uint32_t bar_id) {
    try {
        // Exceptions are caught here and in the handlers below because they must not pass through
        // Qt's event loop.
        m_terminal_settings->OnBarCheck(bar_id);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnBarCheck(). CException");
    }
}

void CMainFrame::ShowControlBar(uint32_t bar_id, bool show) {
    if (bar_id == kToolBarId) {
        if (m_tool_bar) m_tool_bar->setVisible(show);
    } else if (bar_id == kStatusBarId) {
        // Desk tabs in the status bar move to the top when it goes.
        if (m_desk_tabs) m_desk_tabs->OnStatusBarShown(show);
        // The tabs were told first, so when the bar is being hidden they have already had the
        // chance to leave it.
        if (m_status_bar) m_status_bar->setVisible(show);
    }
}

int CMainFrame::ReSetButtons(bool creating) {
    try {
        // With the bar hidden by the settings there is nothing to rebuild, and 1 reports success.
        // A 0 means failure and stops OnCreate.
        if (!creating && m_settings->OptionToolBar == 0) return 1;
        if (!m_tool_bar) return 0;
        const bool market_maker = (m_ctx.user_rights & 1u) != 0;
        // A variant supplies its own list. Otherwise the lowest bit of the user's rights decides
        // between all 21 entries and the first 19.
        const std::vector<uint32_t> ids =
            m_ctx.variant ? m_ctx.variant->ToolBarButtons(m_ctx.user_rights)
                          : std::vector<uint32_t>(kToolBarButtons.begin(),
                                                  kToolBarButtons.begin() +
                                                      (market_maker ? kAllButtons : kPlainButtons));
        const bool ok = m_tool_bar->SetButtons(ids);
        // The buttons were just set anew, so the separators are hidden again. A variant's list may
        // be shorter than the positions, hence the test against the count.
        for (int index : kHiddenSeparators)
            if (index < m_tool_bar->GetCount()) m_tool_bar->SetButtonStyle(index, TBBS_HIDDEN);
        if (!creating && m_tool_bar->isFloating()) {
            // The floating frame fits the bar again.
            m_tool_bar->adjustSize();
            const QSize size = m_tool_bar->sizeHint();
            m_tool_bar->resize(size.width() + 1, size.height() + 1);
        }
        RecalcLayout(true);
        return ok ? 1 : 0;
    } catch (...) {
        ProtocolMessageBox("CMainFrame::ReSetButtons(). CException.");
        return 0;
    }
}

bool CMainFrame::SetIndicators(const std::vector<uint32_t>& ids) {
    if (!m_status_bar) return false;
    for (Pane& pane : m_panes)
        if (pane.label) {
            // The old labels go first, so the method can be called again with another set of
            // panes.
            m_status_bar->removeWidget(pane.label);
            delete pane.label;
        }
    m_panes.clear();
    for (uint32_t id : ids) {
        // Id 0 is the message pane. It has no label: its text goes through the status bar's own
        // message, and the null label is how the other pane methods recognise it.
        if (id == 0) {
            m_panes.push_back({0, nullptr});
            continue;
        }
        auto* label = new QLabel(m_status_bar);
        label->setObjectName(QStringLiteral("pane_%1").arg(id));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        // The pane is as wide as its string.
        const std::string sizing = id == kCapsPaneId    ? "CAP"
                                   : id == kNumPaneId   ? "NUM"
                                   : id == kClockPaneId ? "00:00:00"
                                                        : LoadResString(id);
        // Twice the frame's width plus 8 pixels: a frame of 1 adds 10 to the text's width.
        const int margin = 2 * label->frameWidth() + 8;
        // A least width keeps the panes from shifting when a text such as "CAP" comes and goes.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(FromAnsi(sizing)) + margin);
        // Permanent widgets stay visible while the status bar shows a message; ordinary ones would
        // be covered by it.
        m_status_bar->addPermanentWidget(label);
        m_panes.push_back({id, label});
    }
    return true;
}

int CMainFrame::CommandToIndex(uint32_t id) const {
    // An unknown id gives -1, which GetPaneText and SetPaneText accept, so callers can pass the
    // result on unchecked.
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id) return static_cast<int>(i);
    return -1;
}

std::string CMainFrame::GetPaneText(int index) const {
    if (index < 0 || index >= static_cast<int>(m_panes.size())) return {};
    const Pane& pane = m_panes[static_cast<size_t>(index)];
    // Gives the last text set through the frame, which can differ from what the status bar shows
    // while a menu prompt is up.
    if (!pane.label) return m_status_text;
    return ToAnsi(pane.label->text());
}

void CMainFrame::SetPaneText(int index, const std::string& text) {
    // An index outside the panes is ignored.
    if (index < 0 || index >= static_cast<int>(m_panes.size())) return;
    const Pane& pane = m_panes[static_cast<size_t>(index)];
    if (!pane.label) {
        m_status_text = text;
        if (m_status_bar) m_status_bar->showMessage(FromAnsi(text));
        return;
    }
    pane.label->setText(FromAnsi(text));
}

void CMainFrame::SetStatusText(const std::string& text) {
    // Kept even without a status bar, so GetPaneText can still return it.
    m_status_text = text;
    if (m_status_bar) m_status_bar->showMessage(FromAnsi(text));
}

void CMainFrame::SetLockStateReader(std::function<bool(bool& caps, bool& num)> reader) {
    // An empty function brings the X11 reader back. The change holds for the whole process, not
    // just this frame.
    LockStateReader() = reader ? std::move(reader) : ReadX11LockState;
}

void CMainFrame::RefreshLockPanes() {
    bool caps = false, num = false;
    const auto& reader = LockStateReader();
    // A reader that fails may already have written one of the values, so both are cleared and both
    // panes go blank.
    if (!reader || !reader(caps, num)) caps = num = false;
    SetPaneText(CommandToIndex(kCapsPaneId), caps ? "CAP" : "");
    SetPaneText(CommandToIndex(kNumPaneId), num ? "NUM" : "");
}

void CMainFrame::ReportState() {
    // The text of a pane by its id, empty for an unknown id or for the message pane.
    const auto pane = [this](uint32_t id) {
        const int index = CommandToIndex(id);
        if (index < 0 || index >= static_cast<int>(m_panes.size())) return QString();
        const QLabel* label = m_panes[static_cast<size_t>(index)].label;
        return label ? label->text() : QString();
    };
    const auto shown = [](const QWidget* w) { return w && w->isVisible(); };
    bool desk_tabs = false;
    // The desk tabs may sit in the status bar or in the top band, so they are searched for among
    // all tab bars below the frame and told apart by type.
    for (const QTabBar* tab : findChildren<QTabBar*>())
        desk_tabs |= dynamic_cast<const CVirtDeskTab*>(tab) && tab->isVisible();
    const bool visible = isVisible();
    // Nothing before the frame first shows.
    if (m_reported.empty() && !visible) return;
    // The clock is reported only as "set" or empty; with its time in it the line would change each
    // second and the comparison below would never match. The one call with several arguments
    // replaces them in a single pass, so a '%' in a pane's text is not taken for a placeholder.
    const QString line =
        QStringLiteral(
            "%1, tool bar %2, status bar %3, caption %4, desk tabs %5, clock \"%6\", "
            "CAP pane \"%7\", NUM pane \"%8\"")
            .arg(visible ? "visible" : "hidden", shown(m_tool_bar) ? "shown" : "hidden",
                 shown(m_status_bar) ? "shown" : "hidden",
                 windowFlags().testFlag(Qt::FramelessWindowHint) ? "off" : "on",
                 desk_tabs ? "shown" : "hidden", pane(kClockPaneId).isEmpty() ? "" : "set",
                 pane(kCapsPaneId), pane(kNumPaneId));
    // The menu bar's titles, in the interface language.
    QStringList titles;
    if (const auto* bar = qobject_cast<const QMenuBar*>(menuWidget()))
        for (const QAction* action : bar->actions())
            if (action->menu()) titles << action->text();
    // Where the frame is on the screen, and the last-deal strip in it.
    const QRect frame = geometry();
    // A window can be minimised and maximised at once; the minimised state is tested first and
    // wins.
    const Qt::WindowStates state = windowState();
    QString placed = QStringLiteral(", frame %1,%2 %3x%4 %5")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height())
                         .arg(state & Qt::WindowMinimized   ? "minimised"
                              : state & Qt::WindowMaximized ? "maximised"
                                                            : "normal");
    placed += QStringLiteral(", menus \"%1\"").arg(titles.join(QLatin1Char('|')));
    placed += QStringLiteral(", class %1").arg(objectName());
    if (m_last_deal && m_last_deal->isVisible()) {
        const QRect strip(m_last_deal->mapTo(this, QPoint(0, 0)), m_last_deal->size());
        placed += QStringLiteral(", last deal %1,%2 %3x%4 \"%5\"")
                      .arg(strip.x())
                      .arg(strip.y())
                      .arg(strip.width())
                      .arg(strip.height())
                      .arg(FromAnsi(m_last_deal->Line()));
    }
    std::string text = (line + placed).toStdString();
    // Only a changed line is printed. The stored line also records that the frame has been seen,
    // which lets a later hidden state be reported.
    if (text == m_reported) return;
    m_reported = std::move(text);
    std::fprintf(stderr, "main frame: %s\n", m_reported.c_str());
    std::fflush(stderr);
    // A picture of the frame as it shows now, for review.
    const std::string_view path = FrameReportHook();
    // The length test leaves out a value that is just ".png" and so has no file name. The hook
    // must be set when this runs, as OnClockTick checks, because a string_view cannot be made from
    // a null pointer.
    if (visible && path.size() > 4 && path.substr(path.size() - 4) == ".png") {
        const bool saved = grab().save(QString::fromStdString(std::string(path)), "PNG");
        std::fprintf(stderr, "main frame screenshot: %s %s\n", saved ? "saved to" : "failed for",
                     std::string(path).c_str());
        std::fflush(stderr);
    }
}

// --- Caption and bounds -------------------------------------------------------

void CMainFrame::OnViewCaption() {
    try {
        m_terminal_settings->OnViewCaption();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnViewCaption(). CException");
    }
}

void CMainFrame::ShowCaption(bool show) {
    // Read before the window flag changes, since that change hides the window.
    const bool visible = isVisible();
    if (!show) {
        // The placement as it is now comes back when the caption does.
        m_caption_off_geometry = geometry();
        m_caption_off_state = windowState();
    }
    setWindowFlag(Qt::FramelessWindowHint, !show);
    // The size limit comes before the geometry: with the caption back the limit must be lifted
    // first, or it would cut the restored size.
    ApplyCaptionBounds();
    // Invalid until the caption has been taken off once; then there is no placement to restore.
    if (m_caption_off_geometry.isValid()) setGeometry(m_caption_off_geometry);
    // A changed frame flag hides the window: it comes back as it was.
    if (visible) {
        if (m_caption_off_state & Qt::WindowMaximized)
            showMaximized();
        else
            this->show();
    }
}

CMainFrame::MinMaxInfo CMainFrame::OnGetMinMaxInfo() const {
    MinMaxInfo info;
    info.min_track = QSize(Docking::kSmallCaptionHeight, Docking::kSmallCaptionHeight);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen a size of 800 by 600 is assumed.
    const QRect full = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    if (m_settings->OptionViewCaption) {
        info.max_position = full.topLeft();
        info.max_size = full.size();
        // Qt's largest widget size, which amounts to no limit.
        info.max_track = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return info;
    }
    info.max_position = QPoint(0, 0);
    // One pixel row less than the screen: 1920 by 1080 gives 1920 by 1079. The same size limits
    // tracking, so the frame cannot be dragged larger either.
    info.max_size = QSize(full.width(), full.height() - 1);
    info.max_track = info.max_size;
    return info;
}

void CMainFrame::ApplyCaptionBounds() {
    try {
        const MinMaxInfo info = OnGetMinMaxInfo();
        setMaximumSize(info.max_track);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnGetMinMaxInfo(). CException");
    }
}

void CMainFrame::OnMyGetClientRect(WinRect& rect) const {
    try {
        // A usable rectangle is stored first, so the caller has one even if a later step throws.
        rect = WinRect{0, 0, 800, 600};
        // The client area: the frame without its menu bar.
        QRect client = this->rect();
        if (QWidget* menu = menuWidget(); menu && menu->isVisible())
            client.setTop(client.top() + menu->height());
        rect = ToWinRect(client);
        if (m_settings->OptionStatusBar && m_status_bar) rect.bottom -= m_status_bar->height();
        // A floating tool bar takes no room from the frame. For a rectangle of 0, 0, 1000, 700, a
        // status bar 20 high and a tool bar 30 high at the top, the result is 0, 30, 1000, 680.
        if (m_settings->OptionToolBar && m_tool_bar && !m_tool_bar->isFloating()) {
            const int w = m_tool_bar->width();
            const int h = m_tool_bar->height();
            switch (toolBarArea(m_tool_bar)) {
                case Qt::LeftToolBarArea:
                    rect.left += w;
                    break;
                case Qt::TopToolBarArea:
                    rect.top += h;
                    break;
                case Qt::RightToolBarArea:
                    rect.right -= w;
                    break;
                case Qt::BottomToolBarArea:
                    rect.bottom -= h;
                    break;
                default:
                    break;
            }
        }
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnMyGetClientRect(). CException");
    }
}

QRect CMainFrame::GetFreeClientRect() const {
    WinRect rect;
    OnMyGetClientRect(rect);
    return ToQRect(rect);
}

// --- Clock and timers -------------------------------------------------------

void CMainFrame::OnClockTick() {
    try {
        // The offset is how far this machine's clock runs ahead of the server's: with 1000 here
        // and an offset of 5 the pane shows the time of 995.
        const std::time_t now = static_cast<std::time_t>(m_ctx.now() - g_nServerTimeOffset.load());
        std::tm local{};
        char text[16] = {};
        if (localtime_r(&now, &local) && std::strftime(text, sizeof text, "%H:%M:%S", &local))
            SetPaneText(CommandToIndex(kClockPaneId), text);
        // The lock keys are polled with the clock, so a pane can lag behind the key by up to a
        // second.
        RefreshLockPanes();
        if (FrameReportHook()) ReportState();
        if (m_settings->OptionMenuTime) {
            // The message pane keeps its message while the menu bar's clock
            // runs: passing over the menu bar puts an item's prompt there
            // (the clock's blank one, or nothing for a pop-up), which the
            // kept message replaces; with nothing kept yet the idle prompt
            // shows.
            const std::string shown =
                m_status_bar ? ToAnsi(m_status_bar->currentMessage()) : m_status_text;
            if (!shown.empty() && shown != m_clock_prompt)
                m_kept_status = shown;
            else if (m_kept_status.empty())
                m_kept_status = LoadResString(kIdlePrompt);
            // The menu bar's clock item (374), when the menu has one.
            if (QMenuBar* bar = qobject_cast<QMenuBar*>(menuWidget()))
                for (QAction* action : bar->actions())
                    if (action->data().toInt() == 374)
                        action->setText(QString(15, QLatin1Char(' ')) + QString::fromLatin1(text));
            // Written only when the text differs. If "Ready" is kept and a pop-up menu has blanked
            // the pane, `shown` is empty, the kept text stays, and "Ready" is put back on this
            // tick.
            if (shown != m_kept_status) SetStatusText(m_kept_status);
        }
    } catch (...) {
    }
}

void CMainFrame::SetCloseTimer(int seconds) {
    // A negative delay counts as 0 and fires on the next turn of the event loop. A second call
    // restarts the wait with its own delay.
    m_close_timer.start(std::max(0, seconds) * 1000);
}

void CMainFrame::OnCloseTimer() {
    m_close_timer.stop();
    // Raised before the close so that OnClose shows its notice in place of the questions, which
    // nobody may be there to answer.
    g_bCloseRequested = true;
    // The close is only queued, so the watchdog below is started before the close has a chance to
    // block.
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    if (m_ctx.start_exit_watchdog) m_ctx.start_exit_watchdog();
}

// --- Bar state and configuration ------------------------------------------

void CMainFrame::LoadBarState() {
    try {
        NS_ZvSysIni::IniFile file(m_ctx.names.ini_file);
        const auto text = file.Read();
        // Without a file or a saved value the bars stay where OnCreate put them.
        if (!text) return;
        const auto value = text->GetString(m_ctx.names.section, kBarStateKey);
        if (!value || value->empty()) return;
        // Bounded: a bar state is a few hundred bytes.
        if (value->size() > 65536) throw std::runtime_error("bar state too long");
        const QByteArray state = QByteArray::fromBase64(QByteArray::fromStdString(*value));
        // Places the bars that exist by now, so OnCreate calls this after both have been added.
        // The saved state also holds each bar's visibility, which is why that is set again below.
        restoreState(state);
        // The settings decide which bars show.
        if (m_tool_bar) m_tool_bar->setVisible(m_settings->OptionToolBar != 0);
        if (m_top_bar) m_top_bar->setVisible(true);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnCreate(). LoadBarState(). CException");
    }
}

void CMainFrame::SaveBarState() {
    // The state is binary, and base64 makes it fit on one ini line. LoadBarState reverses it.
    const std::string value = saveState().toBase64().toStdString();
    NS_ZvSysIni::IniFile file(m_ctx.names.ini_file);
    file.Modify([&](NS_ZvSysIni::IniText& text) {
        const std::string_view v(value);
        text.SetValue(m_ctx.names.section, kBarStateKey, &v);
        return true;
    });
}

void CMainFrame::BeginWaitCursor() {
    // Qt stacks override cursors, so each call needs one EndWaitCursor, on the error paths too.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::EndWaitCursor() {
    QGuiApplication::restoreOverrideCursor();
}

void CMainFrame::EnableHeaderToolTips(bool enable) {
    QorControls::CListViewCtrl::EnableHeaderToolTips(enable);
}

// --- Messages ----------------------------------------------------------------

bool CMainFrame::event(QEvent* e) {
    if (auto* message = QorControls::CMessageEvent::From(e)) {
        switch (message->Message()) {
            case WM_MY_GET_CLIENT_RECT:
                // lParam carries the address of the sender's rectangle, which has to stay alive
                // until the message is handled. A null address is ignored.
                if (message->lParam)
                    OnMyGetClientRect(*reinterpret_cast<WinRect*>(message->lParam));
                message->result = 0;
                return true;
            case WM_NEW_DEAL:
                // The last-deal strip shows the newest deal when it exists.
                if (m_last_deal) m_last_deal->NewDeal();
                // Returning true with the result set marks the message as handled, whether or not
                // a strip exists.
                message->result = 0;
                return true;
            default:
                break;
        }
    }
    return CMDIDockFrame::event(e);
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
    CMDIDockFrame::resizeEvent(e);
    KeepMaximisedBounds();
}

void CMainFrame::KeepMaximisedBounds() {
    // Without a caption the window system's maximised rectangle (the whole
    // screen) gives way to the frame's bounds.
    if (m_settings->OptionViewCaption || !(windowState() & Qt::WindowMaximized)) return;
    const MinMaxInfo info = OnGetMinMaxInfo();
    const QRect bounds(info.max_position, info.max_size);
    // setGeometry brings another resize event and so another call here; the comparison ends that
    // round once the bounds fit.
    if (geometry() != bounds) setGeometry(bounds);
}

void CMainFrame::changeEvent(QEvent* e) {
    CMDIDockFrame::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) KeepMaximisedBounds();
    // The event comes both when the window gains activation and when it loses it; only the gain
    // repaints.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() &&
        m_settings->OptionRedrawWindow) {
        try {
            repaint();
        } catch (...) {
            ProtocolMessageBox("CMainFrame::OnSetFocus(). CException");
        }
    }
}

// --- Close -------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e) {
    // A test's stand-in for a window whose document hangs while it closes:
    // the exit has not begun, so the exit watchdog ends the process.
    if (const char* hold = std::getenv("ZEZIZE_TEST_HOLD_CLOSE_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
    // An ignored close event leaves the window open with its timers still running.
    if (!OnClose()) {
        e->ignore();
        return;
    }
    e->accept();
    // The frame's end is the end of the message loop. quit() would first ask
    // every other window to close and give up on the first that refuses (a
    // pane frame that only hides, a modal box without a way out), leaving a
    // process without a frame; exit() cannot be refused.
    QCoreApplication::exit(0);
}

bool CMainFrame::OnClose() {
    try {
        // Runs before the questions, so it also happens when the user then decides to stay.
        if (m_ctx.save_base_bonds) m_ctx.save_base_bonds();
        if (std::getenv("ZEZIZE_TEST_THROW_IN_CLOSE"))
            throw std::runtime_error("a test's failure in the close");
        // A close ordered from outside the window asks nothing, so neither the quit question nor
        // the order questions can stop it.
        if (g_bCloseRequested) {
            ProtocolMessageBox("Программа снята Администратором");
        } else if (!ConfirmClose()) {
            return false;
        }
        m_limit_created.fill(false);
        if (m_settings->OptionSaveWindowsOnExit) {
            // The widths are gathered first so that SaveConfig has the current ones to work with.
            StoreAllColumnWidths();
            SaveConfig(false);
        }
        // Stopped only once the close is certain; a refusal above returns with the clock still
        // running.
        m_clock_timer.stop();
        m_close_timer.stop();
        return true;
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnClose(). CException.");
        // A failure in the close ends the process with code 1, which is why this path returns no
        // value.
        ExitProcessAfterLog(1);
    }
}

int CMainFrame::ConfirmClose() {
    const CTradeAppSettings& s = *m_settings;
    int answer = 1;
    if (s.OptionQuitConfirmation) {
        // Without a session callback the state counts as 0 and the longer text, made of two
        // strings, is shown.
        const int32_t state = m_ctx.session_state ? m_ctx.session_state() : 0;
        const std::string text = state == 3 || state == 4
                                     ? LoadResString(1691)
                                     : LoadResString(1701) + LoadResString(1702);
        // Cancel is the default button unless the option makes it OK, so a stray Enter keeps the
        // terminal open.
        const uint32_t def = s.OptionConfirmYesCancel ? 0 : MB_DEFBUTTON2;
        if (ProtocolMessageBox(1, text.c_str(), MB_ICONQUESTION | MB_OKCANCEL | def) != IDOK)
            answer = 0;
    }
    // Asked only when the first question did not stop the close. Both passes run even if the first
    // is refused, and one refusal is enough to keep the window open.
    if (m_ctx.firm_count > 0 && s.OptionAskDeleteOrders && answer)
        for (int pass = 0; pass < 2; ++pass)
            if (!AskDeleteOrders(pass)) answer = 0;
    return answer;
}

bool CMainFrame::AskDeleteOrders(int pass) {
    const CTradeAppSettings& s = *m_settings;
    try {
        // Without an order source the count stays 0 and nothing is asked. Pass 0 counts a single
        // client's orders unless the all-codes option is on; pass 1 leaves the client code empty.
        long count = 0;
        if (m_ctx.orders)
            count = m_ctx.orders->CountActiveOrders(
                pass, m_ctx.firm_code,
                pass == 0 && !s.OptionAllCode ? m_ctx.client_code : std::string());
        if (count <= 0) return true;
        const std::string text = LoadResStringWith(pass == 0 ? 1704 : 1703, std::to_string(count));
        const uint32_t def = s.OptionConfirmYesCancel ? 0 : MB_DEFBUTTON3;
        const int choice =
            ProtocolMessageBox(1, text.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION | def);
        // Cancel gives up the close. No keeps the orders and lets the close go on.
        if (choice == IDCANCEL) return false;
        if (choice != IDYES) return true;

        const DelUserOrdersRequest request = UserOrdersRequest(3, pass);
        DelUserOrdersReply reply;
        BeginWaitCursor();
        try {
            reply = SendDelUserOrders(request);
            EndWaitCursor();
        } catch (const ext::ZvTransactionError& e) {
            // The cursor is restored before the message boxes, which would otherwise show the wait
            // cursor.
            EndWaitCursor();
            ReportDelUserOrdersError(e.code());
            const uint32_t def2 = s.OptionConfirmYesCancel ? 0 : MB_DEFBUTTON2;
            // The orders may still stand after this error, so the user decides whether to close
            // all the same.
            return ProtocolMessageBox(1, LoadResString(1705).c_str(),
                                      MB_OKCANCEL | MB_ICONQUESTION | def2) == IDOK;
        } catch (...) {
            EndWaitCursor();
            // Goes to the outer handler, which reports the failure and lets the close continue.
            throw;
        }
        // A reply with an error code but no text passes silently, and in either case the close
        // goes on.
        if (reply.code != 0 && !reply.text.empty())
            ProtocolMessageBox(1, reply.text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return true;
    } catch (...) {
        ProtocolMessageBox(1, LoadResString(1708).c_str(), MB_OK | MB_ICONERROR);
        return true;
    }
}

DelUserOrdersRequest CMainFrame::UserOrdersRequest(int32_t direction, int32_t kind) const {
    DelUserOrdersRequest request;
    request.firm_code = m_ctx.firm_code;
    request.code_mode = m_settings->OptionAllCode ? 11 : 1;
    request.direction = direction;
    request.order_kind = kind;
    // For a client login the request is narrowed to the last three characters of the login code:
    // "AB12345" gives "345". A shorter code, or another kind of login, leaves the field empty.
    if (m_ctx.client_login && m_ctx.login_code.size() >= 3)
        request.client_code = m_ctx.login_code.substr(m_ctx.login_code.size() - 3);
    return request;
}

DelUserOrdersReply CMainFrame::SendDelUserOrders(const DelUserOrdersRequest& request) {
    // The wait serves paints and posted events and drops the user's input.
    const ext::WaitCallback wait = [] { WaitPump(); };
    // A function set in place of the transaction takes the whole request and gets the same wait
    // callback.
    if (m_del_user_orders) return m_del_user_orders(request, wait);
    // Thrown as a transaction error so that AskDeleteOrders treats a missing connection like a
    // failed request and asks whether to close anyway.
    if (!m_ctx.transaction) throw ext::ZvTransactionError(0, "no transaction connection");
    DelUserOrdersReply reply;
    FutDelUserOrders(*m_ctx.transaction, request.firm_code, request.code_mode, request.direction,
                     request.order_kind, request.client_code, std::string(), 0, std::string(),
                     reply.code, reply.text, reply.deleted, wait);
    return reply;
}

// --- Views (until they dock) ---------------------------------------------

void CMainFrame::AddView(const std::string& key, QWidget* view, const std::string& caption) {
    if (!view) return;
    // A different view under the same key is replaced. It is deleted later, from the event loop,
    // as one of its own handlers may still be running; adding the same view again keeps it.
    if (QWidget* old = FindView(key); old && old != view) old->deleteLater();
    // The view becomes a window of its own that is still destroyed with the frame. setParent hides
    // it, hence the show at the end.
    view->setParent(this, Qt::Window);
    view->setWindowTitle(QString::fromStdString(caption));
    m_views[key] = view;
    view->show();
}

void CMainFrame::ActivateView(const std::string& key) {
    // Views held here take precedence; other keys go to the docking frame.
    if (QWidget* view = FindView(key)) {
        view->show();
        view->raise();
        view->activateWindow();
        return;
    }
    CMDIDockFrame::ActivateView(key);
}

void CMainFrame::CloseView(const std::string& key) {
    const auto it = m_views.find(key);
    if (it == m_views.end()) {
        // A docked view's tab: its close takes the key off the desk.
        CMDIDockFrame::CloseView(key);
        return;
    }
    // The widget is deleted at once, so the caller must not use its pointer afterwards. The entry
    // and the desk's record of the key go with it.
    delete it->second.data();
    m_views.erase(it);
    SetPaneOnCurrentDesk(key, false);
}

QWidget* CMainFrame::FindView(const std::string& key) const {
    const auto it = m_views.find(key);
    return it == m_views.end() ? nullptr : it->second.data();
}

// --- Help menu -------------------------------------------------------------

void CMainFrame::OnHelpIndex() {
    // A null help file name is passed on as an empty string.
    m_support->OnHelpIndex(m_ctx.names.help_file ? m_ctx.names.help_file : "");
}

void CMainFrame::OnPrepareProtocol() {
    // Takes the same server-corrected time as the clock pane.
    m_support->OnPrepareProtocol(m_ctx.now() - g_nServerTimeOffset.load());
}

void CMainFrame::OnMailToSupport() {
    m_support->OnMailToSupport();
}

void CMainFrame::OnDiagnosticUtility() {
    m_support->OnDiagnosticUtility();
}
