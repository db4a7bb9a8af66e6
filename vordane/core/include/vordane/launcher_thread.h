// CLauncherThread: the holder of one of the controller's threads (monitor,
// start and stop of each terminal). A holder counts as running from Start
// until its body returns. No thread is ever killed: Join waits a bounded
// time and lets a thread that has not ended run on by itself, with a log
// line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

class CLauncherThread {
  public:
    CLauncherThread() = default;
    ~CLauncherThread();
    CLauncherThread(const CLauncherThread&) = delete;
    CLauncherThread& operator=(const CLauncherThread&) = delete;

    // Starts `body` on a new thread: 0, or 4 when no thread can be made or
    // the holder still runs one.
    uint32_t Start(std::function<void(std::stop_token)> body);
    bool Running() const;
    // Asks the body to stop (its stop token) and waits at most timeout_ms
    // (negative: without limit): true when it ended. A thread still running
    // is left to itself (logged with `what`).
    bool Join(int timeout_ms, const char* what);
    void RequestStop();
    // True on the holder's own thread.
    bool IsCurrent() const;

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::jthread m_thread;
};

// Where the controller's journal lines, terminal states and close requests
// go (the main window). Called from any of the controller's threads: an
// implementation only queues, it never waits for the thread it posts to.
class ILauncherNotify {
  public:
    // A journal line (its time first) for the main window's list.
    virtual void Journal(const std::string& line) = 0;
    // The router status or a terminal's state changed: the window follows
    // the controller's status and running flags.
    virtual void StateChanged() = 0;
    // The launcher is to close; boxString (not 0) is shown first.
    virtual void CloseLauncher(uint32_t boxString) = 0;

  protected:
    ~ILauncherNotify() = default;
};
