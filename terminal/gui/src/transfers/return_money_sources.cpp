/*
 * Holds the one process-wide set of connections and stores the money transfer dialogs work with,
 * words the outcome of a FutReturnMoney for the user, and registers column tables. Setting the
 * sources overwrites that set in place, so a reference taken earlier shows the new pointers too.
 */
#include "transfers/return_money_sources.h"

#include <cstdio>
#include <set>

#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"

namespace {

ReturnMoneySources& Sources() {
    static ReturnMoneySources sources;
    return sources;
}

}  // namespace

void SetReturnMoneySources(const ReturnMoneySources& sources) {
    Sources() = sources;
}

const ReturnMoneySources& AppReturnMoneySources() {
    return Sources();
}

bool ReportReturnMoneyReply(int32_t code, const std::string& text) {
    if (code == 0) return true;
    if (!text.empty()) {
        ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    } else {
        char line[96];
        std::snprintf(line, sizeof line, "FutReturnMoney no error message error_code = %d",
                      static_cast<int>(code));
        ProtocolMessageBox(line);
    }
    return false;
}

void ReportReturnMoneyError(int32_t code) {
    const uint32_t id = code == 3 ? 6231 : code == 1 ? 6232 : 6230;
    ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

ListColumnDef* RegisteredColumns(ListColumnDef* table) {
    static std::set<const ListColumnDef*> registered;  // GUI thread only
    // The insert succeeds only for a table not seen before, so opening a dialog again does not
    // register its table twice.
    if (registered.insert(table).second) CLanguageModules::Instance().RegisterColumnTable(table);
    return table;
}
