// zvvmc: the expression machine from the command line. Test equipment.
//
//   zvvmc '<filter text>'
//       compiles the text and writes the byte-code block to stdout (exit 0),
//       or prints the error code's name and the error line (exit 1);
//   zvvmc --run '<filter text>' [name=KIND:value ...]
//       compiles, sets the variables (KIND one of INT32, INT64, UINT32,
//       UINT64, DOUBLE, STR), runs, and prints the result ("INT64 -3") or
//       the code's name (exit 1).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool_log.h"
#include "zvsys/errors.h"
#include "zvsys/log.h"
#include "zvsysext/vm.h"

namespace {

// The log lines since the start, each ended by a newline. Keep fills it and Failed searches it for
// the error report.
std::string g_lines;

// The log writer handed to OpenToolLog. It takes the place of standard error, so lines appear only
// if Failed prints them.
ZvErrCode Keep(ZvLogHandle, const ZvTIME*, uint32_t, const char* line) {
    g_lines.append(line).push_back('\n');
    return 0;
}

// Prints the code's name, then the kept lines from the first ";Error " on, without the semicolon:
// "x;Error y" is shown as "Error y". If there is no such mark, all kept lines are printed. Returns
// the exit status for a failed step.
int Failed(ZvErrCode code) {
    const size_t text = g_lines.find(";Error ");
    std::printf("%s\n%s", ZvErrGetDescrStr(code),
                text == std::string::npos ? g_lines.c_str() : g_lines.c_str() + text + 1);
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zvvmc '<filter text>'\n"
                 "       zvvmc --run '<filter text>' [name=KIND:value ...]\n");
    return 2;
}

// name=KIND:value into the environment; false for a malformed setting.
bool SetVariable(NS_ZvVM::ZvVMEnvironment* env, const std::string& setting, ZvErrCode* code) {
    // The first '=' and the first ':' after it divide the setting: in "x=INT32:-3" they stand at 1
    // and 7, giving "x", "INT32" and "-3". Later ones belong to the value. The return value tells
    // only whether the setting was well formed; the library's own answer goes to *code, and the
    // caller must look at both.
    const size_t eq = setting.find('='), colon = setting.find(':', eq);
    if (eq == std::string::npos || colon == std::string::npos) return false;
    const std::string name = setting.substr(0, eq), kind = setting.substr(eq + 1, colon - eq - 1);
    const std::string value = setting.substr(colon + 1);
    const char* text = value.c_str();
    char* end = nullptr;
    // The strto functions set errno on a range error but never clear it, so an old value would
    // spoil the test at the end.
    errno = 0;
    // Text needs no number check, so it returns before that test; an empty value is accepted.
    if (kind == "STR") {
        *code = ZvVMEnvironmentSetVarSTR(env, name.c_str(), text);
        return true;
    }
    if (kind == "DOUBLE") {
        const double d = std::strtod(text, &end);
        *code = ZvVMEnvironmentSetVarDOUBLE(env, name.c_str(), d);
    } else if (kind == "INT32" || kind == "INT64") {
        // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is ten.
        const long long n = std::strtoll(text, &end, 0);
        *code = kind == "INT32" ? ZvVMEnvironmentSetVarINT32(env, name.c_str(), static_cast<int32_t>(n))
                                : ZvVMEnvironmentSetVarINT64(env, name.c_str(), n);
    } else if (kind == "UINT32" || kind == "UINT64") {
        const unsigned long long n = std::strtoull(text, &end, 0);
        *code = kind == "UINT32"
                    ? ZvVMEnvironmentSetVarUINT32(env, name.c_str(), static_cast<uint32_t>(n))
                    : ZvVMEnvironmentSetVarUINT64(env, name.c_str(), n);
    } else {
        return false;
    }
    // Refuses a number out of range, an empty value and trailing characters such as "12x". The
    // variable has been set by then, but the caller gives up without running the program.
    return errno == 0 && end != text && *end == '\0';
}

void Print(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_NONE: std::printf("NONE\n"); break;
        case ZV_VM_INT32: std::printf("INT32 %d\n", v.i32); break;
        case ZV_VM_INT64: std::printf("INT64 %lld\n", static_cast<long long>(v.i64)); break;
        case ZV_VM_UINT32: std::printf("UINT32 %u\n", v.u32); break;
        case ZV_VM_UINT64:
            std::printf("UINT64 %llu\n", static_cast<unsigned long long>(v.u64));
            break;
        // 17 significant digits are enough to read the same double back.
        case ZV_VM_DOUBLE: std::printf("DOUBLE %.17g\n", v.dbl); break;
        case ZV_VM_STRREF:
        case ZV_VM_STR:
            // The length counts the closing zero, so one less is printed; a length of 0 or a null
            // text prints as empty.
            std::printf("%s %.*s\n", v.kind == ZV_VM_STR ? "STR" : "STRREF",
                        v.str.length ? static_cast<int>(v.str.length - 1) : 0,
                        v.str.text ? v.str.text : "");
            break;
        case ZV_VM_BCD: {
            char text[80];
            ZvBCDIIFormat(text, &v.bcd, -1, 0);
            std::printf("BCD %s\n", text);
            break;
        }
        default: std::printf("kind %u\n", v.kind); break;
    }
}

// argv[2] is the filter text and the settings start at argv[3]. The result is 2 for a malformed
// setting, 1 for an error code from the library, otherwise 0.
int Run(int argc, char** argv) {
    ZvVMProgram* program = nullptr;
    ZvErrCode code = ZvVMCreateFromSource(&program, argv[2]);
    if (code != 0) return Failed(code);
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ZvVMCreateEnvironment(&env);
    int rc = 0;
    // Stops at the first bad setting, which also keeps the program from running. All outcomes from
    // here on reach the two frees at the end.
    for (int i = 3; i < argc && rc == 0; ++i) {
        if (!SetVariable(env, argv[i], &code)) {
            std::fprintf(stderr, "zvvmc: bad variable '%s'\n", argv[i]);
            rc = 2;
        } else if (code != 0) {
            rc = Failed(code);
        }
    }
    if (rc == 0) {
        ZvVMVariant* result = nullptr;
        code = ZvVMExecute(program, env, &result);
        if (code != 0) {
            rc = Failed(code);
        } else {
            Print(*result);
            ZvVMVariantFree(result);
        }
    }
    ZvVMFree(program);
    ZvVMFreeEnvironment(env);
    return rc;
}

}  // namespace

// The log is opened before anything is compiled, or Keep would miss the error line that Failed
// looks for.
int main(int argc, char** argv) {
    // Its lines are kept for the error report, without time or thread.
    zvtool::OpenToolLog("", "logtime=0\naddthreadid=0\n", Keep);
    if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) return Run(argc, argv);
    if (argc != 2) return Usage();
    ZvVMProgram* program = nullptr;
    const ZvErrCode code = ZvVMCreateFromSource(&program, argv[1]);
    if (code != 0) return Failed(code);
    uint32_t size = 0;
    // Without a buffer this call only supplies the size; success is judged by the second call,
    // which fills the block.
    ZvVMSaveToBlock(program, nullptr, &size);
    std::vector<uint8_t> block(size);
    const bool saved = ZvVMSaveToBlock(program, block.data(), &size) == 0;
    ZvVMFree(program);
    if (!saved) return 1;
    // A short write, as to a full disk, also gives exit status 1.
    return std::fwrite(block.data(), 1, block.size(), stdout) == block.size() ? 0 : 1;
}
