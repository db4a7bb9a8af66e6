/*
 * Runs the launcher's main window, turning clicks, keys, tray commands and hand-overs from a
 * second launcher into calls on the controller. InitDialog starts the controller and fills the
 * window; hand-overs that come earlier wait in a queue. UpdateRouterState then sets the log-in
 * mode, the buttons and the message subscription from the router's status, and carries out starts
 * or a log-out left pending. New messages reach the window through a queued call to
 * OnMessagesChanged, which sets the row count, while the list's model reads the texts from the
 * store on demand.
 */
#include "vordane/launcher_dlg.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <cstring>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "ext/stream_locker.h"
#include "plat/file.h"
#include "vordane/launcher_controller.h"
#include "vordane/launcher_controls.h"
#include "vordane/launcher_dlg_controller.h"
#include "vordane/profile_dialogs.h"
#include "vordane/sys_messages.h"
#include "zv_version.h"
#include "zvsys/log.h"

namespace {

enum : uint32_t {
    kStrAbout = 200,
    kStrCloseAll = 205,
    kStrSettingsChanged = 206,
    kStrLogoutStop = 215,
    kStrNewLauncher = 245,
    kStrRestartBoth = 246,
    kStrRestartFutures = 247,
    kStrRestartOptions = 248,
    kStrStartBoth = 249,
    kStrStartFutures = 250,
    kStrStartOptions = 251,
    kStrInstall = 253,
    kStrTipLogin = 254,
    kStrTipFutures = 255,
    kStrTipOptions = 256,
    kStrLanguage = 257,
    kStrTabMessages = 258,
    kStrTabJournal = 259,
    kStrHandOverDropped = 62601,
};

constexpr uint32_t kIconLoggedIn = 137;
constexpr uint32_t kIconNotLoggedIn = 139;
constexpr int kMenuTray = 142;
// The width of the frame by which the frameless window is resized.
constexpr int kSizingBorder = 4;

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CLauncherDlg::kIDD, control));
}

// Dialog units of the template's font (8-point "MS Sans Serif": 6 x 13
// base units) to pixels.
int DuX(int x) {
    // Adding half the divisor rounds to the nearest pixel: 69 units are 103.5 pixels and become
    // 104.
    return (x * 6 + 2) / 4;
}
int DuY(int y) {
    return (y * 13 + 4) / 8;
}
QRect DuRect(int x, int y, int w, int h) {
    // Width and height are differences of converted edges, so controls that touch in dialog units
    // touch in pixels too. For x 69 and width 145 the edges are 104 and 321, which gives 217;
    // converting 145 alone would give 218 and overlap the neighbour by a pixel.
    return QRect(DuX(x), DuY(y), DuX(x + w) - DuX(x), DuY(y + h) - DuY(y));
}

// The template's client area.
constexpr int kTemplateWidth = 225;
constexpr int kTemplateHeight = 260;

// Only the upper 16 bits decide; any status that shares them with kLoggedInClass counts as logged
// in, whatever its lower bits are.
bool IsLoggedIn(int32_t status) {
    return (static_cast<uint32_t>(status) & 0xFFFF0000u) == CLauncherDlg::kLoggedInClass;
}

// The data-source combo as the controller fills it.
class ComboList : public IDataSourceList {
  public:
    // The combo's signals stay blocked as long as this object lives, so filling and selecting are
    // not reported as changes. Keep it in a narrow scope, or later changes go unreported as well.
    explicit ComboList(QComboBox* combo) : m_combo(combo), m_block(combo) {}
    void Clear() override { m_combo->clear(); }
    void Add(const std::string& text) override { m_combo->addItem(QString::fromStdString(text)); }
    void Select(int position) override { m_combo->setCurrentIndex(position); }

  private:
    QComboBox* m_combo;
    QSignalBlocker m_block;
};

bool DefaultAsk(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vordane"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Plain text, so that characters such as < in a message are shown and not read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Closing the box without an answer counts as No.
    return box.exec() == QMessageBox::Yes;
}

void DefaultTell(QWidget* parent, const QString& text, bool info) {
    QMessageBox box(info ? QMessageBox::Information : QMessageBox::NoIcon,
                    QStringLiteral("Vordane"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

// The messages list's rows: as many as the window last set (the store may
// hold more meanwhile), each read from the store when shown.
class CLauncherMessagesModel : public QAbstractTableModel {
  public:
    explicit CLauncherMessagesModel(CLauncherDlg* dlg) : QAbstractTableModel(dlg), m_dlg(dlg) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // Rows have no children: the table is flat, and Qt asks for the children of a row through
        // this same method.
        return parent.isValid() ? 0 : m_count;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return m_dlg->MessageText(index.row(), index.column());
    }
    int Count() const { return m_count; }
    // The count changes at the end, so that rows keep their numbers and the
    // view neither scrolls nor loses its selection.
    void SetCount(int n) {
        // Going from 3 rows to 5 announces rows 3 and 4 as new, and going back to 3 announces the
        // same two as removed. Qt needs m_count to change between the begin and end calls, or
        // views would see a count that disagrees with what was announced.
        if (n > m_count) {
            beginInsertRows({}, m_count, n - 1);
            m_count = n;
            endInsertRows();
        } else if (n < m_count) {
            beginRemoveRows({}, n, m_count - 1);
            m_count = n;
            endRemoveRows();
        }
    }
    // Row 0 is the newest message, so one new record shifts the text of every row. SetCount
    // reports only the rows added at the end; this call makes the view read the others again.
    void Refresh() {
        if (m_count > 0) emit dataChanged(index(0, 0), index(m_count - 1, 1));
    }

  private:
    CLauncherDlg* m_dlg;
    int m_count = 0;
};

CLauncherDlg::CLauncherDlg(ILauncherDlgController& controller, bool startInTray, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_controller(controller),
      m_startInTray(startInTray),
      m_ask(DefaultAsk),
      m_tell(DefaultTell) {
    setWindowTitle(QString::fromStdString(controller.WindowName()));
    setWindowIcon(QIcon(LauncherBitmap(110)));
    // The editor, the menus and the question and message boxes are run through callables, so their
    // modal loops can be replaced without touching the logic that uses the answers.
    m_runEditor = [](CProfileEditor& editor) { return editor.exec() == QDialog::Accepted; };
    m_runMenu = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };
    CreateControls();
    resize(DuX(kTemplateWidth), DuY(kTemplateHeight));
    // Must follow the resize, since the sizes and positions of this moment, with a window of 338
    // by 423 pixels, become the base for resizeEvent.
    RecordLayout();
}

// Does the steps of UnsubscribeMessages but leaves out its OnMessagesChanged call, which would
// touch the model and write a report while the window is going away. The listener has to be
// removed here, because records arrive on another thread and would otherwise call into a destroyed
// window.
CLauncherDlg::~CLauncherDlg() {
    if (m_store) {
        m_store->RequestClose();
        m_store->RemoveRecordListener(this);
        m_store.reset();
    }
}

void CLauncherDlg::CreateControls() {
    // Created before the two buttons that lie on it: Qt stacks later siblings above earlier ones,
    // and the caption would otherwise cover them.
    m_caption = new CCaptionStatic(this);
    m_caption->setGeometry(DuRect(0, 0, 225, 12));
    m_minimize = new CMinimizeButton(this);
    m_minimize->setGeometry(DuRect(185, 1, 17, 9));
    m_minimize->setFocusPolicy(Qt::NoFocus);
    m_close = new CCloseButton(this);
    m_close->setGeometry(DuRect(204, 1, 17, 9));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_banner = new QLabel(this);
    m_banner->setGeometry(DuRect(8, 18, 206, 35));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setPixmap(LauncherBitmap(111));

    auto label = [this](uint32_t id, const char* fallback, QRect r) {
        // The resource text comes first; the built-in text serves only when the resource has none.
        QString text = DialogText(id);
        auto* l = new QLabel(text.isEmpty() ? QString::fromUtf8(fallback) : text, this);
        // Room to the left for a wider font than the template's.
        l->setGeometry(r.adjusted(-r.left(), 0, 0, 0));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    label(1014, "Подключиться к ", DuRect(8, 62, 61, 8));
    m_dataSource = new QComboBox(this);
    m_dataSource->setGeometry(DuRect(69, 59, 145, 13));
    m_dataSource->setMaxVisibleItems(8);
    label(1011, "Пользователь ", DuRect(8, 78, 61, 8));
    m_user = new QLineEdit(this);
    m_user->setGeometry(DuRect(69, 75, 145, 13));
    label(1012, "Пароль ", DuRect(8, 92, 61, 8));
    m_password = new QLineEdit(this);
    m_password->setGeometry(DuRect(69, 91, 145, 13));
    m_password->setEchoMode(QLineEdit::Password);
    label(1018, "Статус роутера ", DuRect(16, 119, 53, 10));
    m_stateIcon = new QLabel(this);
    m_stateIcon->setGeometry(DuRect(71, 114, 20, 20));
    m_stateIcon->setAlignment(Qt::AlignCenter);
    m_login = new CLoginButton(this);
    m_login->setGeometry(DuRect(100, 110, 34, 29));
    m_futures = new CFuturesButton(this);
    m_futures->setGeometry(DuRect(140, 110, 34, 29));
    m_options = new COptionsButton(this);
    m_options->setGeometry(DuRect(180, 110, 34, 29));
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(m_login), static_cast<QAbstractButton*>(m_futures),
          static_cast<QAbstractButton*>(m_options)})
        b->setFocusPolicy(Qt::StrongFocus);
    m_login->setToolTip(Res(kStrTipLogin));
    m_futures->setToolTip(Res(kStrTipFutures));
    m_options->setToolTip(Res(kStrTipOptions));

    m_tabs = new QTabBar(this);
    m_tabs->setGeometry(DuRect(8, 146, 206, 15));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideRight);
    m_tabs->addTab(Res(kStrTabMessages));
    m_tabs->addTab(Res(kStrTabJournal));
    m_messages = new QTreeView(this);
    m_messages->setGeometry(DuRect(8, 159, 206, 94));
    m_model = new CLauncherMessagesModel(this);
    m_messages->setModel(m_model);
    m_messages->setHeaderHidden(true);
    m_messages->setRootIsDecorated(false);
    // Lets the view measure one row and use its height for all, which matters when the store holds
    // many messages.
    m_messages->setUniformRowHeights(true);
    m_messages->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_messages->header()->setStretchLastSection(false);
    m_messages->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_journal = new QListWidget(this);
    // Both lists take the same rectangle and OnTabChange shows one at a time. The journal starts
    // hidden because the first tab, the messages, is current.
    m_journal->setGeometry(DuRect(8, 159, 206, 94));
    m_journal->hide();

    // Goes through closeEvent, so the button asks the same question as any other way of closing.
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_minimize, &QAbstractButton::clicked, this, &CLauncherDlg::HideToTray);
    connect(m_login, &QAbstractButton::clicked, this, &CLauncherDlg::OnLoginButton);
    connect(m_futures, &QAbstractButton::clicked, this, [this] { m_controller.StartFutures(); });
    connect(m_options, &QAbstractButton::clicked, this, [this] { m_controller.StartOptions(); });
    connect(m_tabs, &QTabBar::currentChanged, this, &CLauncherDlg::OnTabChange);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // putting the selection back in code does not start another round.
    connect(m_dataSource, &QComboBox::activated, this, &CLauncherDlg::OnDataSourceChange);
    connect(m_messages, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        const QModelIndexList rows = m_messages->selectionModel()->selectedRows();
        if (!rows.isEmpty()) OnMessageDblClk(rows.front().row());
    });
    // These five have Enter handled in eventFilter before they see the key themselves.
    for (QWidget* w : {static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_password),
                       static_cast<QWidget*>(m_login), static_cast<QWidget*>(m_futures),
                       static_cast<QWidget*>(m_options)})
        w->installEventFilter(this);
}

// Stores the geometry at template size. resizeEvent works from these values and not from the
// current ones, so rounding errors do not add up over many resizes.
void CLauncherDlg::RecordLayout() {
    Layout& l = m_layout;
    l.window = size();
    l.captionWidth = m_caption->width();
    l.tabsWidth = m_tabs->width();
    l.bannerWidth = m_banner->width();
    l.comboWidth = m_dataSource->width();
    l.userWidth = m_user->width();
    l.passwordWidth = m_password->width();
    l.messages = m_messages->size();
    l.journal = m_journal->size();
    l.closeLeft = m_close->x();
    l.minimizeLeft = m_minimize->x();
    l.loginLeft = m_login->x();
    l.futuresLeft = m_futures->x();
    l.optionsLeft = m_options->x();
    // The window cannot shrink below its recorded size, which keeps the differences in resizeEvent
    // at zero or above.
    setMinimumSize(l.window);
    m_layoutRecorded = true;
}

// Returns the controller's start code, zero for success. On failure the window is not shown here,
// and the waiting hand-overs are turned down through m_startFailed, so their senders get no
// acknowledgement.
uint32_t CLauncherDlg::InitDialog() {
    m_loginMode = true;
    const uint32_t rc = m_controller.Start();
    if (rc != 0) {
        m_startFailed = true;
        RunHandOverQueue();
        return rc;
    }
    {
        // The inner scope ends the signal block of ComboList before the rest of the start goes on.
        ComboList list(m_dataSource);
        m_controller.FillDataSourceCombo(list);
    }
    m_shownDataSource = m_dataSource->currentIndex();
    const LauncherCommandBlock block = m_controller.CommandBlock();
    // Starts asked for on the launcher's own command line are only noted. They have to be noted
    // before UpdateRouterState runs, which carries them out at once if the router is already
    // logged in and otherwise on a later call.
    if (block.f) m_futuresStartPending = true;
    if (block.o) m_optionsStartPending = true;
    UpdateRouterState();
    OnMessagesChanged();
    // A launcher started for the tray shows only from the tray, when there
    // is one.
    if (!(m_startInTray && m_controller.TrayAvailable())) show();
    m_user->setText(QString::fromStdString(m_controller.LoadUserName()));
    if (m_user->text().isEmpty())
        m_user->setFocus();
    else
        m_password->setFocus();
    // Set before the queue is worked off, so from here on TakeHandOver carries out a new hand-over
    // directly.
    m_initDone = true;
    RunHandOverQueue();
    return 0;
}

// Drops lines from the top until there is room, so the list holds at most kJournalLines. takeItem
// hands the item over to the caller, which is why it is deleted here. Making the new line current
// scrolls it into view.
void CLauncherDlg::AddJournalLine(const QString& line) {
    while (m_journal->count() >= kJournalLines) delete m_journal->takeItem(0);
    m_journal->addItem(line);
    m_journal->setCurrentRow(m_journal->count() - 1);
}

void CLauncherDlg::SetStateIcon(uint32_t id) {
    // The status may be reported many times without a change; this avoids scaling the image again
    // each time.
    if (m_stateIconId == id) return;
    m_stateIconId = id;
    // The label is 30 by 33 pixels, so the bound is 30 by 32 and a square icon comes out at 30 by
    // 30.
    m_stateIcon->setPixmap(LauncherBitmap(id).scaled(m_stateIcon->size().boundedTo(QSize(32, 32)),
                                                     Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation));
}

// Brings the controls in line with the router's status and the two programs. It may be called as
// often as wanted: subscribing twice does nothing, and a pending flag is cleared before its action
// runs, so each request is carried out once.
void CLauncherDlg::UpdateRouterState() {
    const bool futuresRunning = m_controller.FuturesRunning();
    const bool optionsRunning = m_controller.OptionsRunning();
    if (IsLoggedIn(m_controller.RouterStatus())) {
        SubscribeMessages();
        SetStateIcon(kIconLoggedIn);
        m_user->setEnabled(false);
        m_password->setEnabled(false);
        m_login->SetLoginLook(false);
        m_login->update();
        m_loginMode = false;
        m_controller.SaveUserName(m_user->text().toStdString());
        const bool futures = m_controller.FuturesConfigured() && !futuresRunning;
        m_futures->setEnabled(futures);
        // A pending start waits until the program is configured and not running; the flag stays
        // set through the calls where that does not hold.
        if (futures && m_futuresStartPending) {
            m_futuresStartPending = false;
            m_controller.StartFutures();
        }
        const bool options = m_controller.OptionsConfigured() && !optionsRunning;
        m_options->setEnabled(options);
        if (options && m_optionsStartPending) {
            m_optionsStartPending = false;
            m_controller.StartOptions();
        }
        // Second half of DoLogout: the log-out waits for the call that finds both programs ended.
        if (m_logoutPending && !futuresRunning && !optionsRunning) {
            m_logoutPending = false;
            Logout();
        }
    } else {
        UnsubscribeMessages();
        // While a program still runs after the log-in is lost, the edits stay as they were and the
        // button goes on meaning log-out. Logging in again is offered only when both programs have
        // ended.
        if (!futuresRunning && !optionsRunning) {
            m_user->setEnabled(true);
            m_password->setEnabled(true);
            m_login->SetLoginLook(true);
            m_login->update();
            m_loginMode = true;
        }
        SetStateIcon(kIconNotLoggedIn);
        m_futures->setEnabled(false);
        m_options->setEnabled(false);
    }
    WriteStateReport();
    // From the event loop: a failed log-in shows its box there.
    if (m_hasPendingLogin && m_loginMode && m_controller.HasRouterConnection())
        QMetaObject::invokeMethod(this, &CLauncherDlg::RunPendingLogin, Qt::QueuedConnection);
}

// Writes the shown state as text, one value a line: with both start buttons enabled after a log-in
// it begins with "state 137", "login 0", "futures 1", "options 1" and the message count. An empty
// path turns the report off.
void CLauncherDlg::WriteStateReport() const {
    if (m_reportPath.empty()) return;
    std::string text = "state " + std::to_string(m_stateIconId) + "\nlogin " +
                       (m_loginMode ? "1" : "0") + "\nfutures " +
                       (m_futures->isEnabled() ? "1" : "0") + "\noptions " +
                       (m_options->isEnabled() ? "1" : "0") + "\nmessages " +
                       std::to_string(m_model->Count()) + "\n";
    // One line for each message, newest first, with time and text parted by a tab.
    for (int row = 0; row < m_model->Count(); ++row)
        text += MessageText(row, 0).toStdString() + "\t" + MessageText(row, 1).toStdString() + "\n";
    // Replaced whole, so that a reader never sees half of it.
    std::error_code ec;
    // Mode 0600 lets only the owner read the file, which holds message texts.
    plat::ReplaceFile(m_reportPath, text, 0600, ec);
}

// The flag that UpdateRouterState sets together with the button's look also picks its action, so
// the two agree.
void CLauncherDlg::OnLoginButton() {
    if (m_loginMode)
        DoLogin();
    else
        DoLogout();
}

void CLauncherDlg::DoLogin() {
    const std::string user = m_user->text().toStdString();
    std::string password = m_password->text().toStdString();
    // The password stays in the edit no longer than the attempt.
    m_password->clear();
    LoginWith(user, std::move(password));
}

// Only stores the log-in; UpdateRouterState posts the attempt once the router connection is there
// and the window is in log-in mode. A second call before that replaces the first.
void CLauncherDlg::SetPendingLogin(LauncherLogin login) {
    m_pendingLogin = std::move(login);
    m_hasPendingLogin = true;
}

void CLauncherDlg::RunPendingLogin() {
    // Checked again because the call was queued: the connection may have gone meanwhile, or
    // several calls may have been posted, of which only the first finds the flag set.
    if (!m_hasPendingLogin || !m_loginMode || !m_controller.HasRouterConnection()) return;
    // Cleared before the attempt, so a refused log-in is not repeated at the next status change.
    m_hasPendingLogin = false;
    LauncherLogin login = std::move(m_pendingLogin);
    m_user->setText(QString::fromStdString(login.user));
    LoginWith(login.user, std::move(login.password));
}

// Tries the log-in and shows a box only on failure; after a success the controls change through
// UpdateRouterState. Each known code has its own string, for example 0x6009 gives string 210, and
// any other code falls back to 214.
void CLauncherDlg::LoginWith(const std::string& user, std::string password) {
    const uint32_t code = m_controller.Login(user, std::move(password));
    std::fill(password.begin(), password.end(), '\0');
    uint32_t id = 0;
    switch (code) {
        case 0:
            return;
        case 0x6003:
            id = 209;
            break;
        case 0x6004:
            id = 212;
            break;
        case 0x6009:
            id = 210;
            break;
        case 0x600A:
            id = 208;
            break;
        case 0x6016:
            id = 211;
            break;
        case 0x7002:
            id = 213;
            break;
        case 0x7004:
            id = 207;
            break;
        default:
            id = 214;
            break;
    }
    m_tell(this, Res(id), false);
}

// With nothing running the log-out happens at once. Otherwise the user is asked, both programs are
// told to stop, and the log-out itself is left to UpdateRouterState, so it does not happen while
// one of them still runs.
void CLauncherDlg::DoLogout() {
    if (!m_controller.FuturesRunning() && !m_controller.OptionsRunning()) {
        Logout();
        return;
    }
    if (!Ask(Res(kStrLogoutStop))) return;
    m_controller.StopFutures();
    m_controller.StopOptions();
    m_logoutPending = true;
}

void CLauncherDlg::Logout() {
    UnsubscribeMessages();
    m_controller.Logout();
}

void CLauncherDlg::SubscribeMessages() {
    // One stream at a time: UpdateRouterState calls this on each pass while logged in. If the
    // controller gives no stream, m_store stays null and the next pass tries again.
    if (m_store) return;
    m_store = m_controller.CreateSysMessagesStream();
    if (m_store) m_store->AddRecordListener(this, &CLauncherDlg::OnMessageRecord);
}

// The record itself is not used. The window reads the store afresh when the posted call runs, so
// after a burst of records the first call may already show them all.
void CLauncherDlg::OnMessageRecord(const SysMessageRecord&) {
    // On the router connection's thread, under the store's lock: only post.
    QMetaObject::invokeMethod(this, &CLauncherDlg::OnMessagesChanged, Qt::QueuedConnection);
}

// Closes the stream and then empties the list: with m_store null, OnMessagesChanged sets the row
// count to zero. Without a stream it returns at once, so repeated calls are harmless.
void CLauncherDlg::UnsubscribeMessages() {
    if (!m_store) return;
    m_store->RequestClose();
    m_store->RemoveRecordListener(this);
    m_store.reset();
    OnMessagesChanged();
}

QString CLauncherDlg::MomentText(const ZvTIME& moment, bool trailingBlank) {
    // A year of 1970 or earlier counts as no time and gives an empty text. Otherwise 5 March 2024,
    // 9:07:03 becomes "05.03.2024 09:07:03".
    if (moment.year <= 1970) return {};
    return QString::asprintf("%02u.%02u.%04u %02u:%02u:%02u", moment.day, moment.month, moment.year,
                             moment.hour, moment.minute, moment.second) +
           (trailingBlank ? QStringLiteral(" ") : QString());
}

QString CLauncherDlg::MessageText(int row, int column) const {
    if (!m_store || row < 0) return {};
    SysMessageHolder message;
    {
        // Only the holder is fetched under the reader lock; the text is made after the scope has
        // released it.
        ext::CZvDSLockReader<CZvSysMessagesDataStream> reader(m_store);
        const size_t n = reader->Size();
        // The row is checked against the store's present size, since that can differ from the
        // count the model was last given.
        if (static_cast<size_t>(row) >= n) return {};
        // Turns a row into a store index, newest first: with 5 records row 0 reads index 4 and row
        // 4 reads index 0.
        message = reader->At(n - 1 - static_cast<size_t>(row));
    }
    if (column == 0) return MomentText(message->Moment(), true);
    return QString::fromStdString(message->Text());
}

// Fits the list to the store and shows a balloon for the newest message when the count has
// changed. If several records came in since the last call, only the newest gets a balloon; if the
// count is the same, the texts are just read again.
void CLauncherDlg::OnMessagesChanged() {
    if (!m_store) {
        m_model->SetCount(0);
    } else {
        size_t n = 0;
        SysMessageHolder newest;
        {
            // Count and newest message are taken under one lock, so they belong together. The
            // balloon is shown after the lock is released, which keeps the controller from being
            // called while it is held.
            ext::CZvDSLockReader<CZvSysMessagesDataStream> reader(m_store);
            n = reader->Size();
            if (n > 0) newest = reader->At(n - 1);
        }
        if (static_cast<int>(n) != m_model->Count()) {
            m_model->SetCount(static_cast<int>(n));
            if (newest) {
                QString title = MomentText(newest->Moment(), false);
                // Keeps the balloon's title from being empty when the message has no time.
                if (title.isEmpty()) title = QStringLiteral(" ");
                m_controller.ShowBalloon(title.toStdString(), newest->MessageBody());
            }
        }
    }
    m_model->Refresh();
    m_messages->resizeColumnToContents(0);
    m_messages->resizeColumnToContents(1);
    update();
    WriteStateReport();
}

// Finds the message as MessageText does, but shows its body. The box opens only after the reader
// scope has ended; otherwise the store would stay locked until the user closed it.
void CLauncherDlg::OnMessageDblClk(int row) {
    if (!m_store || row < 0) return;
    SysMessageHolder message;
    {
        ext::CZvDSLockReader<CZvSysMessagesDataStream> reader(m_store);
        const size_t n = reader->Size();
        if (static_cast<size_t>(row) >= n) return;
        message = reader->At(n - 1 - static_cast<size_t>(row));
    }
    m_tell(this, QString::fromStdString(message->MessageBody()), true);
}

// Tab 1 is the journal, by the order in which CreateControls adds the tabs.
void CLauncherDlg::OnTabChange(int tab) {
    m_journal->setVisible(tab == 1);
    m_messages->setVisible(tab != 1);
}

// Handles a choice in the combo. Its last entry is no data source but opens the profile editor;
// any other entry switches the source after a question, because the switch stops everything that
// runs.
void CLauncherDlg::OnDataSourceChange(int index) {
    // The controller counts data sources from 1 and the combo from 0, so source 1 is entry 0.
    const int current = m_controller.CurrentDataSource() - 1;
    const auto restore = [&] {
        const QSignalBlocker block(m_dataSource);
        m_dataSource->setCurrentIndex(current);
    };
    if (index == m_dataSource->count() - 1) {
        // The selection goes back first, so the combo shows the real source while the editor is
        // open and after it is cancelled.
        restore();
        CProfileEditor editor(m_controller.Profiles(), this);
        if (m_runEditor(editor)) {
            m_controller.SetProfiles(editor.Profiles());
            m_controller.SaveProfiles();
            ComboList list(m_dataSource);
            m_controller.FillDataSourceCombo(list);
        }
    } else if (index != current) {
        if (Ask(Res(kStrSettingsChanged))) {
            // Everything is stopped under the old source before the new one is set, and the
            // monitor starts only once the new source is in place.
            m_controller.StopAll();
            m_controller.SetCurrentDataSource(index + 1,
                                              m_dataSource->itemText(index).toStdString());
            m_controller.StartMonitor();
        } else {
            restore();
        }
    }
    m_shownDataSource = m_dataSource->currentIndex();
    m_controller.SaveDataSource(m_controller.CurrentDataSource(),
                                m_controller.CurrentDataSourceName());
}

// Builds the menu afresh on each call, so its check mark and enabled items match the present
// state. Each action carries its command number as data, by which the choice is told apart after
// the menu closes.
void CLauncherDlg::ShowTrayMenu(const QPoint& at) {
    QMenu menu(this);
    auto menuText = [](uint32_t item, const char* fallback) {
        const std::string text = LoadResMenuText(kMenuTray, item);
        return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
    };
    QMenu* languages = menu.addMenu(menuText(kCmdLanguage, "Язык"));
    const CLanguageModules& modules = CLanguageModules::Instance();
    for (int i = 0; i < modules.GetLanguageCount(); ++i) {
        int32_t id = 0;
        std::string name;
        if (!modules.GetLanguage(i, id, name)) continue;
        // A language whose number would leave the range kept for languages is left out, since its
        // command could not be told from others or would be ignored.
        if (id < 0 || kCmdLanguageFirst + id > kCmdLanguageLast) continue;
        QAction* a = languages->addAction(QString::fromStdString(name));
        a->setData(kCmdLanguageFirst + id);
        a->setCheckable(true);
        a->setChecked(id == m_controller.InterfaceLanguage());
    }
    const bool loggedIn = IsLoggedIn(m_controller.RouterStatus());
    QAction* futures = menu.addAction(menuText(kCmdStartFutures, "Запустить Фьючерсы"));
    futures->setData(kCmdStartFutures);
    // The same conditions under which UpdateRouterState enables the start buttons in the window.
    futures->setEnabled(loggedIn && m_controller.FuturesConfigured() &&
                        !m_controller.FuturesRunning());
    QAction* options = menu.addAction(menuText(kCmdStartOptions, "Запустить Опционы"));
    options->setData(kCmdStartOptions);
    options->setEnabled(loggedIn && m_controller.OptionsConfigured() &&
                        !m_controller.OptionsRunning());
    QAction* exit = menu.addAction(menuText(kCmdExit, "Выход"));
    exit->setData(kCmdExit);
    activateWindow();
    QAction* chosen = m_runMenu(menu, at);
    // A null action means that the menu was dismissed.
    if (chosen == nullptr || !chosen->isEnabled()) return;
    const int command = chosen->data().toInt();
    if (command == kCmdStartFutures)
        m_controller.StartFutures();
    else if (command == kCmdStartOptions)
        m_controller.StartOptions();
    else if (command == kCmdExit)
        close();
    else if (command >= kCmdLanguageFirst && command <= kCmdLanguageLast)
        OnLanguage(command);
}

void CLauncherDlg::OnLanguage(int command) {
    // Undoes the sum made in ShowTrayMenu: command kCmdLanguageFirst + 2 is language 2.
    const int32_t language = command - kCmdLanguageFirst;
    if (language == m_controller.InterfaceLanguage()) return;
    // The choice is neither set nor saved unless the user agrees.
    if (!Ask(Res(kStrLanguage))) return;
    m_controller.SetInterfaceLanguage(language);
    m_controller.SaveInterfaceLanguage(language);
}

// Takes a command block from a second launcher. Once the start is done it is carried out at once
// and then acknowledged; before that it waits in a queue together with its acknowledgement, so the
// sender hears nothing until its request has really been handled.
void CLauncherDlg::TakeHandOver(const LauncherCommandBlock& block, CHandOverAck ack) {
    if (m_initDone) {
        OnCopyData(block);
        ack.Acknowledge();
        return;
    }
    if (m_queued.size() >= kMaxQueuedHandOvers) {
        // Dropped unacknowledged: the second launcher reports the failure.
        ZvLogErrorEx("mqpm", "A hand-over before the start is dropped: too many are waiting");
        return;
    }
    m_queued.emplace_back(block, std::move(ack));
}

void CLauncherDlg::RunHandOverQueue() {
    while (!m_queued.empty()) {
        // The entry is moved out and removed before it is handled, so the queue no longer holds it
        // if handling it leads back here.
        auto [block, ack] = std::move(m_queued.front());
        m_queued.pop_front();
        if (m_startFailed) {
            m_controller.WriteJournal(LoadResString(kStrNewLauncher) + " " +
                                      LoadResString(kStrHandOverDropped));
            // Unacknowledged: the second launcher reports the failure.
            continue;
        }
        OnCopyData(block);
        ack.Acknowledge();
    }
}

// Carries out a command block: it replaces the launcher's own block, writes a journal line, then
// either installs a package or starts and restarts programs, and at the end brings back what the
// earlier block still has to say. The old block is copied during the swap for that last step.
void CLauncherDlg::OnCopyData(const LauncherCommandBlock& block) {
    LauncherCommandBlock old;
    m_controller.UpdateCommandBlock([&](LauncherCommandBlock& own) {
        old = own;
        own = block;
    });
    ZvLogInfoEx("mqpm", "A command block is taken: f=%d o=%d fr=%d or=%d", block.f, block.o,
                block.fr, block.or_);
    uint32_t textId = 0;
    // A pair has its own text, restarts before starts. Otherwise the last flag that is set wins:
    // with f and or_ both set the text is kStrRestartOptions, although both requests are carried
    // out below.
    if (block.fr && block.or_) {
        textId = kStrRestartBoth;
    } else if (block.f && block.o) {
        textId = kStrStartBoth;
    } else {
        if (block.f) textId = kStrStartFutures;
        if (block.o) textId = kStrStartOptions;
        if (block.fr) textId = kStrRestartFutures;
        if (block.or_) textId = kStrRestartOptions;
    }
    std::string text = textId != 0 ? LoadResString(textId) : std::string();
    const std::string install(FieldText(block.installFile, sizeof block.installFile));
    if (!install.empty()) {
        // The install text replaces any start text, with the file name put in for the first "%s".
        text = LoadResString(kStrInstall);
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, install);
    }
    if (!text.empty()) m_controller.WriteJournal(LoadResString(kStrNewLauncher) + " " + text);
    // An install ends the launcher: everything is stopped, the package is installed and Closed is
    // emitted. Start and restart flags in the same block are not looked at.
    if (!install.empty()) {
        m_controller.StopAll();
        m_controller.InstallPackage();
        emit Closed();
        return;
    }
    const bool loggedIn = IsLoggedIn(m_controller.RouterStatus());
    if (block.f) {
        if (loggedIn) {
            m_controller.StartFutures();
        } else {
            // Without a log-in the start is left to UpdateRouterState, and the window comes
            // forward so that the user can log in.
            m_futuresStartPending = true;
            ShowFromTray();
        }
    }
    if (block.o) {
        if (loggedIn) {
            m_controller.StartOptions();
        } else {
            m_optionsStartPending = true;
            ShowFromTray();
        }
    }
    if (block.fr) {
        // The flag is set to whether the program runs at this moment, before StartFutures is
        // called; a restart asked for while nothing runs thus has fr at 0 when the start begins.
        const bool running = m_controller.FuturesRunning();
        m_controller.UpdateCommandBlock(
            [&](LauncherCommandBlock& own) { own.fr = running ? 1 : 0; });
        m_controller.StartFutures();
    }
    if (block.or_) {
        const bool running = m_controller.OptionsRunning();
        m_controller.UpdateCommandBlock(
            [&](LauncherCommandBlock& own) { own.or_ = running ? 1 : 0; });
        m_controller.StartOptions();
    }
    // Merges the earlier block into the new one: a restart flag that was set stays set, and empty
    // arguments are filled from before. If the old fr was 1 and the new one is 0, it ends as 1;
    // arguments given in the new block are kept.
    m_controller.UpdateCommandBlock([&](LauncherCommandBlock& own) {
        if (old.fr) own.fr = 1;
        if (old.or_) own.or_ = 1;
        if (own.futArgs[0] == '\0') std::memcpy(own.futArgs, old.futArgs, sizeof own.futArgs);
        if (own.optArgs[0] == '\0') std::memcpy(own.optArgs, old.optArgs, sizeof own.optArgs);
    });
}

void CLauncherDlg::ShowFromTray() {
    // The minimised state has to go first, since show() alone would bring the window back still
    // minimised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CLauncherDlg::HideToTray() {
    // Without a tray a hidden window could not come back.
    if (m_controller.TrayAvailable())
        hide();
    else
        showMinimized();
}

void CLauncherDlg::OnAbout() {
    QMessageBox box(
        QMessageBox::NoIcon, QString::fromStdString(LoadResDialogText(100, 0)),
        QString::fromStdString(LoadResDialogText(100, 1010)) + QStringLiteral(ZV_VERSION),
        QMessageBox::Ok, this);
    box.setIconPixmap(LauncherBitmap(110));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Gives Enter, on the main keys or the keypad, a meaning for each control: from the user name it
// goes to the password, and from the password it acts like the log-in button. Returning true keeps
// the key from the control, so it does not act twice.
bool CLauncherDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_futures) {
                m_controller.StartFutures();
                return true;
            }
            if (watched == m_options) {
                m_controller.StartOptions();
                return true;
            }
            if (watched == m_user) {
                m_password->setFocus();
                return true;
            }
            if (watched == m_password || watched == m_login) {
                OnLoginButton();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Asks before closing unless the controller is already closing; a No leaves the window and its
// subscription untouched. Closed is emitted last, when the message stream has been let go.
void CLauncherDlg::closeEvent(QCloseEvent* event) {
    if (!m_controller.Closing() && !Ask(Res(kStrCloseAll))) {
        event->ignore();
        return;
    }
    UnsubscribeMessages();
    event->accept();
    emit Closed();
}

void CLauncherDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Until the layout is recorded there is no base to measure from, so earlier events move
    // nothing.
    if (!m_layoutRecorded) return;
    const Layout& l = m_layout;
    const int dx = width() - l.window.width();
    const int dy = height() - l.window.height();
    m_caption->resize(l.captionWidth + dx, m_caption->height());
    m_tabs->resize(l.tabsWidth + dx, m_tabs->height());
    m_banner->resize(l.bannerWidth + dx, m_banner->height());
    m_dataSource->resize(l.comboWidth + dx, m_dataSource->height());
    m_user->resize(l.userWidth + dx, m_user->height());
    m_password->resize(l.passwordWidth + dx, m_password->height());
    m_messages->resize(l.messages.width() + dx, l.messages.height() + dy);
    m_journal->resize(l.journal.width() + dx, l.journal.height() + dy);
    m_close->move(l.closeLeft + dx, m_close->y());
    m_minimize->move(l.minimizeLeft + dx, m_minimize->y());
    m_options->move(l.optionsLeft + dx, m_options->y());
    // The three buttons share the extra width evenly: for dx of 30 they move by 10, 20 and 30, so
    // each gap grows by 10.
    m_login->move(l.loginLeft + dx / 3, m_login->y());
    m_futures->move(l.futuresLeft + 2 * dx / 3, m_futures->y());
    update();
}

void CLauncherDlg::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The caption's colours depend on whether the window is active, so it has to be painted
        // again when that changes.
        update();
        m_caption->update();
    } else if (event->type() == QEvent::WindowStateChange && isMinimized() &&
               m_controller.TrayAvailable()) {
        // Minimising means going to the tray.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

void CLauncherDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow* w = windowHandle();
    // There is no native window to size or move until the widget has been created on screen.
    if (w == nullptr) return;
    // The frame keeps sizing the window; any other free spot drags it.
    const QPoint p = event->position().toPoint();
    // Two edges can be set at once, which sizes by the corner: a press at (2, 1) gives left and
    // top. In a window 338 wide the right edge takes columns 334 to 337.
    Qt::Edges edges;
    if (p.x() < kSizingBorder) edges |= Qt::LeftEdge;
    if (p.x() >= width() - kSizingBorder) edges |= Qt::RightEdge;
    if (p.y() < kSizingBorder) edges |= Qt::TopEdge;
    if (p.y() >= height() - kSizingBorder) edges |= Qt::BottomEdge;
    if (edges)
        w->startSystemResize(edges);
    else
        w->startSystemMove();
}

void CLauncherDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The About box is offered from the caption bar, which has no system
    // menu.
    if (!m_caption->geometry().contains(event->pos())) return;
    const QString text = Res(kStrAbout);
    // Without the string there would be only an empty entry, so no menu is shown.
    if (text.isEmpty()) return;
    QMenu menu(this);
    QAction* about = menu.addAction(text);
    if (m_runMenu(menu, event->globalPos()) == about) OnAbout();
}
