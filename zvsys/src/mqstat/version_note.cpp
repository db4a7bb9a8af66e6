/*
 * Looks up which loaded module covers an address and extracts its version texts from the ELF notes
 * in memory. ReadModuleVersion carries a Search through dl_iterate_phdr to Visit, which tests
 * PT_LOAD segments until one covers the address. Visit then passes that module's PT_NOTE segments
 * to ReadNotes, which fills the caller's ModuleVersion through the pointer in Search. The found
 * flag records the module match alone, so success does not imply that a note was present.
 */
#include "mqstat/version_note.h"

#include <link.h>

#include <cstdint>
#include <cstring>

namespace NS_Stat {

namespace {

constexpr char kOwner[] = "ZvVersion";  // with its terminating zero, as the note stores it
constexpr uint32_t kFileVersion = 1;
constexpr uint32_t kSpecialBuild = 2;

// have is indexed by note type, 1 or 2, so the first note of each type wins across all note
// segments.
struct Search {
    uintptr_t address;
    bool found = false;
    bool have[3] = {};
    ModuleVersion* version;
};

// Rounds up to a multiple of a: 22 with a = 4 gives 25 / 4 * 4 = 24.
uint64_t AlignUp(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}

uint32_t ReadU32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void ReadNotes(const unsigned char* notes, uint64_t size, uint64_t align, Search& s) {
    const uint64_t a = align == 8 ? 8 : 4;
    uint64_t pos = 0;
    // pos stays at or below size, so the unsigned subtraction cannot wrap; 12 is the three header
    // words.
    while (size - pos >= 12) {
        const uint32_t name_size = ReadU32(notes + pos);
        const uint32_t desc_size = ReadU32(notes + pos + 4);
        const uint32_t type = ReadU32(notes + pos + 8);
        const uint64_t name_at = pos + 12;
        const uint64_t desc_at = AlignUp(name_at + name_size, a);
        // The first test must precede the second, whose subtraction would otherwise wrap.
        if (desc_at > size || desc_size > size - desc_at) return;  // damaged: stop reading
        if (name_size == sizeof kOwner &&
            std::memcmp(notes + name_at, kOwner, sizeof kOwner) == 0 &&
            (type == kFileVersion || type == kSpecialBuild) && !s.have[type]) {
            const char* text = reinterpret_cast<const char*>(notes + desc_at);
            std::string& into =
                type == kFileVersion ? s.version->file_version : s.version->special_build;
            into.assign(text, strnlen(text, desc_size));
            s.have[type] = true;
        }
        pos = AlignUp(desc_at + desc_size, a);
        if (pos > size) return;
    }
}

int Visit(dl_phdr_info* info, size_t, void* arg) {
    Search& s = *static_cast<Search*>(arg);
    bool inside = false;
    for (int i = 0; i < info->dlpi_phnum && !inside; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        inside = ph.p_type == PT_LOAD && s.address >= start && s.address - start < ph.p_memsz;
    }
    if (!inside) return 0;
    s.found = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_NOTE)
            ReadNotes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr),
                      ph.p_filesz, ph.p_align, s);
    }
    // A nonzero result ends dl_iterate_phdr.
    return 1;
}

}  // namespace

bool ReadModuleVersion(const void* address, ModuleVersion& version) {
    version = ModuleVersion{};
    Search s{reinterpret_cast<uintptr_t>(address), false, {}, &version};
    dl_iterate_phdr(Visit, &s);
    return s.found;
}

}  // namespace NS_Stat
