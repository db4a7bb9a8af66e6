// The storage rows of a scheme and the schemes of the storage tables.
#include <cstdio>
#include <string>

#include "scheme/scheme_objects.h"
#include "zvsys/export_guard.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_text.h"

using NS_ZvSys::Guarded;

using namespace NS_ZvSysScheme;

namespace {

// Row ids: 10, 20, 30, ... Each row takes the counter and the counter then
// grows by 10, except that a "primary_key" row takes the counter without
// growing it and a custom-attribute row grows it first. So that no id
// repeats, the next item's first row skips the id of the row before it.
class RowWriter {
  public:
    RowWriter(void* user, ZvSchemeRowCallback callback) : m_user(user), m_callback(callback) {}

    // Tells when the counter grows relative to the row. A table with two fields, a primary key and
    // one custom attribute gets 10 for itself, 20 and 30 for the fields, 40 for primary_table, 50
    // for primary_key (kNone, counter stays at 50) and 60 for the attribute (kBefore). Without the
    // primary key the attribute still gets 60 and 50 is left out.
    enum Step { kAfter, kNone, kBefore };

    // A non-zero result of the callback ends the save and is returned as it is; rows already
    // handed over are not taken back. The strings are valid only during the call, as several are
    // temporaries of SaveItem, so the callback must copy what it keeps.
    ZvErrCode Row(const std::string& section, const char* key, const std::string& value,
                  Step step = kAfter) {
        if (step == kBefore) m_next += 10;
        const uint32_t id = m_next;
        if (ZvErrCode rc = m_callback(m_user, id, section.c_str(), key, value.c_str())) return rc;
        m_last = id;
        if (step == kAfter) m_next += 10;
        return zverr::COMMON_OK;
    }
    // After a kNone or kBefore row the counter still equals the last id, and the next item would
    // repeat it: 60 becomes 70. After a kAfter row nothing changes. The first item keeps 10,
    // because m_last starts at 0.
    void StartItem() {
        if (m_next == m_last) m_next += 10;
    }

  private:
    void* m_user;
    ZvSchemeRowCallback m_callback;
    uint32_t m_next = 10;
    uint32_t m_last = 0;
};

// Gives "name,c20.0,table.field", the form AddFieldLine reads. The number buffer suffices: a
// letter, 10 digits, a point, 11 characters for a signed precision and the terminator make 24.
std::string FieldText(const ZvDBField& f) {
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, "%c%u.%d", f.Letter(), f.Size(), f.Precision());
    return f.Name() + "," + numbers + "," + f.SourceTable() + "." + f.SourceField();
}

// A unique index ix over a descending and b ascending gives "ix,UNIQUE,a, desc, b, asc".
// AddIndexLine trims the blanks and takes "UNIQUE" in any case, but "desc" and "asc" only in lower
// case.
std::string IndexText(const ZvDBIndex& index) {
    std::string text = index.Name() + ",";
    if (index.Unique()) text += "UNIQUE,";
    bool first = true;
    for (const ZvIndexFieldInfo& field : index.Fields()) {
        if (!first) text += ", ";
        first = false;
        text += field.name;
        text += field.order == 1 ? ", desc" : ", asc";
    }
    return text;
}

// Writes the item's own row under the scheme's section and its contents under a section of its
// own. The kind is checked first, so a refused item produces no row.
ZvErrCode SaveItem(RowWriter& rows, const ZvDBScheme& scheme, const ZvDBTableScheme& item) {
    const bool table = item.Kind() == ZV_SCHEME_ITEM_TABLE;
    if (!table && item.Kind() != ZV_SCHEME_ITEM_VIEW) return zverr::DB_WRONG_ITEM_TYPE;
    rows.StartItem();
    if (ZvErrCode rc = rows.Row("dbscheme:" + scheme.Name(), table ? "table" : "view", item.Name()))
        return rc;
    // For example "table:shop:orders", the same name AddSchemeText puts together when it reads the
    // item back.
    const std::string section =
        std::string(table ? "table:" : "view:") + scheme.Name() + ":" + item.Name();
    for (uint32_t i = 0; i < item.FieldCount(); ++i)
        if (ZvErrCode rc = rows.Row(section, "field", FieldText(*item.Field(i)))) return rc;
    for (uint32_t i = 0; i < item.IndexCount(); ++i)
        if (ZvErrCode rc = rows.Row(section, "index", IndexText(*item.Index(i)))) return rc;
    if (ZvErrCode rc = rows.Row(section, "primary_table", item.PrimaryTable())) return rc;
    // An empty key gets no row, whereas primary_table is written even when empty.
    if (!item.PrimaryKey().empty())
        if (ZvErrCode rc = rows.Row(section, "primary_key", item.PrimaryKey(), RowWriter::kNone))
            return rc;
    // Attributes come out in byte order of their keys, and equal keys in the order they were
    // added.
    for (const auto& [key, value] : item.Custom())
        if (ZvErrCode rc = rows.Row(section, key.c_str(), value, RowWriter::kBefore)) return rc;
    return zverr::COMMON_OK;
}

// Describes a scheme of one table as an in-memory image and has it built like any other. `fields`
// must end with an entry whose key is null. The section names have to match the ones BuildScheme
// and AddSchemeText look up, or the table would be found without fields.
ZvErrCode StorageScheme(ZvDBScheme** out, const char* scheme_name, const char* table_name,
                        const ZvSchemeImageKey* fields) {
    if (out == nullptr || scheme_name == nullptr || table_name == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        const std::string scheme_section = std::string("dbscheme:") + scheme_name;
        const std::string table_section = std::string("table:") + scheme_name + ":" + table_name;
        const ZvSchemeImageKey items[] = {{"table", table_name}, {nullptr, nullptr}};
        // The image only points at the strings and arrays above, so they must stay in scope until
        // the build has returned.
        const ZvSchemeImageSection image[] = {
            {scheme_section.c_str(), items}, {table_section.c_str(), fields}, {nullptr, nullptr}};
        const ZvSchemeImageSection* first = image;
        return ZvSchemeCreateSchemeFromStruct(out, &first, scheme_name);
    });
}

}  // namespace

// Saves the items in the order they were added. The row counter lives in this call, so ids start
// at 10 again with each save.
ZV_API ZvErrCode CbkSaveToDb(ZvDBScheme* scheme, void* user, ZvSchemeRowCallback callback) {
    if (scheme == nullptr || callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        RowWriter rows(user, callback);
        for (const auto& item : scheme->Items())
            if (ZvErrCode rc = SaveItem(rows, *scheme, *item)) return rc;
        return zverr::COMMON_OK;
    });
}

ZV_API ZvErrCode ZvSchemeGetSchemeScheme(ZvDBScheme** out, const char* scheme_name,
                                         const char* table_name) {
    // The columns id, section, key and value take what the row callback of CbkSaveToDb delivers;
    // name is not among its arguments and has to come from the caller.
    static constexpr ZvSchemeImageKey kFields[] = {{"field", "id,u4"},       {"field", "name,c64"},
                                                   {"field", "section,c64"}, {"field", "key,c64"},
                                                   {"field", "value,c1024"}, {nullptr, nullptr}};
    return StorageScheme(out, scheme_name, table_name, kFields);
}

ZV_API ZvErrCode ZvSchemeGetSchemeSchemeV2(ZvDBScheme** out, const char* scheme_name,
                                           const char* table_name) {
    static constexpr ZvSchemeImageKey kFields[] = {
        {"field", "name,c64"}, {"field", "value,b65535"}, {nullptr, nullptr}};
    return StorageScheme(out, scheme_name, table_name, kFields);
}
