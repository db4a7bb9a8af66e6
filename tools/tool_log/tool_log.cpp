/*
 * Gives a tool its own process log: the file argument is lifted out of the command line, a
 * settings text is built around it and put into a temporary ini file, and the log is opened from
 * that. The ini handle and the file's name are dropped before the result is looked at, so a failed
 * open leaves neither behind. The writer is set last, once the log is open.
 */
#include "tool_log.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "plat/fd.h"
#include "zvsys/ini.h"

namespace zvtool {

namespace {

ZvErrCode ToStandardError(ZvLogHandle, const ZvTIME*, uint32_t severity, const char* line) {
    if (severity >= zvlog::WARNING) std::fprintf(stderr, "%s\n", line);
    return 0;
}

// An ini value as the ini reader gives it back: "//" would start a comment.
std::string IniValue(const std::string& text) {
    std::string value;
    // A pair of slashes is doubled and stepped over as one, so "a//b" becomes "a////b"; a lone
    // slash passes unchanged.
    for (size_t i = 0; i < text.size(); ++i) {
        value += text[i];
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            value += "///";
            ++i;
        }
    }
    return value;
}

}  // namespace

std::string TakeLogArgument(int& argc, char** argv) {
    std::string file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // A last "--log" with no value after it stays among the arguments; given twice, the later
        // file wins.
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            file = argv[++i];
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return file;
}

bool OpenToolLog(const std::string& file, const std::string& extra_keys, ZvLogWriter writer) {
    const std::string settings = "[zvsyslog]\nlogfile=" + (file.empty() ? "nul" : IniValue(file)) +
                                 "\ntraceini=nul\nlogtoconsole=0\nlogtosyslog=0\nlogasync=0\n" +
                                 extra_keys;
    std::error_code ec;
    std::string path = (std::filesystem::temp_directory_path(ec) / "zvtool-XXXXXX.ini").string();
    // The 4 is the length of ".ini", which mkstemps keeps while it fills in the X's in path
    // itself.
    plat::UniqueFd fd(::mkstemps(path.data(), 4));
    if (!fd) return false;
    const bool written = ::write(fd.get(), settings.data(), settings.size()) ==
                         static_cast<ssize_t>(settings.size());
    ZvIniHandle ini = 0;
    const bool ini_opened = written && ZvIniCustOpen(&ini, path.c_str()) == 0;
    // The log reads its settings while it opens and keeps nothing of the file.
    const bool opened = ini_opened && ZvLogOpenEx("zvsyslog", ini) == 0;
    if (ini_opened) ZvIniCustClose(ini);
    ::unlink(path.c_str());
    if (!opened) return false;
    if (writer != nullptr)
        ZvLogCustSetWriter(ZV_LOG_PROCESS, writer);
    else if (file.empty())
        ZvLogCustSetWriter(ZV_LOG_PROCESS, ToStandardError);
    return true;
}

void CloseToolLog() {
    ZvLogClose();
}

}  // namespace zvtool
