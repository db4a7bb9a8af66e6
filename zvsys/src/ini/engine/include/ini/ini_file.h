// IniFile: one ini file on disk, read and written the way the classic
// private-profile functions do it, every call against the file as it is now.
//
// Reads: the file is parsed again whenever it changed since the last read
// (device, inode, size, modification and change times differ), so changes
// that another process makes between calls are seen. A file whose
// modification time is less than two seconds old when read is parsed again
// on the next read too, since a change within the file system's timestamp
// granularity would not show in the times. A missing, unreadable or
// non-regular file reads as empty text.
//
// Writes: read the current file, edit the text, write it to a temporary file
// in the same folder, flush it to disk and rename it over the file, so that
// a reader or a crash sees either the old file or the new one, never a part.
// A missing file is made (folders are not); an existing one keeps its mode
// and owner; a symbolic link is followed and the file it names replaced.
// Writers that use this class hold an advisory lock on the folder while they
// read, edit and rename, so that writes from several processes are not lost.
//
// Not thread-safe: the owner (CIniImpl) serialises calls under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ini/ini_text.h"
#include "plat/file.h"
#include "zvsys/errors.h"

namespace NS_ZvSysIni {

class IniFile {
  public:
    explicit IniFile(std::string path) : m_path(std::move(path)) {}

    // The file's current text. Never null; throws only std::bad_alloc.
    std::shared_ptr<const IniText> Read();

    // Applies `edit` to the current text and writes the result when `edit`
    // returns true. 0, INI:WRITE_ERROR, or COMMON:NO MEMORY (thrown).
    ZvErrCode Modify(const std::function<bool(IniText&)>& edit);

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    std::shared_ptr<const IniText> m_cached;
    plat::FileStamp m_stamp;
    bool m_trusted = false;  // the stamp is old enough to show any later change
};

// The absolute form of a path (relative to the working folder), with "." and
// ".." resolved by their names: 0, COMMON:SYSCALL_FAILED when the working
// folder cannot be read, COMMON:INTERNAL_ERROR when longer than a path may be.
ZvErrCode FullPathOf(const char* path, std::string& full);

// Makes the missing folders above a file; failures are left for the
// following open to report.
void CreateFoldersOf(const std::string& file_path);

}  // namespace NS_ZvSysIni
