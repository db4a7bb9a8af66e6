// The static column tables of the list windows and their texts.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/language_modules.h"
#include "base/res_string.h"

namespace {

// Replaces `text` by a heap copy of string `id` ("" when absent).
bool LoadText(char*& text, int32_t id) {
    // The old text is freed and the pointer nulled before anything can fail, so after a failed
    // allocation FreeTexts can still run over the entry.
    delete[] text;
    text = nullptr;
    try {
        const std::string value = LoadResString(static_cast<uint32_t>(id));
        char* copy = new char[value.size() + 1];
        std::memcpy(copy, value.c_str(), value.size() + 1);
        text = copy;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FreeTexts(ListColumnDef* table) {
    // An entry with titleId 0 ends the table; without it the loop would run past the array.
    for (ListColumnDef* e = table; e->titleId != 0; ++e) {
        delete[] e->title;
        delete[] e->tip;
        e->title = nullptr;
        e->tip = nullptr;
    }
}

}  // namespace

bool ListColumnDef::Load() {
    return LoadText(title, titleId) && LoadText(tip, tipId);
}

bool CLanguageModules::RegisterColumnTable(ListColumnDef* table) {
    if (!table) return false;
    // A second registration succeeds without loading the texts again.
    if (std::find(m_tables.begin(), m_tables.end(), table) != m_tables.end()) return true;
    for (ListColumnDef* e = table; e->titleId != 0; ++e) {
        if (!e->Load()) {
            // Frees the whole table, including entries not reached yet, so their title and tip
            // must start as null or as new[] memory.
            FreeTexts(table);
            return false;
        }
    }
    try {
        m_tables.push_back(table);
    } catch (const std::bad_alloc&) {
        FreeTexts(table);
        return false;
    }
    return true;
}

void CLanguageModules::UnregisterColumnTable(ListColumnDef* table) {
    const auto it = std::find(m_tables.begin(), m_tables.end(), table);
    if (it == m_tables.end()) return;
    FreeTexts(table);
    m_tables.erase(it);
}

CLanguageModules::~CLanguageModules() {
    // The tables are not owned, only their texts; a table still registered must exist at this
    // point.
    for (ListColumnDef* table : m_tables) FreeTexts(table);
}
