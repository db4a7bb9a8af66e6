// The transaction catalogue: the 26 transactions a terminal sends to the
// exchange's trading service, one row each, in the order of TxId. A request
// goes out with "Zv_Type" the row's type and a body of its format; the reply
// is taken only with the row's reply type and is read by the reply format.
// Every reply body begins with the reply code (i4; 0: accepted) and the
// reply text (c255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ext {

// How a transaction waits for its reply.
enum class TxWait : uint8_t {
    kDirect,  // sent on the calling thread, which blocks
    kAlways,  // always through a send job, with the caller's wait callback
    kCaller,  // through a send job when the caller passes a wait callback
};

struct TxRow {
    const char* name;  // the sending function, as the log lines name it
    uint32_t type;
    const char* format;
    uint32_t reply_type;
    const char* reply_format;
    TxWait wait;
};

enum class TxId : uint8_t {
    FutAddOrder,
    OptAddOrder,
    FutDelOrder,
    OptDelOrder,
    FutDelUserOrders,
    OptDelUserOrders,
    FutAddMultiLegOrder,
    OptChangeExpiration,
    FutChangeClientMoney,
    FutChangeClientVcb,
    FutChangeBFMoney,
    FutChangeBrokerVCB,
    FutChangeMoney,
    FutExchangeBFMoney,
    FutReturnMoney,
    OptRecalcCS,
    FutChangeClientProhibit,
    OptChangeClientProhibit,
    FutChangeBFTradeModeProhibition,
    FutChangeRFOperatorInput,
    FutChangeBFOperatorInput,
    OptChangeExpRules,
    FutTestFirstConnect,
    OptTestFirstConnect,
    FutGetUserProp,
    FutGetLastVersion,
};

inline constexpr size_t kTxCount = 26;

// The rows in TxId order.
std::span<const TxRow, kTxCount> TxCatalogue();
const TxRow& TxCatalogueRow(TxId id);

}  // namespace ext
