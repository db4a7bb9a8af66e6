/*
 * Packs a launcher's command line into a fixed block of four 32-bit numbers and three
 * zero-terminated texts, and unpacks such a block again. Parsing fills a block from the arguments,
 * writing turns it into bytes for another process, reading checks received bytes and rebuilds the
 * block, and merging lays a received block over the one already held. The numbers stand at bytes
 * 0, 4, 8 and 12 and the texts at 16, 80 and 144, so the writer and the reader must be changed
 * together.
 */
#include "vordane/command_block.h"

#include <cstring>

#include "plat/text.h"

namespace {

// The low byte goes first whatever the machine's own order: 258 is stored as 2, 1, 0, 0. Shifting
// the unsigned copy keeps negative values well defined.
void PutInt32(std::byte* at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const std::byte* at) {
    uint32_t v = 0;
    // Gathered as unsigned, because a top byte of 0x80 or more would otherwise be shifted into the
    // sign bit of an int.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

bool IsOneOf(std::string_view arg, std::initializer_list<std::string_view> spellings) {
    for (std::string_view s : spellings)
        if (arg == s) return true;
    return false;
}

// Puts `value` (UTF-8) into a text field in the ANSI code page, or refuses
// it whole when it does not fit with its zero byte.
void SetField(char* field, size_t size, const std::string& value, const char* what,
              std::vector<std::string>& refusals) {
    // The field holds the converted bytes, so their count decides whether the value fits, not the
    // length of the UTF-8 text.
    const std::string text = plat::Utf8ToAnsi(value);
    // An equal length is refused too, since the zero byte needs a place: a field of 64 bytes takes
    // at most 63.
    if (text.size() >= size) {
        refusals.push_back(std::string("The command line's ") + what + " of " +
                           std::to_string(text.size()) + " bytes is longer than " +
                           std::to_string(size - 1) + " bytes; it is ignored");
        return;
    }
    // The whole field is cleared, not just ended with a zero: remains of a longer earlier value
    // would make two blocks with the same text compare unequal.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size());
}

}  // namespace

// Compares the written bytes, so whatever stands after a text's zero byte counts as well.
bool LauncherCommandBlock::operator==(const LauncherCommandBlock& other) const {
    return WriteCommandBlock(*this) == WriteCommandBlock(other);
}

LauncherCommandBytes WriteCommandBlock(const LauncherCommandBlock& block) {
    LauncherCommandBytes out{};
    PutInt32(&out[0], block.f);
    PutInt32(&out[4], block.o);
    PutInt32(&out[8], block.fr);
    PutInt32(&out[12], block.or_);
    std::memcpy(&out[16], block.futArgs, sizeof block.futArgs);
    std::memcpy(&out[80], block.optArgs, sizeof block.optArgs);
    std::memcpy(&out[144], block.installFile, sizeof block.installFile);
    return out;
}

// On a refusal `out` is left as it was. `why` may be null when the caller does not need the
// reason.
bool ReadCommandBlock(std::span<const std::byte> bytes, LauncherCommandBlock& out,
                      std::string* why) {
    auto refuse = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (bytes.size() != LauncherCommandBlock::kSize)
        return refuse("a command block of " + std::to_string(bytes.size()) + " bytes, not " +
                      std::to_string(LauncherCommandBlock::kSize));
    struct Field {
        size_t offset, size;
        const char* name;
    };
    for (const Field& field : {Field{16, LauncherCommandBlock::kArgsSize, "futures arguments"},
                               Field{80, LauncherCommandBlock::kArgsSize, "options arguments"},
                               Field{144, LauncherCommandBlock::kInstallSize, "install file"}}) {
        // Checking the last byte is enough: with a zero there, the text is sure to end inside its
        // field, wherever its first zero stands.
        if (bytes[field.offset + field.size - 1] != std::byte{0})
            return refuse(std::string("a command block whose ") + field.name +
                          " do not end with a zero byte");
    }
    LauncherCommandBlock block;
    block.f = GetInt32(&bytes[0]);
    block.o = GetInt32(&bytes[4]);
    block.fr = GetInt32(&bytes[8]);
    block.or_ = GetInt32(&bytes[12]);
    std::memcpy(block.futArgs, &bytes[16], sizeof block.futArgs);
    std::memcpy(block.optArgs, &bytes[80], sizeof block.optArgs);
    std::memcpy(block.installFile, &bytes[144], sizeof block.installFile);
    out = block;
    return true;
}

void MergeCommandBlock(LauncherCommandBlock& own, const LauncherCommandBlock& received) {
    // f, o and the install file come from the received block even when they are empty, while fr
    // and or_ stay set once they were set. Own f=1 fr=1 merged with a received o=1 gives f=0 o=1
    // fr=1.
    LauncherCommandBlock merged = received;
    if (own.fr && !merged.fr) merged.fr = own.fr;
    if (own.or_ && !merged.or_) merged.or_ = own.or_;
    if (merged.futArgs[0] == 0) std::memcpy(merged.futArgs, own.futArgs, sizeof merged.futArgs);
    if (merged.optArgs[0] == 0) std::memcpy(merged.optArgs, own.optArgs, sizeof merged.optArgs);
    own = merged;
}

void ParseCommandLine(const std::vector<std::string>& args, LauncherCommandBlock& block,
                      std::vector<std::string>& refusals) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsOneOf(arg, {"-f", "-F"})) block.f = 1;
        if (IsOneOf(arg, {"-o", "-O"})) block.o = 1;
        if (IsOneOf(arg, {"-fr", "-FR"})) block.fr = 1;
        if (IsOneOf(arg, {"-or", "-OR"})) block.or_ = 1;
        const bool has_next = i + 1 < args.size();
        // The arguments text belongs to the option directly before -a. With i >= 2 that option is
        // never the first element: in "Vordane -f -a x" the -a is at 2, the -f at 1, and x goes to
        // futArgs.
        if (IsOneOf(arg, {"-a", "-A"}) && has_next && i >= 2) {
            const std::string& before = args[i - 1];
            if (IsOneOf(before, {"-f", "-F", "-fr", "-FR"}))
                SetField(block.futArgs, sizeof block.futArgs, args[i + 1], "futures arguments",
                         refusals);
            else if (IsOneOf(before, {"-o", "-O", "-or", "-OR"}))
                SetField(block.optArgs, sizeof block.optArgs, args[i + 1], "options arguments",
                         refusals);
        }
        if (IsOneOf(arg, {"-i", "-I"}) && has_next)
            SetField(block.installFile, sizeof block.installFile, args[i + 1], "install file",
                     refusals);
    }
}

// The length is bounded by `size`, so a field without a zero byte gives all its bytes. The view
// points into the field and must not outlive it.
std::string_view FieldText(const char* field, size_t size) {
    return std::string_view(field, ::strnlen(field, size));
}
