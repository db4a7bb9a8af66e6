// Any bytes as a message on the launcher's hand-over socket: read as a
// command block or refused; a block read writes back to the same bytes,
// its texts end inside their fields, and merging it keeps them so. The
// same bytes, cut at zero bytes, as a command line.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "vordane/command_block.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckTerminated(const LauncherCommandBlock& b) {
    Check(b.futArgs[sizeof b.futArgs - 1] == 0);
    Check(b.optArgs[sizeof b.optArgs - 1] == 0);
    Check(b.installFile[sizeof b.installFile - 1] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    LauncherCommandBlock block;
    std::string why;
    if (ReadCommandBlock(bytes, block, &why)) {
        Check(size == LauncherCommandBlock::kSize);
        const LauncherCommandBytes back = WriteCommandBlock(block);
        Check(std::equal(back.begin(), back.end(), bytes.begin()));
        CheckTerminated(block);
        LauncherCommandBlock own;
        MergeCommandBlock(own, block);
        CheckTerminated(own);
        MergeCommandBlock(block, own);
        CheckTerminated(block);
    } else {
        Check(!why.empty());
    }

    std::vector<std::string> args{"Vordane"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    LauncherCommandBlock parsed;
    std::vector<std::string> refusals;
    ParseCommandLine(args, parsed, refusals);
    CheckTerminated(parsed);
    LauncherCommandBlock again;
    Check(ReadCommandBlock(WriteCommandBlock(parsed), again));
    Check(again == parsed);
    return 0;
}
