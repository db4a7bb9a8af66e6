/*
 * Maps each transaction ID to a constant row with its name, request and reply types, body formats
 * and wait rule. SendTransaction looks the row up by ID and takes everything specific to the
 * transaction from it. The ID is used directly as the array index, so the rows must stand in the
 * order of the TxId values; a row out of place would send one transaction's fields under another's
 * type and format.
 */
#include "ext/tx_catalogue.h"

#include <array>

namespace ext {

namespace {

// Short names for the table: kDirect sends without a send job, kAlways uses one even with an empty
// callback, kCaller only when a callback is given.
constexpr TxWait kDirect = TxWait::kDirect, kAlways = TxWait::kAlways, kCaller = TxWait::kCaller;

// name, request type and body, reply type and body, wait.
constexpr std::array<TxRow, kTxCount> kRows = {{
    {"FutAddOrder", 1036, "c4i4c25c3i4i4i4c17c20c20i4i4c8i4i4t", 1101, "i4c255i8", kAlways},
    {"OptAddOrder", 1041, "c4i4c25c3i4i4i4c17c20c20i4i4i4c8i4i4t", 1109, "i4c255i8", kCaller},
    {"FutDelOrder", 1037, "c4i4i8t", 1102, "i4c255i4", kAlways},
    {"OptDelOrder", 1042, "c4i4i8t", 1110, "i4c255i4", kAlways},
    {"FutDelUserOrders", 1038, "c4i4i4i4c3c25i4i4c25t", 1103, "i4c255i4", kCaller},
    {"OptDelUserOrders", 1043, "c4i4i4i4c3c25i4i4c25t", 1111, "i4c255i4", kCaller},
    {"FutAddMultiLegOrder", 1040, "c4i4i4c3i4i4i4c17c17c20i4c20i4i4c8i4i4t", 1129, "i4c255i8",
     kAlways},
    {"OptChangeExpiration", 1012, "c4i4i4i4c3c25i4", 1112, "i4c255i4", kCaller},
    {"FutChangeClientMoney", 63, "c4i4c3c17c17c17c17i4i4c17i4i4i4", 104, "i4c255", kDirect},
    {"FutChangeClientVcb", 1006, "c4i4i4c3c25c17c10", 1106, "i4c255", kDirect},
    {"FutChangeBFMoney", 1007, "c4i4i4c2c17c17", 1107, "i4c255", kDirect},
    {"FutChangeBrokerVCB", 1014, "c4i4i4c25c10", 1114, "i4c255", kDirect},
    {"FutChangeMoney", 1016, "c4i4i4c17i4i4", 1116, "i4c255", kDirect},
    {"FutExchangeBFMoney", 1034, "c4i4i4c2c2c17c17", 1130, "i4c255", kDirect},
    {"FutReturnMoney", 1035, "c4i4i4c17c200c20c200c20c20c12c8000", 1131, "i4c255", kDirect},
    {"OptRecalcCS", 1045, "c4i4", 1132, "i4c255", kDirect},
    {"FutChangeClientProhibit", 1015, "c4i4i4c3c25c25i4i4", 1115, "i4c255", kDirect},
    {"OptChangeClientProhibit", 1017, "c4i4i4c3c25c25i4i4", 1117, "i4c255", kDirect},
    {"FutChangeBFTradeModeProhibition", 1053, "c4i4i4i4i8", 1140, "i4c255", kDirect},
    {"FutChangeRFOperatorInput", 1047, "c4i4", 1134, "i4c255", kDirect},
    {"FutChangeBFOperatorInput", 1048, "c4i4", 1135, "i4c255", kDirect},
    {"OptChangeExpRules", 1052, "c4i4i4c25i4i4c17i4c17i4", 1139, "i4c255", kDirect},
    {"FutTestFirstConnect", 1049, "c4i4c20c20c1c30c90i4", 1136, "i4c255", kDirect},
    {"OptTestFirstConnect", 1051, "c4i4c20c20c1c30c90i4", 1138, "i4c255", kDirect},
    {"FutGetUserProp", 1050, "c4i4", 1137, "i4c255c7c200i4c50c50c8c8i4", kDirect},
    {"FutGetLastVersion", 1028, "c4i4", 1128, "i4c255", kDirect},
}};

}  // namespace

std::span<const TxRow, kTxCount> TxCatalogue() {
    return kRows;
}

const TxRow& TxCatalogueRow(TxId id) {
    // at() throws std::out_of_range for an ID beyond the table. The ID overload of SendTransaction
    // calls this before entering the try block, so that exception is not turned into a
    // ZvTransactionError.
    return kRows.at(static_cast<size_t>(id));
}

}  // namespace ext
