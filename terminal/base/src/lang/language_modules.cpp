/*
 * Finds the available interface languages and switches the program's resource table to the chosen
 * one. SelectLanguage first builds the list, with the built-in language ahead of the packs found
 * in the folder, and then goes through it for the wanted id. Each pack is loaded once to read its
 * description and dropped again; the chosen one is loaded a second time and kept for good. Texts
 * are afterwards read through the table handed to SetResourceModule.
 */
#include "base/language_modules.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/app_globals.h"
#include "base/find_file.h"
#include "base/res_string.h"
#include "ext/errors.h"
#include "pack_file.h"
#include "plat/process.h"

namespace {

// The folder as an absolute path without a trailing separator.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(folder, ec).lexically_normal().string();
    // An empty result tells the callers that there is no usable folder; LoadPack refuses an empty
    // one too.
    if (ec) return {};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

CLanguageModules& CLanguageModules::Instance() {
    static CLanguageModules instance;
    return instance;
}

CLanguageModules::CLanguageModules(std::string identity, std::string folder)
    : m_identity(std::move(identity)), m_folder(std::move(folder)) {}

const std::string& CLanguageModules::Folder() const {
    return m_folder.empty() ? plat::ExecutableDir() : m_folder;
}

bool CLanguageModules::SelectLanguage(void** module) {
    return SelectLanguage(g_nInterfaceLanguage, module);
}

bool CLanguageModules::SelectLanguage(int32_t wanted, void** module) {
    BuildLanguageList();
    return MakeLanguageCurrent(wanted, module);
}

void CLanguageModules::BuildLanguageList() {
    LanguageEntry entry;
    if (AddBuiltinLanguage(entry)) m_languages.push_back(entry);
    const std::string folder = AbsoluteFolder(Folder());
    if (folder.empty()) return;
    try {
        for (CFindFile find(folder + "/*.so"); !find.IsOver(); find.Next()) {
            if (find.IsDirectory()) continue;
            // LoadPack takes a bare file name and refuses one with a '/', so the folder is not
            // joined here.
            entry.path = find.FileName();
            if (ProbeModule(entry)) m_languages.push_back(entry);
        }
    } catch (const ext::win32_exception&) {
        // A folder that cannot be listed holds no packs.
    }
}

bool CLanguageModules::MakeLanguageCurrent(int32_t wanted, void** module) {
    const std::string folder = AbsoluteFolder(Folder());
    // A match that is of another kind or fails to load does not end the search; a later entry with
    // the same id may still serve. *module is written only when a pack is tried, so for the
    // built-in language it keeps the caller's value.
    for (const LanguageEntry& entry : m_languages) {
        if (entry.id != wanted) continue;
        if (!entry.isDll) {
            m_current = entry.id;
            return true;
        }
        if (entry.kind != 1) continue;
        zvbase::LoadedPack pack;
        const bool loaded = zvbase::LoadPack(folder, entry.path, pack);
        if (module) *module = loaded ? pack.library.handle() : nullptr;
        if (!loaded) continue;
        SetResourceModule(pack.table);
        // The resource module stays for the process's life, and so does the
        // descriptor the loader knows it by.
        pack.library.release();
        pack.file.release();
        m_current = entry.id;
        return true;
    }
    // Nothing suitable was found: the built-in language is recorded as current if it is listed,
    // but the result is still false.
    for (const LanguageEntry& entry : m_languages) {
        if (!entry.isDll) {
            m_current = entry.id;
            break;
        }
    }
    return false;
}

bool CLanguageModules::AddBuiltinLanguage(LanguageEntry& entry) const {
    // The built-in entry exists only if a resource table is already set, so that must happen
    // before the list is built.
    if (!GetResourceModule()) return false;
    entry.id = 0;
    entry.name = "Russian";
    entry.path.clear();
    entry.kind = 1;
    entry.isDll = false;
    return true;
}

bool CLanguageModules::ProbeModule(LanguageEntry& entry) const {
    zvbase::LoadedPack pack;
    if (!zvbase::LoadPack(AbsoluteFolder(Folder()), entry.path, pack)) return false;
    char identity[ZV_LANG_INFO_BUFFER] = {};
    char name[ZV_LANG_INFO_BUFFER] = {};
    int32_t kind = 0;
    int32_t id = 0;
    pack.get_info(identity, &kind, &id, name);
    // Terminates both buffers in case the pack filled them to the last byte.
    identity[ZV_LANG_INFO_BUFFER - 1] = '\0';
    name[ZV_LANG_INFO_BUFFER - 1] = '\0';
    // The entry's description is changed only after this check, so a pack made for another program
    // leaves just its path behind, and the next probe replaces that.
    if (std::string_view(identity) != m_identity) return false;
    entry.kind = kind;
    entry.id = id;
    entry.name = name;
    entry.isDll = true;
    return true;
}

bool CLanguageModules::GetLanguage(int index, int32_t& id, std::string& name) const {
    if (index < 0 || index >= GetLanguageCount()) return false;
    id = m_languages[static_cast<size_t>(index)].id;
    name = m_languages[static_cast<size_t>(index)].name;
    return true;
}

namespace {

// One flag per thread: a mark set on one thread is not seen on another.
thread_local bool t_thread_marked = false;

}  // namespace

void CLanguageModules::InitThread() {
    t_thread_marked = true;
}

bool CLanguageModules::IsThreadInitialized() {
    return t_thread_marked;
}
