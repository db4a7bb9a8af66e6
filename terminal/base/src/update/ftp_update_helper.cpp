/*
 * Fetches update files over FTP: opening the source parses the address and logs on, and after that
 * names, sizes, times and contents are read relative to the path in that address. The parsed parts
 * are filled in by the opening, so the other queries and the download need it to come first.
 * During a download the FTP client's events pass through a small adapter to the caller's
 * notification object. Most failures surface as exceptions, but a listing reports through its
 * return value, and a download cut short by an abort returns normally.
 */
#include "base/ftp_update_helper.h"

#include "base/package_signature.h"
#include "ext/errors.h"
#include "plat/file.h"

namespace SelfUpdate {

namespace {

[[noreturn]] void ThrowWin32(int code) {
    throw ext::win32_exception(ext::win32_error(code));
}

// The client delivers events to the observer only while this lives.
class AttachedObserver {
  public:
    // Keeps references only, so the client and the observer must both outlive this object.
    // DownloadFile declares the observer first, so it is destroyed after the detach.
    AttachedObserver(nsFTP::CFTPClient& client, nsFTP::CFTPClient::CNotification& observer)
        : m_client(client), m_observer(observer) {
        m_client.AttachObserver(&m_observer);
    }
    ~AttachedObserver() { m_client.DetachObserver(&m_observer); }
    // A copy would detach the same observer a second time.
    AttachedObserver(const AttachedObserver&) = delete;
    AttachedObserver& operator=(const AttachedObserver&) = delete;

  private:
    nsFTP::CFTPClient& m_client;
    nsFTP::CFTPClient::CNotification& m_observer;
};

// A name whose folder parts could lead out of the download folder.
bool LeavesFolder(const std::string& name) {
    if (name.empty() || name.front() == '/') return true;
    size_t start = 0;
    // Tests the name part by part: "a/b.zip" passes, while "a/../b" is refused at its second part,
    // and "a//b" and "a/" are refused for an empty part.
    for (;;) {
        const size_t end = name.find('/', start);
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

bool EndsWithLz(const std::string& name) {
    // The size test comes first, since the subtraction would wrap around for a name shorter than
    // three characters.
    return name.size() >= 3 && name.compare(name.size() - 3, 3, ".lz") == 0;
}

}  // namespace

// Neither parses the address nor logs on: a bad address shows up in OpenFileSource, not at
// construction.
CFTPUpdateHelper::CFTPUpdateHelper(std::string download_folder, std::string own_version,
                                   std::string update_address, CFTPUpdateOptions options)
    : CUpdateHelper(std::move(download_folder), std::move(own_version)),
      m_address(std::move(update_address)),
      m_anonymous_password(std::move(options.anonymous_password)),
      m_client(std::make_unique<winsock::stream_socket>(), options.timeout_seconds) {}

CFTPUpdateHelper::~CFTPUpdateHelper() = default;

void CFTPUpdateHelper::OpenFileSource() {
    if (!ParseAddress(m_address, m_parts)) ThrowWin32(ext::kErrorInvalidData);
    m_logon = MakeLogonInfo(m_parts, m_anonymous_password);
    if (!m_client.Login(m_logon)) ThrowWin32(ext::kErrorUnexpectedNetworkError);
    m_client.SetResumeMode(false);
}

void CFTPUpdateHelper::CloseFileSource() {
    m_client.Logout();
}

bool CFTPUpdateHelper::ListFiles(std::vector<std::string>& names) {
    return m_client.NameList(m_parts.path, names);
}

int64_t CFTPUpdateHelper::GetFileSize(const std::string& name) {
    int64_t size = 0;
    // A nonzero result of whatever kind is reported as a missing file.
    if (m_client.FileSize(RemotePath(m_parts.path, name), size) != 0)
        ThrowWin32(ext::kErrorFileNotFound);
    return size;
}

FileTime CFTPUpdateHelper::GetFileTime(const std::string& name) {
    nsFTP::CCalendarTime time;
    if (m_client.FileModificationTime(RemotePath(m_parts.path, name), time) != 0)
        ThrowWin32(ext::kErrorFileNotFound);
    // Throws as well when the server's answer is not a real date or lies outside the representable
    // years.
    return ToFileTime(time);
}

void CFTPUpdateHelper::DownloadFile(const std::string& name, CUpdateNotification* notification) {
    // Names come from the server: none may reach beyond the download folder.
    if (LeavesFolder(name))
        throw ext::win32_exception(std::make_error_code(std::errc::invalid_argument));
    // Lives for this one transfer. A null notification is allowed, because the handlers test their
    // target before using it.
    CFTPNotification observer(notification);
    AttachedObserver attached(m_client, observer);
    if (const size_t separator = name.find('/'); separator != std::string::npos) {
        std::error_code ec;
        if (!plat::MakeFoldersOf(m_download_folder + name, 0700, ec))
            throw ext::win32_exception(ec);
    }
    // A signature is 64 bytes, a package at most what its check reads.
    const bool signature = name.ends_with(kSignatureSuffix);
    const bool done =
        m_client.DownloadFile(RemotePath(m_parts.path, name), m_download_folder + name,
                              signature ? kSignatureBytes : kMaxSignedPackage);
    // A return without an exception does not prove that the file is complete: after Abort the
    // transfer fails too, but that is not treated as an error here.
    if (!done && !m_abort) ThrowWin32(ext::kErrorFileNotFound);
}

void CFTPUpdateHelper::ClearAbort() {
    // With the flag left set, a genuine failure in the next download would pass silently as an
    // abort.
    m_abort = false;
    m_client.ClearAbort();
}

void CFTPUpdateHelper::Abort() {
    // The flag goes up before the client is told to stop, so DownloadFile already finds it set
    // when the transfer fails and does not report a missing file.
    m_abort = true;
    m_client.Abort();
}

void CFTPUpdateHelper::CFTPNotification::OnBeginReceivingData() {
    if (m_target) m_target->OnDataBegin();
}

void CFTPUpdateHelper::CFTPNotification::OnEndReceivingData(int64_t) {
    if (m_target) m_target->OnDataEnd();
}

void CFTPUpdateHelper::CFTPNotification::OnBytesReceived(const char* buffer, size_t count) {
    if (m_target) m_target->OnDataReceived(buffer, count);
}

void CFTPUpdateHelper::CFTPNotification::OnPreReceiveFile(const std::string& remote,
                                                          const std::string& local, int64_t size) {
    if (!m_target) return;
    // When both names end in ".lz", the observer hears of the file without that suffix: "a.zip.lz"
    // is reported as "a.zip", so it can be matched against a list of plain names. The size is
    // passed on unchanged.
    if (EndsWithLz(remote) && EndsWithLz(local))
        m_target->OnFileBegin(remote.substr(0, remote.size() - 3),
                              local.substr(0, local.size() - 3), size);
    else
        m_target->OnFileBegin(remote, local, size);
}

void CFTPUpdateHelper::CFTPNotification::OnPostReceiveFile(const std::string& remote,
                                                           const std::string& local, int64_t size) {
    if (!m_target) return;
    // Has to shorten names exactly as OnPreReceiveFile does, so that the begin and the end of one
    // file carry the same names.
    if (EndsWithLz(remote) && EndsWithLz(local))
        m_target->OnFileEnd(remote.substr(0, remote.size() - 3), local.substr(0, local.size() - 3),
                            size);
    else
        m_target->OnFileEnd(remote, local, size);
}

}  // namespace SelfUpdate
