/*
 * Holds the transaction table as constant data and answers lookups in it, by request type or by
 * name. Both lookups scan the same table and hand out pointers into it, so a caller gets a row's
 * formats and flags without a copy. Splitting a format string into tokens is separate work: it
 * uses no table row, only the message library's own reading of the format.
 */
#include "trade/tx_catalogue.h"

#include "zvsys/compose.h"

namespace exchsim {

namespace {

// Short names for the table's session column. The rows below are filled by position, in the order
// of TxRow's members, so the two flags at a row's end can be swapped without the compiler
// objecting.
constexpr TxSession kNone = TxSession::kNone, kFut = TxSession::kFutures,
                    kOpt = TxSession::kOptions;

// name, request, format, reply, format, second field, session 0 too, worded by code
const std::vector<TxRow> kRows = {
    {"FutAddOrder", 1036, "c4i4c25c3i4i4i4c17c20c20i4i4c8i4i4t", 1101, "i4c255i8", kFut, false,
     true},
    {"OptAddOrder", 1041, "c4i4c25c3i4i4i4c17c20c20i4i4i4c8i4i4t", 1109, "i4c255i8", kOpt, false,
     true},
    {"FutDelOrder", 1037, "c4i4i8t", 1102, "i4c255i4", kFut, false, false},
    {"OptDelOrder", 1042, "c4i4i8t", 1110, "i4c255i4", kOpt, false, false},
    {"FutDelUserOrders", 1038, "c4i4i4i4c3c25i4i4c25t", 1103, "i4c255i4", kFut, false, false},
    {"OptDelUserOrders", 1043, "c4i4i4i4c3c25i4i4c25t", 1111, "i4c255i4", kOpt, false, false},
    {"FutAddMultiLegOrder", 1040, "c4i4i4c3i4i4i4c17c17c20i4c20i4i4c8i4i4t", 1129, "i4c255i8", kFut,
     false, true},
    {"OptChangeExpiration", 1012, "c4i4i4i4c3c25i4", 1112, "i4c255i4", kOpt, false, false},
    {"FutChangeClientMoney", 63, "c4i4c3c17c17c17c17i4i4c17i4i4i4", 104, "i4c255", kNone, false,
     false},
    {"FutChangeClientVcb", 1006, "c4i4i4c3c25c17c10", 1106, "i4c255", kFut, false, false},
    {"FutChangeBFMoney", 1007, "c4i4i4c2c17c17", 1107, "i4c255", kFut, false, false},
    {"FutChangeBrokerVCB", 1014, "c4i4i4c25c10", 1114, "i4c255", kFut, false, false},
    {"FutChangeMoney", 1016, "c4i4i4c17i4i4", 1116, "i4c255", kFut, false, false},
    {"FutExchangeBFMoney", 1034, "c4i4i4c2c2c17c17", 1130, "i4c255", kFut, false, false},
    {"FutReturnMoney", 1035, "c4i4i4c17c200c20c200c20c20c12c8000", 1131, "i4c255", kFut, false,
     false},
    {"OptRecalcCS", 1045, "c4i4", 1132, "i4c255", kNone, false, false},
    {"FutChangeClientProhibit", 1015, "c4i4i4c3c25c25i4i4", 1115, "i4c255", kFut, false, false},
    {"OptChangeClientProhibit", 1017, "c4i4i4c3c25c25i4i4", 1117, "i4c255", kOpt, false, false},
    {"FutChangeBFTradeModeProhibition", 1053, "c4i4i4i4i8", 1140, "i4c255", kFut, false, false},
    {"FutChangeRFOperatorInput", 1047, "c4i4", 1134, "i4c255", kNone, false, false},
    {"FutChangeBFOperatorInput", 1048, "c4i4", 1135, "i4c255", kNone, false, false},
    {"OptChangeExpRules", 1052, "c4i4i4c25i4i4c17i4c17i4", 1139, "i4c255", kOpt, false, false},
    {"FutTestFirstConnect", 1049, "c4i4c20c20c1c30c90i4", 1136, "i4c255", kFut, true, false},
    {"OptTestFirstConnect", 1051, "c4i4c20c20c1c30c90i4", 1138, "i4c255", kOpt, true, false},
    {"FutGetUserProp", 1050, "c4i4", 1137, "i4c255c7c200i4c50c50c8c8i4", kFut, false, false},
    {"FutGetLastVersion", 1028, "c4i4", 1128, "i4c255", kFut, false, false},
};

}  // namespace

const std::vector<TxRow>& TxCatalogue::Rows() {
    return kRows;
}

// The pointer leads into the constant table, so it stays valid while the program runs and the
// caller must not free it. The first match wins: a second row with the same type would never be
// found.
const TxRow* TxCatalogue::Find(uint32_t type) {
    for (const TxRow& r : kRows)
        if (r.type == type) return &r;
    return nullptr;
}

// Compares the whole name by content, case included; a prefix such as "FutAdd" finds nothing.
const TxRow* TxCatalogue::Find(std::string_view name) {
    for (const TxRow& r : kRows)
        if (name == r.name) return &r;
    return nullptr;
}

// The format must not be null. An empty one gives true and no tokens; on false, the tokens read
// before the bad one remain in the output.
bool TxCatalogue::Tokens(const char* format, std::vector<TxToken>* out) {
    out->clear();
    for (const char* p = format; *p;) {
        uint64_t length = 0;
        uint32_t size = 0;
        // A zero length counts as failure too, since the position would otherwise never advance
        // and the loop would not end.
        if (ZvSysGetNextType(p, &length, &size, nullptr) != 0 || length == 0) return false;
        // The letter is the token's first character, the text its whole spelling: "c25i4" gives c
        // with size 25 and text "c25", then, three characters on, i with size 4 and text "i4".
        out->push_back({*p, size, std::string(p, length)});
        p += length;
    }
    return true;
}

}  // namespace exchsim
