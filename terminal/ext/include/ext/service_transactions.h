// The prohibition, operator, exercise-rule and start-up transactions: set
// and delete trading prohibitions, a brokerage firm's prohibition of the
// spot trade modes, the operator flag of a clearing or brokerage firm, the
// options exercise rules, and the terminal's start-up and exit dialogue
// with the trading service. Each sends directly on the calling thread on
// the one sending routine (ext/tx_routine.h); the rules of
// ext/transactions.h hold.
#pragma once

#include <cstdint>
#include <string>

#include "ext/mq_connection.h"
#include "ext/user_props.h"

// Requests 1015 and 1017 (the options session), replies 1115 and 1117: one
// trading prohibition set (action 12) or deleted (11). An empty client code
// goes out as "%%%", an empty asset or instrument as "%" (all of them).
// `flags` as ext::ProhibitionFlags builds them; `field8` 3 (futures) or 27
// (options) when setting, 0 when deleting.
void FutChangeClientProhibit(CZvMQConnection& connection, const std::string& firm_code,
                             int32_t action, std::string client_code, std::string asset,
                             std::string instrument, int32_t flags, int32_t field8,
                             int32_t& reply_code, std::string& reply_text);
void OptChangeClientProhibit(CZvMQConnection& connection, const std::string& firm_code,
                             int32_t action, std::string client_code, std::string asset,
                             std::string instrument, int32_t flags, int32_t field8,
                             int32_t& reply_code, std::string& reply_text);

// Request 1053, reply 1140: the chosen firm's prohibition of the spot trade
// modes in `mask` (ext::TradeModeMask); who 0 the brokerage firm's, 1 the
// chief trader's; prohibit 1 set, 0 lift.
void FutChangeBFTradeModeProhibition(CZvMQConnection& connection, const std::string& firm_code,
                                     int32_t who, int32_t prohibit, int64_t mask,
                                     int32_t& reply_code, std::string& reply_text);

// Requests 1047 and 1048, replies 1134 and 1135: the operator flag (1 set,
// 0 clear) of a clearing firm (its 2-character code) or of a brokerage
// firm. No session field.
void FutChangeRFOperatorInput(CZvMQConnection& connection, const std::string& firm_code,
                              int32_t flag, int32_t& reply_code, std::string& reply_text);
void FutChangeBFOperatorInput(CZvMQConnection& connection, const std::string& firm_code,
                              int32_t flag, int32_t& reply_code, std::string& reply_text);

// Request 1052, reply 1139, on g_nOptSessId: mode 3 sets an exercise rule
// of `asset`, 4 deletes it, 5 sets the settlement price of the futures
// `futures_isin_id`, 6 deletes it; the callers fill the other fields as
// each mode has them.
void OptChangeExpRules(CZvMQConnection& connection, const std::string& firm_code, int32_t mode,
                       const std::string& asset, int32_t futures_isin_id, int32_t field6,
                       const std::string& rule_value, int32_t deny_out_of_money,
                       const std::string& settlement_price, int32_t rule_status,
                       int32_t& reply_code, std::string& reply_text);

// Requests 1049 and 1051 (the options session), replies 1136 and 1138: the
// terminal announces itself, `direction` "+" at start-up and "-" at exit.
void FutTestFirstConnect(CZvMQConnection& connection, const std::string& firm_code,
                         const std::string& program, const std::string& build_stamp,
                         const std::string& direction, const std::string& computer_name,
                         const std::string& addresses, int32_t interface_language,
                         int32_t& reply_code, std::string& reply_text);
void OptTestFirstConnect(CZvMQConnection& connection, const std::string& firm_code,
                         const std::string& program, const std::string& build_stamp,
                         const std::string& direction, const std::string& computer_name,
                         const std::string& addresses, int32_t interface_language,
                         int32_t& reply_code, std::string& reply_text);

// Request 1050, reply 1137: the user's properties. The 200-character text
// and the first 50-character text go into g_strDealerName and
// g_strUserCode; the trading code (7 characters when valid, handed back as
// received) and the fields the terminal does not use come back here.
void FutGetUserProp(CZvMQConnection& connection, const std::string& firm_code,
                    std::string& trading_code, int32_t& field5, std::string& field7,
                    std::string& field8, std::string& field9, int32_t& field10, int32_t& reply_code,
                    std::string& reply_text);

// Request 1028, reply 1128: the reply text is where the newest version of
// the program lies.
void FutGetLastVersion(CZvMQConnection& connection, const std::string& firm_code,
                       std::string& reply_text, int32_t& reply_code);
