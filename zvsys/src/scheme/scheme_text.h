// Reading schemes from ini text: the section readers, the line handlers of
// an item's section, and the builders over any reader. Every function may
// throw std::bad_alloc except the callbacks given to a reader, which turn
// it into COMMON:NO MEMORY.
#pragma once

#include <string_view>

#include "scheme/scheme_objects.h"
#include "zvsys/ini.h"
#include "zvsys/scheme_text.h"

namespace NS_ZvSysScheme {

// A source of sections: Enumerate calls back (section as asked, key, value,
// user) for each line of the section in order, stops at the first non-zero
// result and returns it; 0 after the last line or for a missing section.
class EnumTextItems {
  public:
    virtual ZvErrCode Enumerate(const char* section, ZvIniKeyCallback callback, void* user) = 0;
    virtual ~EnumTextItems() = default;
};

// Over an open ini handle (-1 the process ini); lines split as the ini
// reader splits them.
class EnumTextItemsFromIni final : public EnumTextItems {
  public:
    explicit EnumTextItemsFromIni(ZvIniHandle ini) : m_ini(ini) {}
    ZvErrCode Enumerate(const char* section, ZvIniKeyCallback callback, void* user) override;

  private:
    ZvIniHandle m_ini;
};

// Over an in-memory image; the image stays the caller's.
class EnumTextItemsFromStrings final : public EnumTextItems {
  public:
    explicit EnumTextItemsFromStrings(const ZvSchemeImageSection* first) : m_first(first) {}
    ZvErrCode Enumerate(const char* section, ZvIniKeyCallback callback, void* user) override;

  private:
    const ZvSchemeImageSection* m_first;
};

// The lines of an item's section. A field line that the field refuses is
// logged and gives DB:WRONG_DB_SCHEME; see zvsys/scheme_text.h for the text.
ZvErrCode AddFieldLine(ZvDBTableScheme& table, std::string_view line);
ZvErrCode AddIndexLine(ZvDBTableScheme& table, std::string_view line);
ZvErrCode AddTableText(ZvDBTableScheme& table, const char* key, const char* value);

// The life number's text, read as C's strtoul reads it (blanks, an optional
// sign, decimal digits) with nothing after it and within 32 bits; empty
// gives 0. Anything else gives COMMON:WRONG_ARGUMENTS.
ZvErrCode ParseLifeNumber(const char* text, int32_t* value);

ZvErrCode BuildScheme(EnumTextItems& reader, const char* name, CZvRcPtr<ZvDBScheme>* out);
ZvErrCode BuildRecordset(EnumTextItems& reader, const char* section,
                         CZvRcPtr<ZvDBTableScheme>* out);

}  // namespace NS_ZvSysScheme
