/*
 * Runs the terminal's update as a chain of steps on one background thread: connect, check,
 * download, install. Callers post message numbers to a queue, the thread takes them one at a time,
 * and the later steps look at the state left by the earlier ones before they act. m_step_lock
 * keeps steps apart, while m_data_lock guards the state, file table and progress shared with other
 * threads and is not held across network work. Views are told of changes through the sink and read
 * the details from a snapshot.
 */
#include "base/update_document.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/app_globals.h"
#include "base/app_lifetime.h"
#include "base/package_signature.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "ext/errors.h"
#include "ext/service_transactions.h"
#include "plat/file.h"
#include "plat/thread.h"

namespace {

void Line(const std::string& text) {
    ProtocolMessageBox(text);
}

// The file part of a remote or local path.
std::string FilePart(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A string-table text with its "%d" replaced by `value` (the text is never
// used as a format).
std::string WithNumber(uint32_t id, int64_t value) {
    std::string text = LoadResString(id);
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
    return text;
}

int32_t Percent(int64_t part, int64_t whole) {
    if (whole <= 0 || part <= 0) return 0;
    // Capped at 100, in case more bytes arrive than the size announced. The division rounds down,
    // so 999 of 1000 is still 99.
    return part >= whole ? 100 : static_cast<int32_t>(part * 100 / whole);
}

}  // namespace

// The returned function keeps the bare pointer, so the connection must outlive it; a null one is
// reported when the function is called, not here. On a nonzero code the text holds the error
// message instead of the address. Both failures use the exception type that Connect catches
// separately.
std::function<std::string()> UpdateAddressFromExchange(CZvMQConnection* connection) {
    return [connection]() -> std::string {
        if (!connection) throw ext::ZvTransactionError(ext::kTxFailed, "no transaction connection");
        std::string text;
        int32_t code = 0;
        FutGetLastVersion(*connection, g_szFirmCode.Get(), text, code);
        if (code != 0) throw ext::ZvTransactionError(ext::kTxFailed, text);
        return text;
    };
}

// 5, 1, 23, 4 gives "5.01.0023.4". The remainders keep each field within its width, so a minor
// number of 105 shows as "05", and nonnegative numbers give 11 characters, which fit the buffer.
std::string FormatOwnVersion(int major, int minor, int patch, int tweak) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d.%04d.%d", major % 10, minor % 100, patch % 10000,
                  tweak % 10);
    return text;
}

// ---- the thread

CUpdateThread::CUpdateThread(std::shared_ptr<CUpdateDocument> document)
    : m_queue(std::make_shared<Queue>()) {
    // The thread gets shares of the queue and the document but no pointer to this object, so it
    // can go on running after the destructor has detached it.
    m_thread = std::thread(&CUpdateThread::Run, m_queue, std::move(document));
}

CUpdateThread::~CUpdateThread() {
    Post(WM_UPDATE_QUIT);
    // Joins only if the thread has already ended, so destruction does not block. The thread-id
    // test covers the document being destroyed on the update thread itself, which cannot join
    // itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id() && WaitEnded(0))
        return;
    if (m_thread.joinable()) m_thread.detach();
}

bool CUpdateThread::Post(uint32_t message) {
    {
        std::lock_guard lock(m_queue->lock);
        // Once a quit is queued nothing more is accepted, so it stays the last message; those
        // queued ahead of it are still taken first.
        if (m_queue->ended || m_queue->quitting) return false;
        // A quit is exempt from the length limit, so a full queue cannot keep the thread from
        // ending.
        if (message == WM_UPDATE_QUIT) {
            m_queue->quitting = true;
        } else if (m_queue->messages.size() >= kMaxQueued) {
            return false;
        }
        m_queue->messages.push_back(message);
    }
    // The thread waiting for work and a caller in WaitEnded share this condition variable, so all
    // waiters are woken.
    m_queue->changed.notify_all();
    return true;
}

bool CUpdateThread::WaitEnded(int ms) {
    {
        std::unique_lock lock(m_queue->lock);
        if (!m_queue->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                       [&] { return m_queue->ended; }))
            return false;
    }
    // The flag is set in the thread's last lines, so this join is short. Joining without the timed
    // wait above could block for as long as a step runs.
    if (m_thread.joinable()) m_thread.join();
    return true;
}

void CUpdateThread::Run(std::shared_ptr<Queue> queue, std::shared_ptr<CUpdateDocument> document) {
    plat::SetCurrentThreadName("zv-update");
    plat::EnsureThreadCrashStack();
    for (;;) {
        uint32_t message;
        {
            // The lock covers only taking the message, so Post does not have to wait for a running
            // step.
            std::unique_lock lock(queue->lock);
            queue->changed.wait(lock, [&] { return !queue->messages.empty(); });
            message = queue->messages.front();
            queue->messages.pop_front();
        }
        if (message == WM_UPDATE_QUIT) break;
        // An exception from one step is logged and the loop goes on, so a failed step does not
        // stop later ones from running.
        try {
            if (message == WM_UPDATE_CONNECT) document->StartConnect();
            if (message == WM_UPDATE_CHECK) document->CheckUpdate();
            if (message == WM_UPDATE_DOWNLOAD) document->Download();
            if (message == WM_UPDATE_INSTALL) document->Install();
        } catch (const std::exception& e) {
            Line(std::string("Update thread: ") + e.what());
        }
    }
    // The document may end here, on this thread, when the owner has let go.
    document.reset();
    {
        // Set after the document has been let go, so whoever sees the end knows that this thread
        // no longer holds a share of it.
        std::lock_guard lock(queue->lock);
        queue->ended = true;
    }
    queue->changed.notify_all();
}

// ---- the document

std::shared_ptr<CUpdateDocument> CUpdateDocument::Create(CUpdateDocumentConfig config) {
    // OnNewDocument calls shared_from_this, which needs the object to be owned by a shared_ptr
    // already.
    return std::shared_ptr<CUpdateDocument>(new CUpdateDocument(std::move(config)));
}

namespace {
std::string GuardPath(const std::string& configured) {
    if (!configured.empty()) return configured;
    std::error_code ec;
    std::string path = ScopedMutex::DefaultPath(ec);
    if (path.empty()) throw ext::win32_exception(ec);
    return path;
}
}  // namespace

// The guard's path is read from m_config, since the parameter has been moved from by then;
// m_config must therefore be declared before m_guard in the class. Construction throws when no
// guard path can be found or its file cannot be opened.
CUpdateDocument::CUpdateDocument(CUpdateDocumentConfig config)
    : m_config(std::move(config)), m_guard(GuardPath(m_config.guard_path)) {
    if (!m_config.start_process) m_config.start_process = StartLauncher;
}

CUpdateDocument::~CUpdateDocument() {
    // The helper closes its connection; the guard lets go with m_guard.
    std::shared_ptr<SelfUpdate::CUpdateHelper> helper;
    {
        // The helper is taken out under the lock but destroyed after it, so closing the connection
        // does not hold up readers of the state.
        std::lock_guard lock(m_data_lock);
        helper = std::move(m_helper);
    }
    helper.reset();
    m_guard.Release();
}

bool CUpdateDocument::OnNewDocument() {
    // InitPaths locks m_step_lock again on this same thread, as Connect does within StartConnect,
    // so the mutex must be a recursive one.
    std::lock_guard step(m_step_lock);
    // The thread holds a share of the document while the document owns the thread object. This
    // cycle keeps the document alive until the thread takes a quit message, which Shutdown posts.
    m_thread = std::make_unique<CUpdateThread>(shared_from_this());
    InitPaths();
    // Reaching the server may take up to its time-out: the update thread
    // does it, and the start goes on at once. The automatic check queues
    // behind it.
    if (m_config.check_updates_on_ftp)
        Post(WM_UPDATE_CONNECT);
    else
        Line("update from ftp disabled.");
    // With FTP updates disabled there is no helper, and the check returns without doing anything.
    if (m_config.auto_check) PostCheckUpdate();
    return true;
}

void CUpdateDocument::StartConnect() {
    std::lock_guard step(m_step_lock);
    Connect();
    // Connect turns its expected failures into the error flag and does not throw them, so the flag
    // is what tells the outcome.
    if (ErrorFlag()) {
        Line("Cannot update from ftp.");
        Tell(&IUpdateViewSink::OnError);
    } else {
        // A window opened meanwhile learns of the connection.
        Tell(&IUpdateViewSink::RefreshState);
    }
}

void CUpdateDocument::OnCloseDocument() {
    // Only waits: the call returns once a step running on another thread has finished.
    std::lock_guard step(m_step_lock);
}

void CUpdateDocument::Shutdown() {
    // The end stops the step running now and every one queued behind it,
    // also a connection that has not made its helper yet.
    std::shared_ptr<SelfUpdate::CUpdateHelper> helper;
    {
        // Setting m_ending and reading m_helper under one lock pairs with Connect, which swaps in
        // its helper and reads m_ending under the same lock. Whichever comes first, either this
        // call sees the new helper or Connect sees the end.
        std::lock_guard lock(m_data_lock);
        m_ending = true;
        helper = m_helper;
    }
    if (helper) helper->Close();
    if (!m_thread) return;
    m_thread->Post(WM_UPDATE_QUIT);
    if (!m_thread->WaitEnded(kShutdownWaitMs))
        Line("The update thread did not end in time; it is left to end alone.");
    // If the wait ran out, the destructor detaches the thread, which keeps its own share of the
    // document until it is done.
    m_thread.reset();
}

void CUpdateDocument::Post(uint32_t message) {
    if (!m_thread || !m_thread->Post(message))
        Line("Update thread message " + std::to_string(message) + " dropped.");
}

void CUpdateDocument::PostCheckUpdate() {
    Post(WM_UPDATE_CHECK);
}
void CUpdateDocument::PostDownload() {
    Post(WM_UPDATE_DOWNLOAD);
}
void CUpdateDocument::PostInstall() {
    Post(WM_UPDATE_INSTALL);
}

// Does not take m_step_lock: Download holds it for the whole transfer, so the abort would wait for
// the very thing it is meant to stop. The copied pointer keeps the helper alive during the call
// even if m_helper is replaced.
void CUpdateDocument::AbortDownload() {
    std::shared_ptr<SelfUpdate::CUpdateHelper> helper;
    {
        std::lock_guard lock(m_data_lock);
        helper = m_helper;
    }
    if (helper) helper->Abort();
}

// Copies everything under one lock, so that state, sizes and percentages belong to the same
// moment.
CUpdateSnapshot CUpdateDocument::Snapshot() const {
    std::lock_guard lock(m_data_lock);
    CUpdateSnapshot s;
    s.state = m_state;
    for (const auto& [name, entry] : m_files) s.files.push_back(entry);
    s.total_size = m_total_size;
    s.overall_percent = m_overall_percent;
    if (m_current != m_files.end()) s.current_file = m_current->first;
    s.last_error = m_last_error;
    return s;
}

int32_t CUpdateDocument::State() const {
    std::lock_guard lock(m_data_lock);
    return m_state;
}

bool CUpdateDocument::ErrorFlag() const {
    std::lock_guard lock(m_data_lock);
    return m_error;
}

void CUpdateDocument::SetState(int32_t state) {
    std::lock_guard lock(m_data_lock);
    m_state = state;
}

// Records the error and informs the views, but leaves m_state to the caller. The lock is released
// before Tell, so a sink can ask for a snapshot while handling the error.
void CUpdateDocument::Fail(uint32_t id, const std::string& what) {
    std::string text = LoadResString(id);
    if (!what.empty()) text += " :\n" + what;
    {
        std::lock_guard lock(m_data_lock);
        m_last_error = text;
        m_error = true;
    }
    Line(text);
    Tell(&IUpdateViewSink::OnError);
}

void CUpdateDocument::InitPaths() {
    std::lock_guard step(m_step_lock);
    {
        std::lock_guard lock(m_data_lock);
        m_error = false;
        m_last_error.clear();
    }
    const std::string& path = m_config.program_path;
    const size_t slash = path.rfind('/');
    // "a/b/prog" gives "a/b/" and a bare "prog" gives "./". The slash at the end matters, because
    // file names are appended directly.
    m_program_folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    m_download_folder = m_program_folder + "log/New/";
    m_own_version = m_config.own_version;
}

void CUpdateDocument::Connect() {
    std::lock_guard step(m_step_lock);
    Line("Update initialization. Connecting to ftp.");
    try {
        std::string address;
        try {
            // Without a configured source the address is empty; ParseAddress then refuses it, and
            // the attempt ends in the outer handler below.
            address = m_config.get_update_address ? m_config.get_update_address() : std::string();
        } catch (const ext::ZvTransactionError&) {
            const std::string text = LoadResString(3046);
            {
                // Set directly and not through Fail, which would also tell the views; StartConnect
                // does that once Connect has returned.
                std::lock_guard lock(m_data_lock);
                m_error = true;
                m_last_error = text;
            }
            Line(text);
            Line("Cannot get ftp update path.");
            return;
        }
        auto helper = std::make_shared<SelfUpdate::CFTPUpdateHelper>(
            m_download_folder, m_own_version, address, m_config.ftp);
        std::shared_ptr<SelfUpdate::CUpdateHelper> old;
        bool ending;
        {
            std::lock_guard lock(m_data_lock);
            // The previous helper leaves the shared field here but is released after the lock, as
            // its clean-up may take time.
            old = std::exchange(m_helper, helper);
            ending = m_ending;
        }
        old.reset();
        if (ending) helper->Close();
        helper->OpenFileSource();
        // Reached only after a successful logon. A failed one leaves the state as it was although
        // the new helper is already in place, which is why CheckUpdate tests the state as well as
        // the helper.
        SetState(kUpdateConnected);
        Line("Successfully connected.");
    } catch (const ext::win32_exception& e) {
        const std::string text = LoadResString(3046) + " :\n" + e.what();
        {
            std::lock_guard lock(m_data_lock);
            m_error = true;
            m_last_error = text;
        }
        Line(text);
    }
}

void CUpdateDocument::CheckUpdate() {
    std::lock_guard step(m_step_lock);
    std::shared_ptr<SelfUpdate::CUpdateHelper> helper;
    {
        std::lock_guard lock(m_data_lock);
        m_error = false;
        m_last_error.clear();
        m_total_size = 0;
        m_received = 0;
        m_overall_percent = 0;
        // m_current is an iterator into this table, so clearing makes it invalid and it has to be
        // set to the end right afterwards.
        m_files.clear();
        m_current = m_files.end();
        if (!m_helper || (m_state != kUpdateConnected && m_state != kUpdateNotRequired)) return;
        helper = m_helper;
        m_state = kUpdateChecking;
    }
    try {
        std::error_code ec;
        // The added "." stands in for a file name, so that the download folder itself is among the
        // folders made.
        if (!plat::MakeFoldersOf(m_download_folder + ".", 0700, ec)) throw ext::win32_exception(ec);
        Line("Check update availability.");
        if (!helper->CheckForUpdate()) {
            Line(LoadResString(3051));
            SetState(kUpdateNotRequired);
            Tell(&IUpdateViewSink::OnNoUpdate);
            return;
        }
        Line("Update available.");
        const std::vector<std::string> names = helper->GetFiles();
        // Sizes and times are asked of the server and need an open source. The scoped object also
        // ends it when one of the queries throws.
        SelfUpdate::CUpdateHelper::ScopedOpenFileSource source(*helper);
        int32_t index = 0;
        for (const std::string& name : names) {
            CUpdateFileEntry entry;
            entry.name = name;
            entry.index = index++;
            entry.size = helper->GetFileSize(name);
            entry.time = helper->GetFileTime(name);
            {
                // Locked once per file, after its size and time have arrived, so a slow server
                // does not block Snapshot.
                std::lock_guard lock(m_data_lock);
                m_files[name] = entry;
                m_total_size += entry.size;
            }
            Line(name + " " + std::to_string(entry.size));
        }
        int64_t total;
        {
            std::lock_guard lock(m_data_lock);
            m_state = kUpdateAvailable;
            total = m_total_size;
        }
        if (m_config.post_to_app) m_config.post_to_app(WM_UPDATE_OPEN_WINDOW);
        Tell(&IUpdateViewSink::OnUpdateAvailable);
        Line(WithNumber(3050, total));
    } catch (const ext::win32_exception& e) {
        // Back to connected, so that another check is possible; set before Fail, so a view told of
        // the error sees the final state.
        SetState(kUpdateConnected);
        Fail(3046, e.what());
    }
}

void CUpdateDocument::Download() {
    std::lock_guard step(m_step_lock);
    Line("Prepare for download update.");
    {
        std::lock_guard lock(m_data_lock);
        m_error = false;
        m_last_error.clear();
        m_overall_percent = 0;
        m_received = 0;
    }
    int result = m_guard.TryTake();
    // Abandoned means that the lock is already held here but an earlier holder's record was found.
    // The second call sees the guard as held and returns kTaken at once.
    if (result == ScopedMutex::kAbandoned) {
        Line("WaitFor UpdateGuardMutex return WAIT_ABANDONED now try again");
        result = m_guard.TryTake();
    }
    if (result != ScopedMutex::kTaken) {
        Line("WaitFor UpdateGuardMutex return " + std::to_string(result) + " result");
        Fail(3055, {});
    } else {
        std::vector<std::string> names;
        std::shared_ptr<SelfUpdate::CUpdateHelper> helper;
        int32_t state;
        {
            std::lock_guard lock(m_data_lock);
            // The names are copied so that the loop below can tell the views about each file
            // without holding the lock.
            for (auto& [name, entry] : m_files) {
                entry.received = 0;
                entry.percent = 0;
                names.push_back(name);
            }
            helper = m_helper;
            state = m_state;
        }
        for (const std::string& name : names) {
            {
                std::lock_guard lock(m_data_lock);
                // Each file in turn becomes the current one, so the views can show it at zero
                // before data arrives.
                m_current = m_files.find(name);
            }
            Tell(&IUpdateViewSink::OnFileProgress);
        }
        if (helper && (state == kUpdateAvailable || state == kUpdateAborted)) {
            try {
                // Calls back into the On... methods below on this same thread; they take
                // m_data_lock, so it must not be held here.
                helper->Download(this);
            } catch (const ext::win32_exception& e) {
                Fail(3047, e.what());
            }
        }
    }
    // Without an error the guard stays held past the end of this step, until an abort, a later
    // failed download or the destructor releases it.
    if (ErrorFlag()) {
        // Available again, with the file table kept, so the download can be retried without a new
        // check.
        SetState(kUpdateAvailable);
        m_guard.Release();
        Tell(&IUpdateViewSink::OnError);
    }
}

void CUpdateDocument::Install() {
    std::lock_guard step(m_step_lock);
    Line("Prepare for install.");
    std::string name;
    {
        std::lock_guard lock(m_data_lock);
        if (m_state != kUpdateDownloaded || m_files.empty()) return;
        m_error = false;
        m_last_error.clear();
        // Only the first entry is installed. In name order a package comes before its signature,
        // whose name is the same with a suffix added.
        name = m_files.begin()->first;
    }
    // The version in the name is covered by the signature below; an older
    // (or the same) release is never installed over this one.
    if (!SelfUpdate::IsNewerVersion(SelfUpdate::CUpdateHelper::PackageVersion(name),
                                    m_own_version)) {
        Fail(3048, "the package " + name + " is not newer than the running version " +
                       m_own_version);
        return;
    }
    const std::string package = m_download_folder + name;
    const std::string key = m_config.key_path.empty()
                                ? m_program_folder + SelfUpdate::kUpdateKeyFile
                                : m_config.key_path;
    std::string why;
    if (!SelfUpdate::VerifyPackageSignature(package, package + SelfUpdate::kSignatureSuffix, key,
                                            why)) {
        // The exact reason goes to the message line only; the stored error that the views read is
        // the shorter text.
        Line("signature check failed: " + why);
        Fail(3048, "signature check failed");
        return;
    }
    if (m_config.no_launcher) {
        // No installer service here: the desktop opens the package with
        // whatever the user has for it.
        static constexpr char kOpener[] = "/usr/bin/xdg-open";
        Line(std::string("Run ") + kOpener);
        // An opener that does not start installs nothing: the terminal
        // stays, with the package downloaded, rather than close for nothing.
        if (const int rc = m_config.start_process(kOpener, {package}); rc != 0) {
            Line(std::string("Cannot execute ") + kOpener);
            Fail(3048, std::strerror(rc));
            return;
        }
        Line("PostMessage(WM_CLOSE)");
        // Asked for only after the opener has started, so a failed start leaves the terminal
        // running.
        if (m_config.request_close) m_config.request_close();
    } else {
        const std::string launcher = m_program_folder + "Vordane";
        Line("::CreateProcess();");
        // Zero means the process was started; another value is read as an errno number by strerror
        // below.
        const int rc = m_config.start_process(launcher, {"-i", package});
        if (rc != 0) {
            Line("Cannot execute Vordane");
            Fail(3048, std::strerror(rc));
            return;
        }
    }
    Line("Install completed successfully.");
    // The returns above leave the state at downloaded, so a failed installation can be tried again
    // without another download.
    SetState(kUpdateInstalled);
    Tell(&IUpdateViewSink::OnInstalled);
}

// ---- download notifications (update thread, inside Download)

void CUpdateDocument::OnDownloadStarted() {
    Line("Download process started.");
    SetState(kUpdateDownloading);
    Tell(&IUpdateViewSink::OnDownloadStarted);
}

void CUpdateDocument::OnFileBegin(const std::string& remote, const std::string&, int64_t) {
    // Progress goes to the file being received (the package, then its
    // signature).
    std::lock_guard lock(m_data_lock);
    // The table is searched by file name without folders, so "dir/a.zip" finds "a.zip". An unknown
    // name leaves the current file as it was.
    const auto it = m_files.find(FilePart(remote));
    if (it != m_files.end()) m_current = it;
}

void CUpdateDocument::OnDataReceived(const char*, size_t count) {
    bool changed = false;
    {
        std::lock_guard lock(m_data_lock);
        // Bytes that arrive with no current file are not counted.
        if (m_current == m_files.end()) return;
        m_received += static_cast<int64_t>(count);
        CUpdateFileEntry& entry = m_current->second;
        entry.received += static_cast<int64_t>(count);
        m_overall_percent = Percent(m_received, m_total_size);
        const int32_t percent = Percent(entry.received, entry.size);
        // The views are told only when the file's whole percentage changes: a file of 1,000,000
        // bytes arriving in pieces of 1,000 causes 100 calls, not 1,000.
        changed = percent != entry.percent;
        entry.percent = percent;
    }
    if (changed) Tell(&IUpdateViewSink::OnFileProgress);
}

void CUpdateDocument::OnDownloadAborted() {
    bool was_downloading;
    {
        std::lock_guard lock(m_data_lock);
        // Tested and changed under one lock, so only a running download turns into an aborted one;
        // an abort reported in another state changes nothing and leaves the guard alone.
        was_downloading = m_state == kUpdateDownloading;
        if (was_downloading) m_state = kUpdateAborted;
    }
    if (was_downloading) {
        m_guard.Release();
        Tell(&IUpdateViewSink::OnDownloadAborted);
    }
    Line("Download process aborted.");
}

void CUpdateDocument::OnDownloadCompleted() {
    // The state changes before the views are told, so an install requested in response finds the
    // state it requires.
    SetState(kUpdateDownloaded);
    Tell(&IUpdateViewSink::OnDownloadCompleted);
    Line("Download process successfully completed.");
}
