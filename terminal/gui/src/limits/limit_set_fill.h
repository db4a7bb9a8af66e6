// What the limit-setting dialogs read from the money document, under its
// lock and nothing else, and how they show it. GUI thread only.
#pragma once

#include <QString>
#include <string>

#include "base/limits/limit_set_rules.h"
#include "limits/limit_set_sources.h"

class CLimitSetParts;

// The sources' money document, else the money window's.
CMoneyDoc* LimitMoneyDocument(const LimitSetSources& sources);
// The combo's first `n` characters, trailing white space removed.
std::string LimitComboCode(const QString& text, int n);

struct LimitFirmFill {
    bool has_firms = false;       // the document holds a firm record
    limits::SumGroupTexts sum;    // the sum record over the firms
    limits::SumGroupTexts first;  // the first firm record in code order
    limits::GridTexts chosen;     // the firm `code`'s record (empty without)
};
LimitFirmFill ReadLimitFirmFill(CMoneyDoc* money, const std::string& code);

// The client `client` (its own three characters) of firm `firm`; false
// when the document has no such record.
bool ReadLimitClientFill(CMoneyDoc* money, const std::string& firm, const std::string& client,
                         limits::ClientTexts* out);

// The controls of a grid's texts, in GridTexts order; 0 where a dialog
// has none.
struct LimitGridIds {
    int money_old, money_amount, money_free;
    int pledge_old, pledge_amount, pledge_free;
    int total_old, total_amount, total_free;
    int balance, balance_total;
};
inline constexpr LimitGridIds kChosenGrid{7270, 7271, 7272, 7274, 7275, 7276,
                                          7278, 7279, 7280, 0,    0};
inline constexpr LimitGridIds kRecipientGrid{7338, 7341, 7344, 7339, 7342, 7345,
                                             7340, 7343, 7346, 7363, 7367};
inline constexpr LimitGridIds kDonorGrid{7270, 7271, 7272, 7274, 7275, 7276,
                                         7278, 7279, 7280, 7362, 7366};

void ShowGrid(CLimitSetParts& parts, const limits::GridTexts& grid, const LimitGridIds& ids);
// The six texts into `first`, first + 1, ... first + 5.
void ShowSumGroup(CLimitSetParts& parts, const limits::SumGroupTexts& texts, int first);
