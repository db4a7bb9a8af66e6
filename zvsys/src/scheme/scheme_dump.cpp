// The diagnostic dumps of schemes and table schemes into the process log.
#include <string>

#include "scheme/scheme_log.h"
#include "scheme/scheme_objects.h"
#include "zvsys/scheme.h"

using namespace NS_ZvSysScheme;

namespace {

// Every line starts with "%*c" over the indentation and a blank, so
// indentation 0 still gives one blank.
void DumpTable(const ZvDBTableScheme& table, int indent, uint64_t position) {
    // Each kind has its own format text, so its own trace switch.
    const char* format;
    switch (table.Kind()) {
        case ZV_SCHEME_ITEM_TABLE:
            format = "%*cTable %s (idx %P, primary %s, key %s):";
            break;
        case ZV_SCHEME_ITEM_VIEW:
            format = "%*cView %s (idx %P, primary %s, key %s):";
            break;
        default:
            LogError("Wrong item type %s", table.Name().c_str());
            return;
    }
    LogInfo(format, indent, ' ', table.Name().c_str(), position, table.PrimaryTable().c_str(),
            table.PrimaryKey().c_str());
    const int inner = indent + 2;
    for (uint32_t i = 0; i < table.FieldCount(); ++i) {
        const ZvDBField& f = *table.Field(i);
        LogInfo("%*cfield %P %s[%s, %d.%d]<-\"%s.%s\" default \"%s\"", inner, ' ', uint64_t{i},
                f.Name().c_str(), f.TypeText().c_str(), f.Size(), f.Precision(),
                f.SourceTable().c_str(), f.SourceField().c_str(), f.DefaultValue().c_str());
    }
    for (uint32_t i = 0; i < table.IndexCount(); ++i) {
        const ZvDBIndex& index = *table.Index(i);
        std::string fields;
        for (const ZvIndexFieldInfo& field : index.Fields()) {
            fields += field.name;
            fields += field.order ? " desc " : " asc ";
        }
        LogInfo("%*cindex %P %s %s %s %s", inner, ' ', uint64_t{i}, index.Name().c_str(),
                index.TableName().c_str(), index.Unique() ? "unique" : "", fields.c_str());
    }
    for (const auto& [key, value] : table.Custom())
        LogInfo("%*ccustom field %s %s", inner, ' ', key.c_str(), value.c_str());
}

}  // namespace

ZV_API void DumpScheme(ZvDBScheme* scheme) {
    if (scheme == nullptr) return;
    try {
        // The first line's switch, off by default, lets the whole dump out.
        if (!LogInfoOff("---Scheme '%s'", scheme->Name().c_str())) return;
        uint64_t position = 0;
        for (const auto& item : scheme->Items()) DumpTable(*item, 2, position++);
        LogInfo("Lifenumber %d", scheme->LifeNum());
        LogInfo("---");
    } catch (...) {
        // A dump that runs out of memory is cut short.
    }
}

ZV_API void DumpTableScheme(ZvDBTableScheme* table) {
    if (table == nullptr) return;
    try {
        DumpTable(*table, 0, 0);
    } catch (...) {
    }
}
