// SelfUpdate::CFTPUpdateHelper: the update source on an FTP server named by
// the update address "ftp://[user[:password]@]host[:port][/path]". The user
// and the password may hold "%3A", "%40", "%2F" and "%25" for ":", "@", "/"
// and "%". Without a user the log-in is anonymous, with the anonymous
// password of the settings (the caller reads it; kDefaultAnonymousPassword
// unless set). Remote paths are the address path and the file name joined
// by "/". Neither the user nor the password is ever logged.
//
// Failures: an address that is no ftp address (13), a log-in refused or a
// server out of reach (59), a name list that failed (3), a size or time
// query or a download that failed (2), a local folder or file time that
// could not be made (the system's error), a socket failure or time-out in
// the client (winsock::socket_exception).
#pragma once

#include <string>
#include <string_view>

#include "base/ftp_client.h"
#include "base/update_helper.h"

namespace SelfUpdate {

inline constexpr char kDefaultAnonymousPassword[] = "anonymous@zvsys.ru";
// The ini value (section of the terminal) that sets the anonymous password.
inline constexpr char kAnonymousPasswordKey[] = "FtpAnonymousPassword";

// The parts of an update address.
struct CUpdateAddress {
    bool user_present = false;
    std::string user;
    bool password_present = false;
    std::string password;
    std::string host;
    bool port_present = false;
    std::string port;
    std::string path;  // without its leading slash
    bool operator==(const CUpdateAddress&) const = default;
};

// What the caller sets besides the address.
struct CFTPUpdateOptions {
    int timeout_seconds = nsFTP::CFTPClient::kDefaultTimeoutSeconds;  // every socket wait
    std::string anonymous_password = kDefaultAnonymousPassword;
};

class CFTPUpdateHelper : public CUpdateHelper {
  public:
    // Nothing is contacted yet.
    CFTPUpdateHelper(std::string download_folder, std::string own_version,
                     std::string update_address, CFTPUpdateOptions options = {});
    ~CFTPUpdateHelper() override;

    void OpenFileSource() override;
    void CloseFileSource() override;
    bool ListFiles(std::vector<std::string>& names) override;
    void DownloadFile(const std::string& name, CUpdateNotification* notification) override;
    int64_t GetFileSize(const std::string& name) override;
    FileTime GetFileTime(const std::string& name) override;
    void Abort() override;

    // Forwards the client's events of one download to a notification (none:
    // dropped). A remote and a local name that both end in ".lz" are passed
    // without that ending.
    class CFTPNotification : public nsFTP::CFTPClient::CNotification {
      public:
        explicit CFTPNotification(CUpdateNotification* target) : m_target(target) {}
        void OnBeginReceivingData() override;
        void OnEndReceivingData(int64_t received) override;
        void OnBytesReceived(const char* buffer, size_t count) override;
        void OnPreReceiveFile(const std::string& remote, const std::string& local,
                              int64_t size) override;
        void OnPostReceiveFile(const std::string& remote, const std::string& local,
                               int64_t size) override;

      private:
        CUpdateNotification* m_target;
    };

    // False when the address is no ftp address: not beginning with "ftp://"
    // or without a host.
    static bool ParseAddress(std::string_view address, CUpdateAddress& parts);
    // Host, port 21, "anonymous" and the anonymous password, then what the
    // address gives: its user, its password, its port (read as the C
    // library reads a decimal number, 0 when it is none, kept in 16 bits).
    static nsFTP::CLogonInfo MakeLogonInfo(const CUpdateAddress& parts,
                                           const std::string& anonymous_password);
    // The path, a "/" unless it is empty or ends in one (or a backslash),
    // then the name.
    static std::string RemotePath(const std::string& path, const std::string& name);
    // A server's time as a file time; throws ext::win32_exception with the
    // system's error for a date that does not exist or lies out of range.
    static FileTime ToFileTime(const nsFTP::CCalendarTime& time);

  protected:
    void ClearAbort() override;

  private:
    std::string m_address;
    CUpdateAddress m_parts;
    nsFTP::CLogonInfo m_logon;
    std::string m_anonymous_password;
    nsFTP::CFTPClient m_client;
};

}  // namespace SelfUpdate
