// The handle and accessor exports of the scheme objects. Handles are raw
// pointers to the objects; every handle given out carries a new reference.
// Null handles are refused with COMMON:WRONG_ARGUMENTS throughout.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scheme/copy_out.h"
#include "scheme/scheme_log.h"
#include "scheme/scheme_objects.h"
#include "scheme/scheme_sql.h"
#include "types/type_letters.h"
#include "zvsys/export_guard.h"
#include "zvsys/scheme.h"

using NS_ZvSys::Guarded;

using namespace NS_ZvSysScheme;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// The caller gets a reference of its own and must give it back through the matching ZvSchemeFree
// call. The object therefore outlives the scheme or table it was taken from, should that be freed
// first.
template <class T>
ZvErrCode GiveOut(T* object, T** out) {
    object->AddRef();
    *out = object;
    return zverr::COMMON_OK;
}

// Fills a fixed 64-byte field and ends it with a NUL. A text of 63 characters is copied whole; one
// of 64 or more keeps its first 63, with the NUL at index 63, and the caller is not told of the
// cut.
void CopyName(char (&to)[64], const std::string& from) {
    const size_t n = from.size() < sizeof to ? from.size() : sizeof to - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Common end of the field info exports by index and by name. The number is checked here because
// the export by index passes on what its caller gave; with no such field, info is left untouched.
ZvErrCode FillFieldInfo(const ZvDBTableScheme* table, uint32_t number, ZvFieldInfo* info) {
    const ZvDBField* field = table->Field(number);
    if (field == nullptr) return zverr::DB_NO_SUCH_FIELD;
    info->field_number = static_cast<int32_t>(number);
    CopyName(info->name, field->Name());
    CopyName(info->type, field->TypeText());
    info->size = field->Size();
    info->precision = field->Precision();
    return zverr::COMMON_OK;
}

// Accepts whatever is not above ZV_SCHEME_ITEM_VIEW. A kind numbered after it must raise this
// bound and needs its own case in ZvDBScheme::ItemCount and ZvDBScheme::Item.
bool IsItemKind(uint32_t kind) {
    return kind <= ZV_SCHEME_ITEM_VIEW;
}

}  // namespace

// Gives back one reference, so other handles to the same scheme stay valid. Null is accepted with
// COMMON_OK, which lets cleanup code free a handle it never got.
ZV_API ZvErrCode ZvSchemeFreeScheme(ZvDBScheme* scheme) {
    if (scheme) scheme->Release();
    return zverr::COMMON_OK;
}

ZV_API ZvErrCode ZvSchemeFreeTableScheme(ZvDBTableScheme* table) {
    if (table) table->Release();
    return zverr::COMMON_OK;
}

// Drops the caller's reference alone; a table that contains the index holds its own.
ZV_API ZvErrCode ZvSchemeFreeIndex(ZvDBIndex* index) {
    if (index) index->Release();
    return zverr::COMMON_OK;
}

// Makes a second handle to the same object, not a copy: a life number set through one handle is
// seen through the other. Each of the two has to be freed. A null scheme is no error here and
// gives a null handle with COMMON_OK.
ZV_API ZvErrCode ZvDBMakeNewPtrScheme(ZvDBScheme* scheme, ZvDBScheme** out) {
    if (out == nullptr) return kBadArgs;
    if (scheme) scheme->AddRef();
    *out = scheme;
    return zverr::COMMON_OK;
}

// Treats null as ZvDBMakeNewPtrScheme does. An enumeration callback that wants to keep its table
// can use this, since the pointer it receives carries no reference.
ZV_API ZvErrCode ZvDBMakeNewPtrTableScheme(ZvDBTableScheme* table, ZvDBTableScheme** out) {
    if (out == nullptr) return kBadArgs;
    if (table) table->AddRef();
    *out = table;
    return zverr::COMMON_OK;
}

// ---- schemes

ZV_API ZvErrCode ZvSchemeGetSchemeName(ZvDBScheme* scheme, char* buffer, uint32_t* size) {
    if (scheme == nullptr) return kBadArgs;
    return CopyOut(scheme->Name(), buffer, size);
}

ZV_API ZvErrCode ZvSchemeGetLifeNum(ZvDBScheme* scheme, int32_t* life_number) {
    if (scheme == nullptr || life_number == nullptr) return kBadArgs;
    *life_number = scheme->LifeNum();
    return zverr::COMMON_OK;
}

ZV_API ZvErrCode ZvSchemeSetLifeNum(ZvDBScheme* scheme, int32_t life_number) {
    if (scheme == nullptr) return kBadArgs;
    scheme->SetLifeNum(life_number);
    return zverr::COMMON_OK;
}

// Views are left out of this count, so it bounds the positions of ZvSchemeGetTableByIndex and not
// positions among all items.
ZV_API ZvErrCode ZvSchemeGetTableCount(ZvDBScheme* scheme, uint32_t* count) {
    return ZvSchemeGetItemCount(scheme, count, ZV_SCHEME_ITEM_TABLE);
}

ZV_API ZvErrCode ZvSchemeGetTableByIndex(ZvDBScheme* scheme, uint32_t position,
                                         ZvDBTableScheme** table) {
    return ZvSchemeGetItemByIndex(scheme, position, table, ZV_SCHEME_ITEM_TABLE);
}

ZV_API ZvErrCode ZvSchemeGetTableByName(ZvDBScheme* scheme, const char* name,
                                        ZvDBTableScheme** table) {
    return ZvSchemeGetItemByName(scheme, name, table, ZV_SCHEME_ITEM_TABLE);
}

ZV_API ZvErrCode ZvSchemeEnumTablesFromScheme(ZvDBScheme* scheme, ZvSchemeTableCallback callback,
                                              void* user) {
    return ZvSchemeEnumItemsFromScheme(scheme, callback, user, ZV_SCHEME_ITEM_TABLE);
}

ZV_API ZvErrCode ZvSchemeGetItemCount(ZvDBScheme* scheme, uint32_t* count, uint32_t kind) {
    if (scheme == nullptr || count == nullptr) return kBadArgs;
    // Without this test an unknown kind would come back as a count of 0 and look like a scheme
    // with no such items.
    if (!IsItemKind(kind)) return zverr::DB_NO_SUCH_ITEM;
    *count = scheme->ItemCount(kind);
    return zverr::COMMON_OK;
}

// The position counts within the kind. In a scheme that holds a table, a view and a table,
// position 1 of ZV_SCHEME_ITEM_TABLE is the third item, while position 1 of ZV_SCHEME_ITEM_ALL is
// the view.
ZV_API ZvErrCode ZvSchemeGetItemByIndex(ZvDBScheme* scheme, uint32_t position,
                                        ZvDBTableScheme** item, uint32_t kind) {
    if (scheme == nullptr || item == nullptr) return kBadArgs;
    if (!IsItemKind(kind)) return zverr::DB_NO_SUCH_ITEM;
    ZvDBTableScheme* found = scheme->Item(position, kind);
    // A position past the end is a wrong argument here, whereas ZvSchemeGetIndexByIndex answers it
    // with DB_NO_SUCH_INDEX. Callers do better to loop up to the count than to wait for one
    // particular code.
    if (found == nullptr) return kBadArgs;
    return GiveOut(found, item);
}

// Compares names exactly, one item after another. ZvDBScheme::AddItem refuses a repeated name, so
// the first match is enough. An unknown kind gives COMMON_WRONG_ARGUMENTS here, not the
// DB_NO_SUCH_ITEM of the count and index exports.
ZV_API ZvErrCode ZvSchemeGetItemByName(ZvDBScheme* scheme, const char* name, ZvDBTableScheme** item,
                                       uint32_t kind) {
    if (scheme == nullptr || name == nullptr || *name == '\0' || item == nullptr ||
        !IsItemKind(kind))
        return kBadArgs;
    const uint32_t count = scheme->ItemCount(kind);
    for (uint32_t i = 0; i < count; ++i) {
        // Item cannot return null here, because i stays below the count of the same kind.
        ZvDBTableScheme* candidate = scheme->Item(i, kind);
        if (candidate->Name() == name) return GiveOut(candidate, item);
    }
    // The code tells the caller which kind was looked for. Unknown kinds were refused above, so
    // the default case serves the search over all items.
    switch (kind) {
        case ZV_SCHEME_ITEM_TABLE:
            return zverr::DB_NO_SUCH_TABLE;
        case ZV_SCHEME_ITEM_VIEW:
            return zverr::DB_NO_SUCH_VIEW;
        default:
            return zverr::DB_NO_SUCH_ITEM;
    }
}

// Calls back in position order with a borrowed pointer: no reference is added, so the callback
// must not free it. A nonzero return stops the walk and becomes the result unchanged, so callbacks
// should return codes their caller can tell from this function's own.
ZV_API ZvErrCode ZvSchemeEnumItemsFromScheme(ZvDBScheme* scheme, ZvSchemeTableCallback callback,
                                             void* user, uint32_t kind) {
    if (scheme == nullptr || callback == nullptr) return kBadArgs;
    if (!IsItemKind(kind)) return zverr::DB_NO_SUCH_ITEM;
    const uint32_t count = scheme->ItemCount(kind);
    for (uint32_t i = 0; i < count; ++i)
        if (const int rc = callback(scheme->Item(i, kind), user)) return static_cast<ZvErrCode>(rc);
    return zverr::COMMON_OK;
}

// ---- table schemes

ZV_API ZvErrCode ZvSchemeGetTableName(ZvDBTableScheme* table, char* buffer, uint32_t* size) {
    if (table == nullptr) return kBadArgs;
    return CopyOut(table->Name(), buffer, size);
}

ZV_API ZvErrCode ZvSchemeGetPrimaryTableName(ZvDBTableScheme* table, char* buffer, uint32_t* size) {
    if (table == nullptr) return kBadArgs;
    return CopyOut(table->PrimaryTable(), buffer, size);
}

// The key is stored as a field name and looked up at each call. A table without a key gives 0 and
// COMMON_OK, the same answer as a key on field 0; a key that names no field of the table gives
// DB_NO_SUCH_FIELD.
ZV_API ZvErrCode ZvSchemeGetPrimaryKey(ZvDBTableScheme* table, uint32_t* field_number) {
    if (table == nullptr || field_number == nullptr) return kBadArgs;
    if (table->PrimaryKey().empty()) {
        *field_number = 0;
        return zverr::COMMON_OK;
    }
    return table->FindField(table->PrimaryKey(), field_number) ? zverr::COMMON_OK
                                                               : zverr::DB_NO_SUCH_FIELD;
}

ZV_API ZvErrCode ZvSchemeGetFieldCount(ZvDBTableScheme* table, uint32_t* count) {
    if (table == nullptr || count == nullptr) return kBadArgs;
    *count = table->FieldCount();
    return zverr::COMMON_OK;
}

// The number is the zero-based place of the field in the table and is what the other field exports
// take. It is written only when the name is found.
ZV_API ZvErrCode ZvSchemeGetFieldIndexByName(ZvDBTableScheme* table, const char* name,
                                             uint32_t* field_number) {
    if (table == nullptr || name == nullptr || field_number == nullptr) return kBadArgs;
    return table->FindField(name, field_number) ? zverr::COMMON_OK : zverr::DB_NO_SUCH_FIELD;
}

ZV_API ZvErrCode ZvSchemeGetFieldInfoByIndex(ZvDBTableScheme* table, uint32_t field_number,
                                             ZvFieldInfo* info) {
    if (table == nullptr || info == nullptr) return kBadArgs;
    return FillFieldInfo(table, field_number, info);
}

ZV_API ZvErrCode ZvSchemeGetFieldInfoByName(ZvDBTableScheme* table, const char* name,
                                            ZvFieldInfo* info) {
    if (table == nullptr || name == nullptr || info == nullptr) return kBadArgs;
    uint32_t number;
    if (!table->FindField(name, &number)) return zverr::DB_NO_SUCH_FIELD;
    return FillFieldInfo(table, number, info);
}

// The three results are written after the field is found, so a failed call leaves them all as they
// were.
ZV_API ZvErrCode ZvSchemeGetTypeSizeInfo(ZvDBTableScheme* table, uint32_t field_number,
                                         uint32_t* size, int32_t* precision, char* letter) {
    if (table == nullptr || size == nullptr || precision == nullptr || letter == nullptr)
        return kBadArgs;
    const ZvDBField* field = table->Field(field_number);
    if (field == nullptr) return zverr::DB_NO_SUCH_FIELD;
    *size = field->Size();
    *precision = field->Precision();
    *letter = field->Letter();
    return zverr::COMMON_OK;
}

// The size is worked out by StorageOf from letter, size and precision together, and may differ
// from the declared size. The cast of the precision loses nothing, as ZvDBField::Create refuses
// negative values.
ZV_API ZvErrCode ZvSchemeGetFieldMaxSizeByIndex(ZvDBTableScheme* table, uint32_t field_number,
                                                uint64_t* size) {
    if (table == nullptr || size == nullptr) return kBadArgs;
    const ZvDBField* field = table->Field(field_number);
    if (field == nullptr) return zverr::DB_NO_SUCH_FIELD;
    *size = NS_ZvSys::StorageOf(field->Letter(), field->Size(),
                                static_cast<uint32_t>(field->Precision()))
                .size;
    return zverr::COMMON_OK;
}

// A field number out of range gives COMMON_WRONG_ARGUMENTS here, not the DB_NO_SUCH_FIELD of the
// other exports that take a number.
ZV_API ZvErrCode ZvSchemeGetFieldDefValueByIndex(ZvDBTableScheme* table, uint32_t field_number,
                                                 char* buffer, uint32_t* size) {
    if (table == nullptr) return kBadArgs;
    const ZvDBField* field = table->Field(field_number);
    if (field == nullptr) return kBadArgs;
    return CopyOut(field->DefaultValue(), buffer, size);
}

ZV_API ZvErrCode ZvSchemeGetFieldDefValueByName(ZvDBTableScheme* table, const char* name,
                                                char* buffer, uint32_t* size) {
    if (table == nullptr || name == nullptr) return kBadArgs;
    uint32_t number;
    // An unknown name is answered here with DB_NO_SUCH_FIELD, before the export by index could
    // report it as a wrong argument.
    if (!table->FindField(name, &number)) return zverr::DB_NO_SUCH_FIELD;
    return ZvSchemeGetFieldDefValueByIndex(table, number, buffer, size);
}

ZV_API ZvErrCode ZvSchemeGetFieldSource(ZvDBTableScheme* table, uint32_t field_number, char* buffer,
                                        uint32_t* size, int quoted) {
    if (table == nullptr) return kBadArgs;
    const ZvDBField* field = table->Field(field_number);
    if (field == nullptr) return zverr::DB_NO_SUCH_FIELD;
    // Joining the parts allocates memory and may throw, so it runs under Guarded. Each part is
    // quoted by itself, which keeps the dot between the names outside the quotes; unquoted, table
    // T and field F give T.F.
    return Guarded([&] {
        std::string text;
        if (quoted) {
            AppendQuoted(text, field->SourceTable());
            text += '.';
            AppendQuoted(text, field->SourceField());
        } else {
            text = field->SourceTable() + "." + field->SourceField();
        }
        return CopyOut(text, buffer, size);
    });
}

// ---- indexes

ZV_API ZvErrCode ZvSchemeGetIndexCount(ZvDBTableScheme* table, uint32_t* count) {
    if (table == nullptr || count == nullptr) return kBadArgs;
    *count = table->IndexCount();
    return zverr::COMMON_OK;
}

ZV_API ZvErrCode ZvSchemeGetIndexByIndex(ZvDBTableScheme* table, uint32_t position,
                                         ZvDBIndex** index) {
    if (table == nullptr || index == nullptr) return kBadArgs;
    ZvDBIndex* found = table->Index(position);
    if (found == nullptr) return zverr::DB_NO_SUCH_INDEX;
    return GiveOut(found, index);
}

ZV_API ZvErrCode ZvSchemeGetIndexName(ZvDBIndex* index, char* buffer, uint32_t* size) {
    if (index == nullptr) return kBadArgs;
    return CopyOut(index->Name(), buffer, size);
}

ZV_API ZvErrCode ZvSchemeGetIndexTableName(ZvDBIndex* index, char* buffer, uint32_t* size) {
    if (index == nullptr) return kBadArgs;
    return CopyOut(index->TableName(), buffer, size);
}

ZV_API ZvErrCode ZvSchemeGetIndexInfo(ZvDBIndex* index, int32_t* unique) {
    if (index == nullptr || unique == nullptr) return kBadArgs;
    *unique = index->Unique();
    return zverr::COMMON_OK;
}

ZV_API ZvErrCode ZvSchemeGetIndexFieldCount(ZvDBIndex* index, uint32_t* count) {
    if (index == nullptr || count == nullptr) return kBadArgs;
    *count = static_cast<uint32_t>(index->Fields().size());
    return zverr::COMMON_OK;
}

// The entry is copied whole, its name included, so it stays usable after the index is freed. A
// position past the last field gives the same code as a missing index.
ZV_API ZvErrCode ZvSchemeGetIndexFieldInfo(ZvDBIndex* index, uint32_t position,
                                           ZvIndexFieldInfo* info) {
    if (index == nullptr || info == nullptr) return kBadArgs;
    if (position >= index->Fields().size()) return zverr::DB_NO_SUCH_INDEX;
    *info = index->Fields()[position];
    return zverr::COMMON_OK;
}

// ---- custom attributes

ZV_API ZvErrCode ZvSchemeGetCustomField(ZvDBTableScheme* table, const char* key, char* buffer,
                                        uint32_t* size) {
    // The size is required even without a buffer, because it is read as the room offered and then
    // overwritten with the room needed.
    if (table == nullptr || key == nullptr || size == nullptr) return kBadArgs;
    return Guarded([&] {
        const std::string* value = table->FindCustom(key);
        if (value == nullptr) return zverr::DB_NO_SUCH_FIELD;
        // The need includes the closing NUL. For the value "abc" it is 4: a null buffer gets
        // COMMON_REAL_SIZE_RETURNED, a buffer of 3 gets COMMON_BUFFER_TOO_SMALL with nothing
        // copied, and a buffer of 4 is filled. In all three cases the size becomes 4.
        const uint64_t need = value->size() + 1;
        const uint32_t given = *size;
        *size = static_cast<uint32_t>(need);
        if (given < need)
            return buffer ? zverr::COMMON_BUFFER_TOO_SMALL : zverr::COMMON_REAL_SIZE_RETURNED;
        // Reached when the size passed in was already large enough but there is nowhere to copy
        // to; this is still a size query.
        if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
        std::memcpy(buffer, value->c_str(), need);
        return zverr::COMMON_OK;
    });
}

// Replaces the value of an entry with this key, or adds an entry when there is none. The table
// itself is changed, so the new value shows through its other handles too.
ZV_API ZvErrCode ZvSchemeSetCustomField(ZvDBTableScheme* table, const char* key,
                                        const char* value) {
    if (table == nullptr || key == nullptr || value == nullptr) return kBadArgs;
    return Guarded([&] {
        table->SetCustom(key, value);
        return zverr::COMMON_OK;
    });
}

ZV_API ZvErrCode ZvSchemeEnumCustomFields(ZvDBTableScheme* table, ZvSchemeCustomCallback callback,
                                          void* user) {
    if (table == nullptr || callback == nullptr) return kBadArgs;
    // The entries are taken first, so that a callback may change them.
    std::vector<std::pair<std::string, std::string>> entries;
    // If the copy fails, the error is returned before the callback has run even once.
    if (ZvErrCode rc = Guarded([&] {
            entries.assign(table->Custom().begin(), table->Custom().end());
            return zverr::COMMON_OK;
        }))
        return rc;
    // The callback gets texts from the copy, valid until this export returns. Changes it makes to
    // the table do not show up in the running enumeration. A nonzero return ends it and is passed
    // on.
    for (const auto& [key, value] : entries)
        if (const int rc = callback(key.c_str(), value.c_str(), user))
            return static_cast<ZvErrCode>(rc);
    return zverr::COMMON_OK;
}

// Writes the counts to the log and judges nothing. They count live objects, not references: two
// handles to one scheme count as one.
ZV_API void CheckOpenedSchemeHandles(void) {
    const OpenCounts counts = OpenHandleCounts();
    LogInfo("Opened db handles %d, opened table handles %d, opened fld handles %d", counts.schemes,
            counts.tables, counts.fields);
}
