// zvvmc: compiles a filter text given as its argument and writes the
// byte-code block to stdout (exit 0), or prints the error code's name and
// the error line (exit 1). Test equipment.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program.h"
#include "zvsys/errors.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"

namespace {

std::string g_lines;

ZvErrCode Keep(ZvLogHandle, const ZvTIME*, uint32_t, const char* line) {
    g_lines.append(line).push_back('\n');
    return 0;
}

// The process log without file, console or traces: its lines are kept for
// the error report.
void OpenQuietLog() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zvvmc-" + std::to_string(getpid()) + ".ini");
    std::ofstream(path) << "[zvvmc]\nlogfile=nul\ntraceini=nul\nlogtoconsole=0\nlogtosyslog=0\n"
                           "logasync=0\nlogtime=0\naddthreadid=0\n";
    ZvIniHandle ini = 0;
    if (ZvIniCustOpen(&ini, path.c_str()) == 0) ZvLogOpenEx("zvvmc", ini);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    ZvLogCustSetWriter(ZV_LOG_PROCESS, Keep);
}

int Usage() {
    std::fprintf(stderr, "usage: zvvmc '<filter text>'\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Usage();
    OpenQuietLog();
    ZvVMProgram program;
    const ZvErrCode code = NS_ZvVM::Compile(&program, argv[1]);
    if (code != 0) {
        const size_t text = g_lines.find(";Error ");
        std::printf("%s\n%s", ZvErrGetDescrStr(code),
                    text == std::string::npos ? g_lines.c_str() : g_lines.c_str() + text + 1);
        return 1;
    }
    uint32_t size = 0;
    NS_ZvVM::SaveToBlock(&program, nullptr, &size);
    std::vector<uint8_t> block(size);
    if (NS_ZvVM::SaveToBlock(&program, block.data(), &size) != 0) return 1;
    return std::fwrite(block.data(), 1, block.size(), stdout) == block.size() ? 0 : 1;
}
