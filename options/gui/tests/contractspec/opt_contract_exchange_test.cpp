// The option contract card over the stores fed by the stand-in exchange
// (the exchange harness's options form): for every option of the options
// session, every field equals what the test works out from the rows
// zvrepl_probe prints of the options and the futures reference streams.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "contractspec/opt_contract_dlg.h"
#include "controls/qor_button.h"
#include "ext/mq_connection.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"

namespace {

using exchsimtest::RowLine;
using vireza::CContract;

// An empty or "null" column counts as zero. Other text that does not start with a number makes
// std::stod throw, which fails the test.
double Num(const std::string& text) {
    return text.empty() || text == "null" ? 0.0 : std::stod(text);
}

// Rounds to the given number of decimals: 12.345678 with 5 gives 12.34568. The buffer cuts off
// results longer than 63 characters.
std::string Fixed(double x, int decimals) {
    char out[64];
    std::snprintf(out, sizeof out, "%.*f", decimals, x);
    return out;
}

// The integer part in groups of three, a blank between them.
std::string Triads(const std::string& text) {
    // The sign is set aside so that it is not counted as a digit; otherwise -123456 would become
    // "- 123 456".
    const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    size_t point = text.find('.');
    // Without a point the whole text is the integer part, and the tail added at the end is empty.
    if (point == std::string::npos) point = text.size();
    std::string digits = text.substr(sign, point - sign), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A blank goes in where the digits left are a multiple of three. For 1250000 that is
        // before positions 1 and 4, with six and three digits left, giving 1 250 000; the test on
        // i keeps a blank from leading the text.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return text.substr(0, sign) + grouped + text.substr(point);
}

// The probe prints a date's calendar fields, year first.
std::string Date(const std::string& text) {
    int year = 0, month = 0, day = 0;
    // Whatever separates the numbers is skipped, including a minus, which %d would otherwise read
    // as a sign. Fewer than three numbers or a year before 1970 give an empty text, as for an
    // unset date; 2026-12-17 gives 17/12/26.
    if (std::sscanf(text.c_str(), "%d%*[^0-9]%d%*[^0-9]%d", &year, &month, &day) != 3 ||
        year < 1970)
        return {};
    char out[16];
    std::snprintf(out, sizeof out, "%02d/%02d/%02d", day, month, year % 100);
    return out;
}

// Holds the connection and the two live stores the cards read. The expected values take another
// route, through the probe process, so a mistake in the stores cannot hide by appearing on both
// sides.
class OptContractOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    // Used both as the store's filter and to pick the probe's rows; the two must agree, or the
    // test would ask for options the store does not hold.
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
    }
    void TearDown() override {
        // The streams are asked to close while the connection still exists. Either pointer is null
        // when the test stopped before creating it.
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        m_base.reset();
        m_opt.reset();
        m_fut.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // Runs the probe against the same exchange and parses what it prints. A bad exit code is
    // recorded without stopping, so the caller still gets whatever rows were parsed, possibly
    // none.
    std::vector<RowLine> Probe(const char* stream, const char* scheme) const {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             stream, "0x101", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme,
             "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        return exchsimtest::ParseRows(output);
    }

    // What the card shows for the option of `o`, its contract `vcb` and its
    // underlying `fut`, worked out from the probe's rows.
    static std::map<int, std::string> Expected(const RowLine& o, const RowLine* vcb,
                                               const RowLine* fut) {
        // Columns are read with at(), so a missing one throws instead of passing as an empty
        // value.
        const auto& f = o.fields;
        // The option's roundto sets both the decimals of its prices and the scale used to round
        // the limits.
        const int decimals = std::stoi(f.at("roundto"));
        const double scale = std::pow(10.0, decimals);
        const auto price = [&](double x) { return Triads(Fixed(x, decimals)); };
        const auto text = [](uint32_t id) { return LoadResString(id); };
        const uint32_t signs = static_cast<uint32_t>(std::stoul(f.at("signs")));
        std::map<int, std::string> out;
        // Without a contract row the execution type, unit and trading form are expected blank, the
        // same as for a code that has no text.
        const std::string exec = vcb ? vcb->fields.at("exec_type") : "";
        const std::map<std::string, uint32_t> exec_types = {
            {"A", 8160}, {"D", 8161}, {"I", 8162}, {"S", 8163}};
        out[CContract::kExecType] = exec_types.count(exec) ? text(exec_types.at(exec)) : "";
        out[CContract::kUnit] = vcb ? vcb->fields.at("curr") : "";
        const std::string scheme = vcb ? vcb->fields.at("trade_scheme") : "";
        out[CContract::kTradeForm] = scheme == "F" ? text(8164) : scheme == "G" ? text(8165) : "";
        out[CContract::kName] = f.at("name");
        out[CContract::kExchPay] = Fixed(Num(f.at("exch_pay")), 2);
        out[CContract::kSettlement] = text((signs & 0x4) ? 7010 : 7011);
        out[CContract::kOptionType] = text(std::stoi(f.at("put")) ? 7760 : 7761);
        out[CContract::kOptionStyle] = text(std::stoi(f.at("europe")) ? 7762 : 7763);
        out[CContract::kStrike] = price(Num(f.at("strike")));
        // The quote follows the future's own roundto, not the option's, and has no blanks between
        // thousands.
        out[CContract::kUnderlyingQuote] =
            fut ? Fixed(Num(fut->fields.at("old_kotir")), std::stoi(fut->fields.at("roundto")))
                : "";
        char volume[32];
        std::snprintf(volume, sizeof volume, "%10ld", std::stol(f.at("lot_volume")));
        out[CContract::kVolume] = volume;
        out[CContract::kLastDay] = Date(f.at("d_pg"));
        out[CContract::kExecBegin] = Date(f.at("d_exec_beg"));
        out[CContract::kExecEnd] = Date(f.at("d_exec_end"));
        out[CContract::kLastQuote] = price(Num(f.at("last_cl_quote")));
        out[CContract::kStep] = price(Num(f.at("min_step")));
        out[CContract::kStepPrice] = Fixed(Num(f.at("step_price")), 5);
        out[CContract::kSyntheticMargin] = Fixed(Num(f.at("bgo_c")), 2);
        out[CContract::kBaseMargin] = Fixed(Num(f.at("bgo_nc")), 2);
        out[CContract::kBuyMargin] = Fixed(Num(f.at("bgo_buy")), 2);
        const double premium = Num(f.at("old_kotir"));
        // Limits are expected only for a limited series whose premium is not negative.
        if (std::stoi(f.at("is_limited")) && premium >= 0) {
            // The upper limit is rounded down and the lower one up, so both stay inside the
            // allowed band. The 1e-6 stops a tiny binary error from costing a whole step: (500 +
            // 100) * 100 may come out just below 60000, and must still give 600.00.
            const double up = std::floor((premium + Num(f.at("limit_up"))) * scale + 1e-6);
            const double down = std::ceil((premium - Num(f.at("limit_down"))) * scale - 1e-6);
            // A limit below zero is shown as zero: premium 100 with a lower limit of 200 gives 0,
            // not -100.
            out[CContract::kUpperLimit] = price(std::max(0.0, up) / scale);
            out[CContract::kLowerLimit] = price(std::max(0.0, down) / scale);
        } else {
            out[CContract::kUpperLimit] = out[CContract::kLowerLimit] = "";
        }
        return out;
    }

    std::unique_ptr<CZvMQConnection> m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
};

TEST_F(OptContractOnExchange, EveryOptionsCardShowsItsRows) {
    StartTerminalExchange();
    // A fatal failure inside the helper only returns from the helper, so the test has to check for
    // it and stop here.
    ASSERT_FALSE(HasFatalFailure());
    m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    // The futures store comes first because the options store is built over it. Each session
    // filter is set before its stream is added to the connection.
    m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_base.get()));
    m_fut->SetSessionFilter(kSessionId);
    m_base->AddDataStream(m_fut);
    m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
        new CZvOptSessContentsDataStream(m_base.get(), m_fut));
    m_opt->SetSessionFilter(kOptSessionId);
    m_base->AddDataStream(m_opt);
    // Both stores must be online before a card is built, since a card opened earlier could miss
    // rows the probe prints.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_fut->IsOnline() && m_opt->IsOnline(); }));

    std::vector<RowLine> options;
    std::map<std::string, RowLine> contracts, futures;
    for (const RowLine& r : Probe("VALMO_OPTINFO_REPL", "OptSessContents")) {
        // Table 0 holds the options and table 1 the contracts. Contracts are not filtered by
        // session; if a code occurs twice, the later row wins.
        if (r.table == 0 && r.fields.at("sess_id") == std::to_string(kOptSessionId))
            options.push_back(r);
        if (r.table == 1) contracts[r.fields.at("code_vcb")] = r;
    }
    for (const RowLine& r : Probe("VALMO_FUTINFO_REPL", "FutSessContents"))
        if (r.table == 0 && r.fields.at("sess_id") == std::to_string(kSessionId))
            futures[r.fields.at("isin_id")] = r;
    // Without rows the loop below would check nothing and the test would pass.
    ASSERT_FALSE(options.empty());

    size_t limited = 0;
    for (const RowLine& o : options) {
        const int32_t id = std::stoi(o.fields.at("isin_id"));
        SCOPED_TRACE(o.fields.at("short_isin"));
        const auto vcb = contracts.find(o.fields.at("code_vcb"));
        const auto fut = futures.find(o.fields.at("fut_isin_id"));
        // A contract or future that was not found goes in as null, for which Expected gives blank
        // texts.
        const auto expected = Expected(o, vcb != contracts.end() ? &vcb->second : nullptr,
                                       fut != futures.end() ? &fut->second : nullptr);
        CContract card(id, {m_opt.get(), m_fut.get()});
        for (const auto& [field, text] : expected)
            EXPECT_EQ(card.FieldText(field).toStdString(), text) << "field " << field;
        if (vcb != contracts.end()) {
            EXPECT_EQ(card.FeeScalped(), std::stoi(vcb->second.fields.at("exch_pay_scalped")) != 0);
        }
        // The central strike is one of the strikes of the option's series.
        EXPECT_FALSE(card.FieldText(CContract::kCentralStrike).isEmpty());
        if (std::stoi(o.fields.at("is_limited"))) ++limited;
    }
    // At least one option must be limited, or the rounding of the limits would never have been
    // compared.
    EXPECT_GT(limited, 0u);
}

}  // namespace
