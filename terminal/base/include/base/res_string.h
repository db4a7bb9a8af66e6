// The process's resource module and what is loaded from it: strings (the
// terminal's localized-string function LoadResString), menu and dialog
// texts and bitmaps. The resource module is a language table (lang_pack.h):
// the program's built-in Russian table, which the program sets first, or
// the table of the language pack CLanguageModules::SelectLanguage chose.
//
// Everything is looked up in the current module only: an id it lacks gives
// an empty text (an empty bitmap), never another module's entry. Any thread;
// the module is set at start-up, before the other threads run, and does not
// change afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/lang_pack.h"

// Null: the process has no resource module (nothing loads).
void SetResourceModule(const ZvLangResourceTable* table);
const ZvLangResourceTable* GetResourceModule();

// String `id` of the current module in the "ANSI code page" (UTF-8, or
// CP1251 when plat/text.h is set so); the first call on a thread marks it
// (CLanguageModules::InitThread).
std::string LoadResString(uint32_t id);
void LoadResString(std::string& out, uint32_t id);
// The same as UTF-16.
std::u16string LoadResStringW(uint32_t id);
// The string with its first "%s" replaced by `value` (the text is no format:
// nothing else in it is read).
std::string LoadResStringWith(uint32_t id, std::string_view value);
// A menu item's text (UTF-8), a dialog control's (control 0: the caption),
// a bitmap's PNG bytes.
std::string LoadResMenuText(uint32_t menu, uint32_t item);
std::string LoadResDialogText(uint32_t dialog, uint32_t control);
std::span<const unsigned char> LoadResBitmap(uint32_t id);
// The bytes of resource `id` of a type (RT_TOOLBAR, ...); empty when missing.
std::span<const unsigned char> LoadResBinary(uint32_t type, uint32_t id);

// Look-ups in one table (UTF-8, empty when missing), and the check a table
// passes before it is used: its version, its arrays present where counted,
// and their ids strictly ascending.
std::string_view FindResString(const ZvLangResourceTable& table, uint32_t id);
std::string_view FindResMenuText(const ZvLangResourceTable& table, uint32_t menu, uint32_t item);
std::string_view FindResDialogText(const ZvLangResourceTable& table, uint32_t dialog,
                                   uint32_t control);
std::span<const unsigned char> FindResBitmap(const ZvLangResourceTable& table, uint32_t id);
std::span<const unsigned char> FindResBinary(const ZvLangResourceTable& table, uint32_t type,
                                             uint32_t id);
bool IsValidResourceTable(const ZvLangResourceTable& table);
