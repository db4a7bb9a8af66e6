// The desktop program's side of the trade document's posts: windows register
// under their target, and a post from any thread reaches the registered
// window on the GUI thread as a message event (QEvent::User plus the message
// number). The target is looked up only there, so a window that unregisters
// or is destroyed before the post arrives simply gets nothing. A post equal
// to one still on its way is merged into it, so a GUI thread that is busy
// for a while finds one refresh per window waiting, not a pile of them.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>

#include "base/trade/ui_post.h"

class CQtUiPoster : public QObject, public IUiPoster {
    Q_OBJECT
  public:
    // Made on the GUI thread; its events are handled there.
    explicit CQtUiPoster(QObject* parent = nullptr);
    ~CQtUiPoster() override;

    // GUI thread: the window that receives the target's messages (a later
    // registration replaces an earlier one), and its removal (only if it is
    // still the registered one).
    void Register(ui_target target, QObject* window);
    void Unregister(ui_target target, QObject* window);

    bool Exists(ui_target target) override;
    void Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  protected:
    bool event(QEvent* e) override;

  private:
    static constexpr size_t kTargets = kUiTargetCount;

    using Pending = std::tuple<ui_target, uint32_t, uintptr_t, intptr_t>;
    static constexpr size_t kMaxPending = 1024;

    std::mutex m_lock;  // the registry (read from any thread) and the posts on their way
    std::array<QPointer<QObject>, kTargets> m_windows;
    std::set<Pending> m_pending;
};
