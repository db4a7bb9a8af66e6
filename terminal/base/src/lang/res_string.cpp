/*
 * Gives the rest of the program its texts, pictures and binary data from the resource table
 * currently set. The table is one atomic pointer, replaced when the language changes, and each
 * loader reads it once per call, so a single lookup never mixes two tables. With no table set, or
 * an id that is not found, the loaders return an empty value rather than fail.
 */
#include "base/res_string.h"

#include <atomic>

#include "base/language_modules.h"
#include "plat/text.h"

namespace {

std::atomic<const ZvLangResourceTable*> g_resource_module{nullptr};

// The current module, with the calling thread marked first.
const ZvLangResourceTable* Module() {
    if (!CLanguageModules::IsThreadInitialized()) CLanguageModules::Instance().InitThread();
    return g_resource_module.load(std::memory_order_acquire);
}

}  // namespace

void SetResourceModule(const ZvLangResourceTable* table) {
    // The release pairs with the acquire in the readers, so a thread that sees the new pointer
    // also sees the table's contents. The table must outlive any use.
    g_resource_module.store(table, std::memory_order_release);
}

const ZvLangResourceTable* GetResourceModule() {
    return g_resource_module.load(std::memory_order_acquire);
}

std::string LoadResString(uint32_t id) {
    const ZvLangResourceTable* table = Module();
    if (!table) return {};
    const std::string_view text = FindResString(*table, id);
    return plat::Utf8ToAnsi(text);
}

std::string LoadResStringWith(uint32_t id, std::string_view value) {
    std::string text = LoadResString(id);
    // Replaces the first "%s" only. The value is inserted as plain text, so a '%' in it has no
    // special meaning.
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void LoadResString(std::string& out, uint32_t id) {
    out = LoadResString(id);
}

std::u16string LoadResStringW(uint32_t id) {
    const ZvLangResourceTable* table = Module();
    return table ? plat::Utf8ToUtf16(FindResString(*table, id)) : std::u16string();
}

std::string LoadResMenuText(uint32_t menu, uint32_t item) {
    const ZvLangResourceTable* table = Module();
    // Returned in the table's own encoding, without the conversion that LoadResString makes.
    return table ? std::string(FindResMenuText(*table, menu, item)) : std::string();
}

std::string LoadResDialogText(uint32_t dialog, uint32_t control) {
    const ZvLangResourceTable* table = Module();
    return table ? std::string(FindResDialogText(*table, dialog, control)) : std::string();
}

// The span points into the table itself and is not a copy, so it is valid only while that table
// stays loaded.
std::span<const unsigned char> LoadResBitmap(uint32_t id) {
    const ZvLangResourceTable* table = Module();
    return table ? FindResBitmap(*table, id) : std::span<const unsigned char>();
}

std::span<const unsigned char> LoadResBinary(uint32_t type, uint32_t id) {
    const ZvLangResourceTable* table = Module();
    return table ? FindResBinary(*table, type, id) : std::span<const unsigned char>();
}
