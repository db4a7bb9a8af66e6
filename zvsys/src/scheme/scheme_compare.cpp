// Comparing schemes, the subset test and the copies.
#include <cstring>
#include <new>
#include <string_view>

#include "scheme/scheme_log.h"
#include "scheme/scheme_objects.h"
#include "zvsys/export_guard.h"
#include "zvsys/scheme.h"

using namespace NS_ZvSysScheme;
using NS_ZvSys::Guarded;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// Types are compared by their text, so two spellings of one type count as different.
bool SameField(const ZvDBField& a, const ZvDBField& b) {
    return a.Name() == b.Name() && a.TypeText() == b.TypeText() && a.Size() == b.Size() &&
           a.Precision() == b.Precision();
}

// The name sits in a fixed array; bounding the search by its size keeps the view inside it even if
// no zero ends the name.
std::string_view NameOf(const ZvIndexFieldInfo& field) {
    return std::string_view(field.name, strnlen(field.name, sizeof field.name));
}

// Index names are not compared: two builds may name the same index apart.
bool SameIndex(const ZvDBIndex& a, const ZvDBIndex& b) {
    // The unique flag counts as zero or not zero, so 1 and 2 are equal here.
    if (a.TableName() != b.TableName() || (a.Unique() != 0) != (b.Unique() != 0)) return false;
    const auto& fa = a.Fields();
    const auto& fb = b.Fields();
    // The loop below indexes both lists by the size of the first, so the sizes must agree before
    // it.
    if (fa.size() != fb.size()) return false;
    for (size_t i = 0; i < fa.size(); ++i)
        if (NameOf(fa[i]) != NameOf(fb[i]) || fa[i].order != fb[i].order) return false;
    return true;
}

// Fields and indexes are compared by position, so the same fields in another order make the items
// differ. The kind is not compared: a table and a view with equal names and fields are the same
// here.
bool SameItem(const ZvDBTableScheme& a, const ZvDBTableScheme& b, uint32_t options) {
    if (a.Name() != b.Name() || a.FieldCount() != b.FieldCount()) return false;
    for (uint32_t i = 0; i < a.FieldCount(); ++i)
        if (!SameField(*a.Field(i), *b.Field(i))) return false;
    // ZV_SCHEME_EQ_INDEXES_CUSTOM turns on this check and the custom one below, so it equals
    // giving both single options.
    if (options & (ZV_SCHEME_EQ_INDEXES | ZV_SCHEME_EQ_INDEXES_CUSTOM)) {
        if (a.IndexCount() != b.IndexCount()) return false;
        for (uint32_t i = 0; i < a.IndexCount(); ++i)
            if (!SameIndex(*a.Index(i), *b.Index(i))) return false;
    }
    // Both maps are in key order, equal keys in the order they were added.
    if (options & (ZV_SCHEME_EQ_CUSTOM | ZV_SCHEME_EQ_INDEXES_CUSTOM))
        if (a.Custom() != b.Custom()) return false;
    return true;
}

// The subset's item for one client item: the server item's kind and, for
// each client field, a copy of the server's field. Null, logged, when the
// server item lacks one.
CZvRcPtr<ZvDBTableScheme> SubsetItem(const ZvDBTableScheme& server, const ZvDBTableScheme& client) {
    // The new item gets its name, kind and fields; indexes and custom entries are not carried
    // over. Its fields follow the client's order, not the server's.
    CZvRcPtr<ZvDBTableScheme> item(new ZvDBTableScheme(server.Kind()));
    item->SetName(server.Name().c_str());  // a name the server's item already holds
    for (uint32_t i = 0; i < client.FieldCount(); ++i) {
        const ZvDBField& wanted = *client.Field(i);
        uint32_t number = 0;
        const ZvDBField* found =
            server.FindField(wanted.Name(), &number) ? server.Field(number) : nullptr;
        // A field found by name but with another type, size or precision is treated, and logged,
        // like a missing one.
        if (found == nullptr || !SameField(*found, wanted)) {
            LogError("Field '%s' not  not found in table '%s'", wanted.Name().c_str(),
                     client.Name().c_str());
            return {};
        }
        // The subset gets a field object of its own instead of sharing the server's.
        CZvRcPtr<ZvDBField> copy(new ZvDBField(*found));
        if (item->AddField(copy.get()) != zverr::COMMON_OK) return {};
    }
    return item;
}

// Returns the first item of that name, or null. The pointer is borrowed: it holds no reference and
// is good while the scheme keeps the item.
const ZvDBTableScheme* FindItem(const ZvDBScheme& scheme, const std::string& name) {
    for (const auto& item : scheme.Items())
        if (item->Name() == name) return item.get();
    return nullptr;
}

// Builds a scheme with the server's name and one item for each client item, in client order.
// Tables that only the server has are no obstacle. The life numbers are neither compared nor
// copied. On 0, out is not written.
int Subset(const ZvDBScheme& server, const ZvDBScheme& client, ZvDBScheme** out) {
    if (server.Name() != client.Name()) {
        LogError("Scheme names are different: '%s' vs '%s'", server.Name().c_str(),
                 client.Name().c_str());
        return 0;
    }
    CZvRcPtr<ZvDBScheme> result(new ZvDBScheme(server.Name().c_str()));
    for (const auto& wanted : client.Items()) {
        const ZvDBTableScheme* candidate = FindItem(server, wanted->Name());
        CZvRcPtr<ZvDBTableScheme> item;
        if (candidate != nullptr) item = SubsetItem(*candidate, *wanted);
        // Reached for a missing table and also when SubsetItem gave up, so a field mismatch logs
        // its own line first and then this one.
        if (!item) {
            LogError("Table '%s' not found in server scheme '%s'", wanted->Name().c_str(),
                     server.Name().c_str());
            return 0;
        }
        if (result->AddItem(item.get()) != zverr::COMMON_OK) return 0;
    }
    *out = result.detach();
    return 1;
}

}  // namespace

ZV_API int ZvSchemeEqualSchemes(ZvDBScheme* a, ZvDBScheme* b) {
    // With no options this compares names, life numbers, items and fields, but neither indexes nor
    // custom entries.
    return ZvSchemeEqualSchemesEx(a, b, 0);
}

ZV_API int ZvSchemeEqualSchemesEx(ZvDBScheme* a, ZvDBScheme* b, uint32_t options) {
    // Two null schemes are equal; a null and a real one are not.
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    // The two NO options switch off checks that are on by default, while the options handed to
    // SameItem switch extra ones on.
    if (!(options & ZV_SCHEME_EQ_NO_NAME) && a->Name() != b->Name()) return 0;
    if (!(options & ZV_SCHEME_EQ_NO_LIFE_NUMBER) && a->LifeNum() != b->LifeNum()) return 0;
    const auto& ia = a->Items();
    const auto& ib = b->Items();
    if (ia.size() != ib.size()) return 0;
    // Items are paired by position, so equal tables in another order make the schemes differ.
    for (size_t i = 0; i < ia.size(); ++i)
        if (!SameItem(*ia[i], *ib[i], options)) return 0;
    return 1;
}

// Answers 1 or 0 instead of an error code, so it catches exceptions itself rather than through
// Guarded. A 0 may mean null arguments, no subset or an exception.
ZV_CPP_API int ZvDBIsSchemeSubset(ZvDBScheme* server, ZvDBScheme* client, ZvDBScheme** out) {
    if (server == nullptr || client == nullptr || out == nullptr) return 0;
    try {
        return Subset(*server, *client, out);
    } catch (const std::bad_alloc&) {
        LogErrorWithCode(zverr::COMMON_NO_MEMORY, "Can't check subscheme: '%s' vs '%s'",
                         server->Name().c_str(), client->Name().c_str());
        return 0;
    } catch (...) {
        return 0;
    }
}

ZV_API ZvErrCode ZvSchemeCopyScheme(ZvDBScheme* scheme, ZvDBScheme** out) {
    if (scheme == nullptr || out == nullptr) return kBadArgs;
    // *out is assigned after the copy is built, so an exception leaves it as it was.
    return Guarded([&] {
        *out = new ZvDBScheme(*scheme);
        return zverr::COMMON_OK;
    });
}

ZV_API ZvErrCode ZvSchemeCopySchemeWithNewLifeNum(ZvDBScheme* scheme, ZvDBScheme** out,
                                                  int32_t life_number) {
    // The number is set on the copy, so the source scheme keeps its own. A failed copy returns
    // here, before *out is used.
    if (ZvErrCode rc = ZvSchemeCopyScheme(scheme, out)) return rc;
    (*out)->SetLifeNum(life_number);
    return zverr::COMMON_OK;
}

// Copies a single item under the same rules as ZvSchemeCopyScheme: null arguments are refused, and
// *out is written on success alone.
ZV_API ZvErrCode ZvSchemeCopyTableScheme(ZvDBTableScheme* table, ZvDBTableScheme** out) {
    if (table == nullptr || out == nullptr) return kBadArgs;
    return Guarded([&] {
        *out = new ZvDBTableScheme(*table);
        return zverr::COMMON_OK;
    });
}
