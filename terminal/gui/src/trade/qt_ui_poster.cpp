/*
 * Carries messages from any thread to windows on the GUI thread. Post queues an event to this
 * object, and event() looks up the window registered for the target and sends it the message. One
 * mutex guards both the window table and the set of pending posts.
 */
#include "gui/qt_ui_poster.h"

#include <QCoreApplication>
#include <QEvent>

#include "controls/message_event.h"

namespace {

// A post on its way to the GUI thread: the target is resolved on arrival.
class RoutedPost : public QEvent {
  public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    RoutedPost(ui_target target, uint32_t message, uintptr_t wparam, intptr_t lparam)
        : QEvent(Kind()), target(target), message(message), wparam(wparam), lparam(lparam) {}

    ui_target target;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

size_t IndexOf(ui_target target) {
    return static_cast<size_t>(target);
}

}  // namespace

CQtUiPoster::CQtUiPoster(QObject* parent) : QObject(parent) {
    RoutedPost::Kind();  // registered once, before any thread posts
}

CQtUiPoster::~CQtUiPoster() = default;

void CQtUiPoster::Register(ui_target target, QObject* window) {
    if (IndexOf(target) >= kTargets) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_windows[IndexOf(target)] = window;
}

void CQtUiPoster::Unregister(ui_target target, QObject* window) {
    if (IndexOf(target) >= kTargets) return;
    std::lock_guard<std::mutex> lock(m_lock);
    // A window already replaced by a newer registration must not clear its successor's slot.
    if (m_windows[IndexOf(target)] == window) m_windows[IndexOf(target)] = nullptr;
}

bool CQtUiPoster::Exists(ui_target target) {
    if (IndexOf(target) >= kTargets) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_windows[IndexOf(target)].isNull();
}

void CQtUiPoster::Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (IndexOf(target) >= kTargets || message > QorControls::CMessageEvent::kMaxMessage) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // At the limit a new post is dropped, not delayed.
        if (m_pending.size() >= kMaxPending) return;
        // Posts merge only when all four values match; the same message with another wparam is
        // queued separately.
        if (!m_pending.emplace(target, message, wparam, lparam).second) return;  // merged
    }
    QCoreApplication::postEvent(this, new RoutedPost(target, message, wparam, lparam));
}

bool CQtUiPoster::event(QEvent* e) {
    if (e->type() != RoutedPost::Kind()) return QObject::event(e);
    const auto* post = static_cast<RoutedPost*>(e);
    QObject* window = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Erased before the send, so that an equal post made while the handler runs is queued anew
        // instead of being merged into this one.
        m_pending.erase({post->target, post->message, post->wparam, post->lparam});
        // The lock ends with this block, because the handler may call Post or Register, which take
        // the same mutex.
        window = m_windows[IndexOf(post->target)].data();
    }
    // On the GUI thread: a registered window cannot go away before the
    // send below, since only this thread destroys windows.
    if (window != nullptr)
        QorControls::SendMessage(window, post->message, post->wparam, post->lparam);
    return true;
}
