// CUpdateDocument: the terminal's self-update. It learns the update
// server's address from the exchange (FutGetLastVersion), looks there for an
// installer package newer than the running program, downloads it (with its
// signature) into "log/New/" under the program's folder, checks it and
// hands it to the launcher ("Vordane -i <package>") or, without a launcher,
// to the desktop's opener, after which the terminal closes. Every step
// writes its lines to the protocol and tells the update window.
//
// The steps run on the update thread (CUpdateThread), also the start's
// connection to the server, one at a time in the order they were posted, each under the document's
// step lock for its whole run. The data the window shows is kept under a second, short lock, so the
// GUI thread reads a consistent copy (Snapshot) while a download runs; the
// window is told through IUpdateViewSink, whose implementation only queues
// (the document never calls a window or waits for the GUI thread).
// AbortDownload is the one step that runs on the caller's thread: it takes
// neither lock for long, so it takes effect during a download.
//
// Only one terminal of the user downloads at a time (ScopedMutex); after a
// download the guard stays held until the document goes.
//
// Made with Create (the thread holds a reference); Shutdown ends the thread
// (waiting at most kShutdownWaitMs) before the owner lets go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ftp_update_helper.h"
#include "base/scoped_mutex.h"
#include "base/update_notification.h"

class CZvMQConnection;

// One file of the available update.
struct CUpdateFileEntry {
    std::string name;
    int32_t index = 0;  // position in the server's list
    int64_t size = 0;   // bytes
    SelfUpdate::FileTime time = 0;
    int64_t received = 0;
    int32_t percent = 0;  // 0 to 100
    bool operator==(const CUpdateFileEntry&) const = default;
};

// The update states.
enum : int32_t {
    kUpdateNotConnected = 0,
    kUpdateConnected = 1,
    kUpdateChecking = 2,
    kUpdateAvailable = 3,
    kUpdateNotRequired = 4,
    kUpdateDownloading = 5,
    kUpdateAborted = 6,
    kUpdateDownloaded = 7,
    kUpdateInstalled = 8,
};

// The thread messages of the update thread.
inline constexpr uint32_t WM_UPDATE_CHECK = 2832;
inline constexpr uint32_t WM_UPDATE_DOWNLOAD = 2833;
inline constexpr uint32_t WM_UPDATE_INSTALL = 2834;
inline constexpr uint32_t WM_UPDATE_QUIT = 2835;
// The start's connection to the update server (posted by OnNewDocument).
inline constexpr uint32_t WM_UPDATE_CONNECT = 2836;
// The application's thread message that opens the update window.
inline constexpr uint32_t WM_UPDATE_OPEN_WINDOW = 2848;

// What the update window is told; called on the update thread (and on the
// caller's thread by ApplyViewProperties). An implementation queues and
// returns.
class IUpdateViewSink {
  public:
    virtual void RefreshState() = 0;
    virtual void OnUpdateAvailable() = 0;
    virtual void OnNoUpdate() = 0;
    virtual void OnDownloadStarted() = 0;
    virtual void OnFileProgress() = 0;
    virtual void OnDownloadAborted() = 0;
    virtual void OnDownloadCompleted() = 0;
    virtual void OnInstalled() = 0;
    virtual void OnError() = 0;
    // The window's display properties changed: it applies them again.
    virtual void ApplyProperties() = 0;

  protected:
    ~IUpdateViewSink() = default;
};

// What the window reads of the document, copied under the data lock.
struct CUpdateSnapshot {
    int32_t state = kUpdateNotConnected;
    std::vector<CUpdateFileEntry> files;  // in name order
    int64_t total_size = 0;
    int64_t overall_percent = 0;
    std::string current_file;  // empty: none
    std::string last_error;
};

struct CUpdateDocumentConfig {
    // The program's full file name (its folder holds the launcher, the
    // public key and log/New/).
    std::string program_path;
    std::string own_version;           // "d.dd.dddd.d"
    bool check_updates_on_ftp = true;  // CheckUpdatesOnFtp
    bool auto_check = true;            // OptionWarningAutoCheckUpdate
    bool no_launcher = false;          // NoLauncher
    // The update address (FutGetLastVersion); throws ext::ZvTransactionError
    // when the exchange refuses it.
    std::function<std::string()> get_update_address;
    SelfUpdate::CFTPUpdateOptions ftp;
    // Posts a thread message (2848) to the application; any thread.
    std::function<void(uint32_t)> post_to_app;
    // Without a launcher, after the opener started: the terminal closes
    // (close request, WM_CLOSE to the main frame, the exit watchdog).
    std::function<void()> request_close;
    // Starts a program by absolute path and leaves it running: 0 or an
    // errno value. Empty: StartLauncher (nothing inherited).
    std::function<int(const std::string&, const std::vector<std::string>&)> start_process;
    // The guard's lock file; empty: ScopedMutex::DefaultPath.
    std::string guard_path;
    // The package's public key; empty: kUpdateKeyFile in the program's folder.
    std::string key_path;
};

// The address from the exchange: FutGetLastVersion on `connection` with the
// user's firm and the chosen session; a reply code other than 0 counts as a
// refusal.
std::function<std::string()> UpdateAddressFromExchange(CZvMQConnection* connection);

// "d.dd.dddd.d" from a version's four numbers (each cut to its width).
std::string FormatOwnVersion(int major, int minor, int patch, int tweak);

class CUpdateDocument;

// The update thread: a named thread that runs the document's steps for the
// thread messages 2832 to 2834 until 2835. Its queue is bounded.
class CUpdateThread {
  public:
    static constexpr size_t kMaxQueued = 32;

    explicit CUpdateThread(std::shared_ptr<CUpdateDocument> document);
    ~CUpdateThread();
    CUpdateThread(const CUpdateThread&) = delete;
    CUpdateThread& operator=(const CUpdateThread&) = delete;

    // False when the queue is full or the thread has ended.
    bool Post(uint32_t message);
    // After 2835 was posted: true once the thread has ended (joined), false
    // when it did not within `ms` (it is left to end alone).
    bool WaitEnded(int ms);

  private:
    struct Queue {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<uint32_t> messages;
        bool quitting = false;
        bool ended = false;
    };
    static void Run(std::shared_ptr<Queue> queue, std::shared_ptr<CUpdateDocument> document);

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

class CUpdateDocument : public CUpdateNotification,
                        public std::enable_shared_from_this<CUpdateDocument> {
  public:
    static constexpr int kShutdownWaitMs = 5000;

    // Throws ext::win32_exception when the guard's lock file cannot be made.
    static std::shared_ptr<CUpdateDocument> Create(CUpdateDocumentConfig config);
    ~CUpdateDocument() override;
    CUpdateDocument(const CUpdateDocument&) = delete;
    CUpdateDocument& operator=(const CUpdateDocument&) = delete;

    // Start-up: the thread and the paths; the connection and the automatic
    // check are posted to the thread, so nothing here waits for the server.
    bool OnNewDocument();
    // Waits for a running step.
    void OnCloseDocument();
    // The end: aborts a download, ends the thread (at most kShutdownWaitMs).
    void Shutdown();

    void PostCheckUpdate();
    void PostDownload();
    void PostInstall();
    // Any thread; nothing without a helper.
    void AbortDownload();
    // The settings dialog changed the window's display properties.
    void ApplyViewProperties() { Tell(&IUpdateViewSink::ApplyProperties); }

    // The window's sink (null: none); any thread.
    void SetViewSink(IUpdateViewSink* sink) { m_sink = sink; }
    CUpdateSnapshot Snapshot() const;
    int32_t State() const;
    bool ErrorFlag() const;
    const std::string& ProgramFolder() const { return m_program_folder; }
    const std::string& DownloadFolder() const { return m_download_folder; }
    const std::string& OwnVersion() const { return m_own_version; }

    // The steps (the update thread runs them; public for the thread).
    void InitPaths();
    void Connect();
    // The start's Connect, with its protocol line and the window's error.
    void StartConnect();
    void CheckUpdate();
    void Download();
    void Install();

    // Download notifications.
    void OnDownloadStarted() override;
    void OnFileBegin(const std::string& remote, const std::string& local, int64_t size) override;
    void OnDataReceived(const char* buffer, size_t count) override;
    void OnDownloadAborted() override;
    void OnDownloadCompleted() override;

  private:
    explicit CUpdateDocument(CUpdateDocumentConfig config);

    void Post(uint32_t message);
    void SetState(int32_t state);
    // The failure handling: `id`'s text, " :\n" and `what` (nothing more
    // when empty) as the last error, the protocol, the error flag, the window.
    void Fail(uint32_t id, const std::string& what);
    template <class F>
    void Tell(F call) {
        if (IUpdateViewSink* sink = m_sink.load()) (sink->*call)();
    }

    CUpdateDocumentConfig m_config;
    std::recursive_mutex m_step_lock;  // held by each step for its whole run
    ScopedMutex m_guard;               // update thread only
    std::unique_ptr<CUpdateThread> m_thread;
    std::atomic<IUpdateViewSink*> m_sink{nullptr};
    std::string m_program_folder;
    std::string m_download_folder;
    std::string m_own_version;

    mutable std::mutex m_data_lock;  // what follows
    std::shared_ptr<SelfUpdate::CUpdateHelper> m_helper;
    bool m_error = false;
    bool m_ending = false;  // Shutdown was called
    std::string m_last_error;
    int64_t m_total_size = 0;
    int64_t m_received = 0;
    int64_t m_overall_percent = 0;
    std::map<std::string, CUpdateFileEntry> m_files;
    std::map<std::string, CUpdateFileEntry>::iterator m_current = m_files.end();
    int32_t m_state = kUpdateNotConnected;
};
