// SelfUpdate::CUpdateHelper: what the update document asks of an update
// source, apart from how the files are fetched. It knows the installer
// package's name ("VALMO_Update_x64_" + an 11-character version text +
// ".msi"), finds the newest package above the own version in a source's
// list (versions compare as numbers; a name whose version is no version is
// no package), and downloads the files of the update into the download folder with
// the source's file times. A subclass reaches the source (CFTPUpdateHelper).
//
// Failures are thrown as ext::win32_exception (a socket's as its subclass
// winsock::socket_exception). A file whose download failed or was aborted
// is deleted; files downloaded before it stay.
//
// Threads: everything runs on the update thread, except Abort, which the
// GUI thread may call while a download runs. The helper takes no lock; the
// caller keeps the other operations apart.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/update_notification.h"

namespace SelfUpdate {

// A file's time: wall-clock nanoseconds since 1970, UTC.
using FileTime = int64_t;

inline constexpr char kPackagePrefix[] = "VALMO_Update_x64_";
inline constexpr char kPackageSuffix[] = ".msi";
// The detached signature of a package: the package's name and this.
inline constexpr char kSignatureSuffix[] = ".sig";
inline constexpr size_t kPackageNameLength = 32;
inline constexpr size_t kVersionLength = 11;

// A version text: four decimal numbers joined by points ("1.02.0003.4").
using Version = std::array<uint32_t, 4>;
// False when the text is no version (anything but digits and three points,
// an empty number, a number of more than 9 digits).
bool ParseVersion(std::string_view text, Version& out);
// Whether `candidate` is a version above `own`, number by number; false
// when either is no version.
bool IsNewerVersion(std::string_view candidate, std::string_view own);

class CUpdateHelper {
  public:
    virtual ~CUpdateHelper();

    // Reaches the source and logs in.
    virtual void OpenFileSource() = 0;
    virtual void CloseFileSource() {}
    // The names in the source's update folder.
    virtual bool ListFiles(std::vector<std::string>& names) = 0;
    // Copies one file into the download folder.
    virtual void DownloadFile(const std::string& name, CUpdateNotification* notification) = 0;
    virtual int64_t GetFileSize(const std::string& name) = 0;
    virtual FileTime GetFileTime(const std::string& name) = 0;
    // Stops a running transfer; any thread.
    virtual void Abort() = 0;
    // Stops a running transfer and every later step, for the end of the
    // program: a check or download that starts afterwards fails at once.
    // Any thread.
    void Close();

    // Opens the file source for its lifetime; closed also when an exception
    // leaves the scope.
    class ScopedOpenFileSource {
      public:
        explicit ScopedOpenFileSource(CUpdateHelper& helper);
        ~ScopedOpenFileSource();
        ScopedOpenFileSource(const ScopedOpenFileSource&) = delete;
        ScopedOpenFileSource& operator=(const ScopedOpenFileSource&) = delete;

      private:
        CUpdateHelper& m_helper;
    };

    // True when the source holds a package newer than the own version; the
    // file list then holds its name, and after it the name of its signature
    // when the source lists one.
    bool CheckForUpdate();
    std::vector<std::string> GetFiles() const { return m_files; }
    // Downloads every file of the file list; `notification` may be null.
    void Download(CUpdateNotification* notification);

    const std::string& DownloadFolder() const noexcept { return m_download_folder; }

    // The version text of a package's name (its file part: after the last
    // slash or backslash), empty when the name is no package.
    static std::string PackageVersion(const std::string& name);

  protected:
    // A check and a download start by forgetting an earlier abort; an abort
    // that comes after this, even before the source is reached, holds. A
    // close is never forgotten.
    virtual void ClearAbort() { m_abort = false; }

    // The download folder gets a closing slash unless it is empty.
    CUpdateHelper(std::string download_folder, std::string own_version);

    std::string m_download_folder;
    std::string m_own_version;
    std::vector<std::string> m_files;
    std::atomic<bool> m_abort{false};

  private:
    // Forgets an earlier abort unless closed; throws when closed.
    void StartStep();

    std::atomic<bool> m_closed{false};
    // One file; false when the download was aborted (reported and deleted).
    bool DownloadOne(const std::string& name, CUpdateNotification* notification);
};

}  // namespace SelfUpdate
