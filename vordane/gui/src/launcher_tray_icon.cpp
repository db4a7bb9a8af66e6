/*
 * Shows the tray icon with its tip and balloons, and turns clicks on it into signals. The public
 * calls convert their texts at once and then do the icon work on this object's own thread. A timer
 * polls for the desktop's tray, and m_available carries the last answer to callers on other
 * threads.
 */
#include "vordane/launcher_tray_icon.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include "base/res_string.h"

namespace {

// A tray that comes back is noticed at the next tick, so after up to about five seconds.
constexpr int kPollMs = 5000;

// Runs `f` on the icon's thread: now when called there, else queued.
template <class F>
void OnIconThread(QObject* icon, F f) {
    // A queued call runs after the caller has returned, so `f` must own what it uses. Qt drops the
    // call if `icon` is destroyed first.
    if (QThread::currentThread() == icon->thread())
        f();
    else
        QMetaObject::invokeMethod(icon, std::move(f), Qt::QueuedConnection);
}

QIcon ResourceIcon(uint32_t id) {
    const auto bytes = LoadResBitmap(id);
    QPixmap pixmap;
    // With no bytes, or bytes that don't load as PNG, the pixmap stays null and the icon comes out
    // empty.
    if (!bytes.empty())
        pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
    return QIcon(pixmap);
}

}  // namespace

CLauncherTrayIcon::CLauncherTrayIcon(QObject* parent)
    : QObject(parent), m_icon(std::make_unique<QSystemTrayIcon>()) {
    // Read once here so that Available() has a real answer before the first tick of the timer.
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) emit ShowRequested();
                if (reason == QSystemTrayIcon::Context) emit MenuRequested();
            });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this,
            &CLauncherTrayIcon::ShowRequested);
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &CLauncherTrayIcon::Poll);
    m_poll->start(kPollMs);
}

CLauncherTrayIcon::~CLauncherTrayIcon() = default;

bool CLauncherTrayIcon::Available() {
    return m_available.load();
}

void CLauncherTrayIcon::Poll() {
    const bool now = QSystemTrayIcon::isSystemTrayAvailable();
    // The exchange runs only when a tray is there, and its old value tells whether there was one
    // before: false to true emits once, true to true emits nothing. The flag is already true when
    // the signal goes out. The store below covers the tray's loss.
    if (now && !m_available.exchange(now)) emit Reappeared();
    m_available = now;
}

void CLauncherTrayIcon::Add(uint32_t icon, const std::string& tip) {
    const QString text = QString::fromStdString(tip);
    OnIconThread(this, [this, icon, text] {
        m_icon->setIcon(ResourceIcon(icon));
        m_icon->setToolTip(text);
        m_icon->show();
    });
}

void CLauncherTrayIcon::SetTip(const std::string& tip) {
    const QString text = QString::fromStdString(tip);
    OnIconThread(this, [this, text] { m_icon->setToolTip(text); });
}

void CLauncherTrayIcon::ShowBalloon(const std::string& title, const std::string& text,
                                    int timeoutMs) {
    const QString shownTitle = QString::fromStdString(title);
    const QString shownText = PlainBalloonText(QString::fromStdString(text));
    OnIconThread(this, [this, shownTitle, shownText, timeoutMs] {
        m_icon->showMessage(shownTitle, shownText, QSystemTrayIcon::NoIcon, timeoutMs);
    });
}

void CLauncherTrayIcon::Remove() {
    OnIconThread(this, [this] { m_icon->hide(); });
}

// For example, "<b>x</b>" becomes markup with its angle brackets escaped, while "hello" is
// returned unchanged.
QString CLauncherTrayIcon::PlainBalloonText(const QString& text) {
    // A balloon shows text that looks like markup as markup: such a text is
    // given as markup that shows it as it stands.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal)
                                     : text;
}
