// What the money transfer dialogs use of the application: the "base"
// connection their stream opens on, the transaction connection their
// FutReturnMoney goes on, the futures reference data (settlement accounts
// and clients) and the settings. The application sets them once its
// connections and stores exist and clears them before they go. GUI thread
// only.
#pragma once

#include <cstdint>
#include <string>

class CZvFutInfoDataStream;
class CZvMQConnection;
struct CTradeAppSettings;

struct ReturnMoneySources {
    CZvMQConnection* base = nullptr;
    CZvMQConnection* transaction = nullptr;
    CZvFutInfoDataStream* fut_info = nullptr;
    const CTradeAppSettings* settings = nullptr;
};

void SetReturnMoneySources(const ReturnMoneySources& sources);
const ReturnMoneySources& AppReturnMoneySources();

// What both dialogs share beside: how a FutReturnMoney came back, as both dialogs tell the user: a non-zero
// reply code shows its text (an empty one is only written to the
// protocol); a failed transaction shows 6231 (code 3), 6232 (code 1) or
// 6230. Answers whether the reply code was 0.
bool ReportReturnMoneyReply(int32_t code, const std::string& text);
void ReportReturnMoneyError(int32_t code);

// A column table of the dialogs, registered with the language modules on
// its first use.
struct ListColumnDef;
ListColumnDef* RegisteredColumns(ListColumnDef* table);
