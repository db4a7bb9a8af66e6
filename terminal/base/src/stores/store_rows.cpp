/*
 * Builds the filter text that sets res to 1 for rows of one sess_id and to 0 otherwise, and logs
 * unexpected table indices.
 */
#include "base/stores/store_rows.h"

#include "ext/log.h"
#include "zvsys/scheme.h"
#include "zvsys/trace.h"

namespace stores {

std::string SessionFilter(int32_t sess_id) {
    return "(if(=(field rec sess_id) " + std::to_string(sess_id) + ")(set res 1)(set res 0))";
}

void LogUnexpectedIndex(uint64_t index) {
    ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Recieved unexpected table index : '%d'",
             static_cast<int>(index));
}

}  // namespace stores
