// LauncherCommandBlock: what the launcher's command line asks for, and byte
// for byte the message one launcher hands to the launcher already running
// under the same window name. On the wire it is 400 bytes, little-endian,
// without padding:
//
//   0   f          int32    1: start the futures terminal
//   4   o          int32    1: start the options terminal
//   8   fr         int32    1: restart the futures terminal
//   12  or         int32    1: restart the options terminal
//   16  futArgs    char[64]  added to the futures terminal's command line
//   80  optArgs    char[64]  the same for the options terminal
//   144 installFile char[256] the package to install
//
// Texts are in the "ANSI code page" (plat/text.h) and end with a zero byte;
// a block whose text field has no zero at its last place is refused, so a
// reader never runs past a field. A block of zeros asks for nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct LauncherCommandBlock {
    static constexpr size_t kSize = 400;
    static constexpr size_t kArgsSize = 64;
    static constexpr size_t kInstallSize = 256;

    int32_t f = 0;
    int32_t o = 0;
    int32_t fr = 0;
    int32_t or_ = 0;  // "or" is a keyword of the language
    char futArgs[kArgsSize] = {};
    char optArgs[kArgsSize] = {};
    char installFile[kInstallSize] = {};

    bool operator==(const LauncherCommandBlock& other) const;
    bool IsEmpty() const { return *this == LauncherCommandBlock{}; }
};

// The wire layout, held to the in-memory one so a change of either shows.
static_assert(sizeof(LauncherCommandBlock) == LauncherCommandBlock::kSize);
static_assert(offsetof(LauncherCommandBlock, f) == 0);
static_assert(offsetof(LauncherCommandBlock, o) == 4);
static_assert(offsetof(LauncherCommandBlock, fr) == 8);
static_assert(offsetof(LauncherCommandBlock, or_) == 12);
static_assert(offsetof(LauncherCommandBlock, futArgs) == 16);
static_assert(offsetof(LauncherCommandBlock, optArgs) == 80);
static_assert(offsetof(LauncherCommandBlock, installFile) == 144);

using LauncherCommandBytes = std::array<std::byte, LauncherCommandBlock::kSize>;

// The block's 400 bytes, written field by field.
LauncherCommandBytes WriteCommandBlock(const LauncherCommandBlock& block);
// Reads a received message: exactly 400 bytes, every text field ending in a
// zero byte at its last place. False with `why` set otherwise (`out` is
// then untouched).
bool ReadCommandBlock(std::span<const std::byte> bytes, LauncherCommandBlock& out,
                      std::string* why = nullptr);

// What the running launcher makes of a block handed over: the received block
// replaces its own, except that a pending restart and non-empty argument
// texts of its own block stay where the received one has none.
void MergeCommandBlock(LauncherCommandBlock& own, const LauncherCommandBlock& received);

// Parses the arguments (argument 0, the program path, included; UTF-8) into
// the block:
//   -f/-F, -o/-O, -fr/-FR, -or/-OR set their flags (the whole argument
//   must be one of these spellings);
//   -a/-A with a following argument, not first after the program path:
//   after -f/-F/-fr/-FR the following argument becomes the futures
//   arguments, after -o/-O/-or/-OR the options arguments;
//   -i/-I with a following argument: that argument is the install file.
// Every test is made on every argument, a value included, and a later
// argument overwrites an earlier one. Values are converted to the ANSI code
// page; one that does not fit its field (63 bytes of arguments, 255 of
// path) is refused whole and a line saying so is added to `refusals`.
void ParseCommandLine(const std::vector<std::string>& args, LauncherCommandBlock& block,
                      std::vector<std::string>& refusals);

// The text of a field (up to its first zero byte).
std::string_view FieldText(const char* field, size_t size);
