// The support package: the terminal's log files and ini files packed into
// one zip file that the user sends to the support service. Qt-free.
//
// ListLogPackFiles names what goes in: every regular file of "log/" (in the
// order the folder lists them; sub-folders, links and devices are left out)
// as "log/<name>", then every "ini/*.ini" as "ini/<name>". PackLogFiles
// writes them into a temporary file beside the target and renames it over
// the target only when every entry was added; on any failure the target is
// left as it was and no temporary file stays. Ini files are packed with
// their secrets masked (MaskIniSecrets).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct LogPackItem {
    std::string source;  // the file to read
    std::string entry;   // its name in the zip ("log/a.log")
    bool mask_secrets = false;
};

// The files of `work_folder` ("" the current folder) to pack, in order.
std::vector<LogPackItem> ListLogPackFiles(const std::string& work_folder);

// An ini text with the value of every key that contains "PASSWORD" (any
// case) made "***" and every other value passed through MaskConnectString.
// Lines and their ends are kept otherwise.
std::string MaskIniSecrets(std::string_view text);

// A Windows file-dialog filter ("zip files (*.zip)|*.zip|All files
// (*.*)|*.*||") in Qt's form ("zip files (*.zip);;All files (*)").
std::string FileFilterToQt(std::string_view filter);

// The name offered for the package: "rep%y%m%d.zip" of `server_time`.
std::string LogPackFileName(int64_t server_time);

struct LogPackOptions {
    // Read and deflate blocks.
    size_t block_size = 16384;
    // A file larger than this gets the zip64 extension.
    uint64_t zip64_threshold = 0xFFFFFFFEull;
    // Ini files larger than this are refused (they are masked in memory).
    size_t max_masked_size = 16u << 20;
    // Asked before each entry is added; false fails that addition (tests).
    std::function<bool(const LogPackItem&)> before_add;
};

struct LogPackResult {
    bool ok = false;
    std::string failed_entry;  // the entry that failed, empty for the zip itself
    std::string reason;        // the system's text of the failure
};

LogPackResult PackLogFiles(const std::string& target, const std::vector<LogPackItem>& items,
                           const LogPackOptions& options = {});
