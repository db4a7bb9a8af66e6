// CLanguageModules: the languages of the program's user interface. The
// built-in Russian table is language 0; further languages are packs
// (lang_pack.h): shared libraries "*.so" in the program's folder whose
// GetLangInfo reports the program's own identity text. SelectLanguage lists
// them once at start-up and makes the wanted one current: a pack becomes
// the resource module (res_string.h) and stays loaded for the process's
// life. The registry also keeps the list windows' static column tables,
// whose titles and tips it loads once in the chosen language.
//
// A file is loaded (and so runs any code of its own) only when it is a
// regular file (not a link) of this user or root that group and others
// cannot write, in a folder of this user or root that group and others
// cannot write either. It is opened once, checked on that descriptor and
// loaded through it, so a file renamed into its place meanwhile is never
// loaded. Listing probes only the files that pass; a pack whose table has
// another version is not listed.
//
// Threads: SelectLanguage runs once on the GUI thread before the others
// start; the language list is read-only afterwards. Column tables belong to
// the GUI thread. InitThread may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The identity texts of the three programs that load language packs.
inline constexpr char kZezizeLangIdentity[] = "65366753-316B-4D12-A1A2-EFB9B4C59B06";
inline constexpr char kVirezaLangIdentity[] = "179703C4-FA29-4226-8024-3D6FA65E9C29";
inline constexpr char kVordaneLangIdentity[] = "5E908E83-2E1A-458D-9D86-3CF6B3B34789";

struct LanguageEntry {
    int32_t id = -1;   // as the setting stores it; 0 is the built-in Russian
    std::string name;  // the display name
    std::string path;  // the pack's file name in the program's folder; empty when built in
    int32_t kind = 0;  // only kind 1 is ever made current
    bool isDll = true;
};

// One column of a list window's static column table; a table ends with an
// entry whose titleId is 0. The texts are null until the table is
// registered; then the registry owns them.
struct ListColumnDef {
    char* title;
    int32_t format;  // 0 left, 1 right, 2 centre
    int32_t titleId;
    int32_t headerFlags;
    char* tip;
    int32_t tipId;

    // (Re)loads the title, then the tip, from the current resource module
    // (an absent string gives an empty text); false only when memory runs
    // out.
    bool Load();
};

class CLanguageModules {
  public:
    // The process's registry, made on first use with the futures terminal's
    // identity and the program's folder.
    static CLanguageModules& Instance();

    explicit CLanguageModules(std::string identity = kZezizeLangIdentity, std::string folder = {});
    ~CLanguageModules();
    CLanguageModules(const CLanguageModules&) = delete;
    CLanguageModules& operator=(const CLanguageModules&) = delete;

    // Before SelectLanguage: the options terminal's and the launcher's
    // identity, and the folder the packs are looked for in (empty: the
    // program's own).
    void SetIdentity(std::string identity) { m_identity = std::move(identity); }
    void SetFolder(std::string folder) { m_folder = std::move(folder); }
    const std::string& Folder() const;

    // Lists the languages, then makes g_nInterfaceLanguage (or `wanted`)
    // current. A pack made current is loaded and its handle written to
    // `module` (null when none loaded); the caller never frees it. False when
    // the wanted language could not be made current: the built-in language
    // is current then (or none, with nothing listed).
    bool SelectLanguage(void** module);
    bool SelectLanguage(int32_t wanted, void** module);
    // The two halves of SelectLanguage: the list (the built-in language,
    // then each pack in the folder's order), then the choice.
    void BuildLanguageList();
    bool MakeLanguageCurrent(int32_t wanted, void** module);

    // Fills `entry` with the built-in language when the process has a
    // resource module; false (entry untouched) without one.
    bool AddBuiltinLanguage(LanguageEntry& entry) const;
    // Loads the pack `entry.path` of the folder when it passes the checks
    // above (else false, nothing of it run), asks it and frees it: true,
    // with the entry's kind, id and name, when it reports this program's
    // identity (byte for byte) and carries a table of this version.
    bool ProbeModule(LanguageEntry& entry) const;

    int GetLanguageCount() const { return static_cast<int>(m_languages.size()); }
    bool GetLanguage(int index, int32_t& id, std::string& name) const;
    int32_t GetCurrentLanguage() const { return m_current; }

    // Registers a static table once and loads its texts; false (the table
    // not registered, its texts freed) when memory runs out.
    bool RegisterColumnTable(ListColumnDef* table);
    // Frees the table's texts and forgets it; nothing for a table that is
    // not registered.
    void UnregisterColumnTable(ListColumnDef* table);

    // Marks the calling thread on its first call (the texts follow the ANSI
    // code page setting of plat/text.h; there is no thread locale here).
    void InitThread();
    static bool IsThreadInitialized();

  private:
    std::string m_identity;
    std::string m_folder;
    std::vector<ListColumnDef*> m_tables;
    std::vector<LanguageEntry> m_languages;
    int32_t m_current = -1;
};
