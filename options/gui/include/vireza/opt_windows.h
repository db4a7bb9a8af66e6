// The options terminal's market-maker panes, money pane and money document
// where they differ from the futures terminal's: the panes' captions and
// column tables (the market-maker headings 2591-2604, the money headings
// 2581-2587 with the premium in place of the variation margin), the
// options terminal opening its options obligations pane, and the money
// document's stream: the whole part table for a single client's login,
// else only the firms' own rows through a constant filter text.
#pragma once

#include <memory>
#include <string>

#include "base/money/money_doc.h"
#include "gui/mm_view.h"
#include "gui/money_view.h"

namespace vireza {

// The filter that keeps only the rows whose client code is its own firm
// code (no client rows), and the stream's display name with it.
inline constexpr char kFirmOnlyPartFilter[] =
    "(if(=(substr(field rec client_code) 0 4)(field rec client_code))(set res 1)(set res 0))";
inline constexpr char kFirmOnlyPartStreamName[] = "VALMO_PART_REPL filtered (BF only)";

const CMMViewForm& OptMMViewForm();
const CMoneyViewForm& OptMoneyViewForm();

// A cell of the money pane (rows 0 money, 1 pledges, 2 total; columns 0 to
// 5): the futures texts, but column 3 is the reserved premium (empty on the
// pledges row).
std::string OptMoneyCellText(const money::row* r, int row, int column, bool copecks);

// The money document of the options terminal: its own new-document step.
class COptMoneyDoc final : public CMoneyDoc {
  public:
    COptMoneyDoc(const CMoneyDocSettings& settings, bool client_login);
    // The framework's step, then the unfiltered part stream for a single
    // client's login or the firm-only one otherwise, listened to and handed
    // to the "base" connection; false on failure (the protocol told).
    bool OnNewDocument() override;

  private:
    CZvMQConnection* m_connection;
    bool m_client_login;
};

std::unique_ptr<CMoneyDoc> MakeOptMoneyDoc(const CMoneyDocSettings& settings, bool client_login);

}  // namespace vireza
