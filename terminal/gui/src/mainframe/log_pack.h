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
//
// PackLogFiles runs on any thread (the frame runs it on a worker, as a
// large log takes long); it reports its progress through the options and
// stops, as a failure with `cancelled` set, soon after the cancel flag is
// raised.
#pragma once

#include <atomic>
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
    // Told the bytes packed so far and the sum of the files' sizes as they
    // were when packing began, after each block, on the packing thread.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Raised by another thread: the packing stops at the next block.
    const std::atomic<bool>* cancel = nullptr;
};

struct LogPackResult {
    bool ok = false;
    bool cancelled = false;
    std::string failed_entry;  // the entry that failed, empty for the zip itself
    std::string reason;        // the system's text of the failure
};

LogPackResult PackLogFiles(const std::string& target, const std::vector<LogPackItem>& items,
                           const LogPackOptions& options = {});
