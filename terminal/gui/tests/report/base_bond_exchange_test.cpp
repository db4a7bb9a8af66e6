// The base-bond yield over the stores fed through the router by the stand-in
// exchange, whose market file gives the OIL far future a bond of bond_type
// 0x02 with two coupons and an accrued-interest row: the value the terminal
// shows for that contract at a price meets the independent python3 check of
// the rows the replication probe prints, and the main window's close, even
// when cancelled, writes the contract's "BaseBond" key, which crudini reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/base_bond_table.h"
#include "base/format_helpers.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/mq_connection.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "plat/process.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/gui.h"

namespace {

// Answers every box with IDCANCEL.
class CancelBoxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string&, uint32_t) override {
        ++shown;
        return IDCANCEL;
    }
    int shown = 0;
};

class BaseBondOnTheExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
    }
    void TearDown() override {
        SetBaseBondTable(nullptr);
        m_table.reset();
        if (m_info) m_info->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_info = {};
        m_sess = {};
        TerminalOnExchange::TearDown();
    }

    // A copy of the exchange's data whose market adds bond 7 (bond_type
    // 0x02, two coupons, an accrued-interest row after the expiration) on
    // the OIL far future.
    std::string DataWithBond() {
        namespace fs = std::filesystem;
        const fs::path from = zvtest::ExchangeProcess().DataDir();
        const fs::path to = folder.Path("exchange-data");
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), to / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        std::string market = zvtest::ReadFile((to / "market.ini").string());
        const size_t at = market.find("bond=1\n");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) market.insert(at + 7, "bond=7\n");
        market +=
            "\n[bond:7]\nsmall_name=OFZ29\nshort_isin=SU29007RMFS0\nname=Federal loan bond "
            "29007\nredempt_months=30\nnominal=10\nbond_type=0x02\nyear_base=365\n"
            "future=OIL,far,1.2500\nnkd=7,0.35,1\nnkd=19,0.35,1\nnkd=6,0.1234567,0\n"
            "nominal_from=0,10\n";
        zvtest::WriteFile((to / "market.ini").string(), market);
        return to.string();
    }

    // The rows of the scheme as the probe prints them, into `file`.
    void Probe(const std::string& scheme, const std::string& file) {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_FUTINFO_REPL", "0x100",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme, "20"},
            &output, 60000);
        ASSERT_EQ(rc, 0) << output;
        zvtest::WriteFile(file, output);
    }

    std::unique_ptr<CZvMQConnection> m_conn;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CBaseBondTable> m_table;
};

TEST_F(BaseBondOnTheExchange, TheBondFuturesValueIsItsBondsYieldAndTheCloseWritesTheKey) {
    StartTerminalExchange({}, DataWithBond());
    ASSERT_FALSE(HasFatalFailure());
    // The OIL far future (the asset's second) and the IDX near one, which
    // the demo's bond of bond_type 1 is bound to.
    int32_t isin_id = 0, idx_near = 0, oil = 0;
    for (const auto& i : apptest::ListedInstruments(m_exchange->Output(), "7001")) {
        if (i.contract == "IDX" && idx_near == 0) idx_near = i.id;
        if (i.contract == "OIL" && ++oil == 2) isin_id = i.id;
    }
    ASSERT_NE(isin_id, 0) << m_exchange->Output();
    ASSERT_NE(idx_near, 0) << m_exchange->Output();

    m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "bonds");
    m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
    m_conn->AddDataStream(m_info);
    m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_conn.get()));
    m_sess->SetSessionFilter(kSessionId);
    m_conn->AddDataStream(m_sess);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        return m_info->IsOnline() && m_sess->IsOnline() && m_sess->GetInstrument(isin_id);
    }));
    m_table = std::make_unique<CBaseBondTable>();
    m_table->Attach(m_info.get(), m_sess.get());
    m_table->LoadFromIni(*m_info, folder.Path("ini/Zezize.ini"));
    SetBaseBondTable(m_table.get());

    // The demo's bond (bond_type 1) leaves its future without a base bond;
    // the OIL far future has bond 7.
    int32_t bond_id = 0;
    ASSERT_TRUE(m_table->GetBond(isin_id, bond_id));
    EXPECT_EQ(bond_id, 7);
    EXPECT_TRUE(IsBaseBondContract(isin_id));
    EXPECT_FALSE(IsBaseBondContract(idx_near));

    const double price = 80.0;
    const double shown = CalcContractValue(m_sess->GetInstrument(isin_id), price);
    EXPECT_GT(shown, 0.1);  // a yield in percent, not a price
    EXPECT_LT(shown, 10.0);
    const std::string contents = folder.Path("contents.txt");
    const std::string reference = folder.Path("reference.txt");
    Probe("FutSessContents", contents);
    Probe("FutInfo", reference);
    ASSERT_FALSE(HasFatalFailure());
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", shown);
    std::string output;
    EXPECT_EQ(zvtest::RunProgram(
                  {ZV_PYTHON3, ZV_BASE_BOND_ROWS_PY, ZV_BOND_YIELD_CHECK_PY, contents, reference,
                   std::to_string(kSessionId), std::to_string(isin_id), "80", text},
                  &output, 60000),
              0)
        << output;
    EXPECT_NE(output.find("bond_id=7"), std::string::npos) << output;
    // The check tells a yield a hundredth of a point off.
    std::snprintf(text, sizeof text, "%.17g", shown + 0.01);
    EXPECT_EQ(zvtest::RunProgram(
                  {ZV_PYTHON3, ZV_BASE_BOND_ROWS_PY, ZV_BOND_YIELD_CHECK_PY, contents, reference,
                   std::to_string(kSessionId), std::to_string(isin_id), "80", text},
                  &output, 60000),
              1)
        << output;

    // The main window's close, cancelled at the question, has written the key.
    CancelBoxes boxes;
    SetProtocolBoxUi(&boxes);
    const std::string ini = folder.Path("ini/Zezize.ini");
    const std::string layout = folder.Path("ini/Zezize.ap");
    CTradeAppSettings frame_settings;
    frame_settings.OptionQuitConfirmation = 1;
    CMainFrameContext ctx;
    ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", ini.c_str(), layout.c_str(), "Zezize.chm"};
    ctx.settings = &frame_settings;
    ctx.save_base_bonds = [&] { m_table->SaveToIni(ini); };
    {
        CMainFrame frame(ctx);
        ASSERT_TRUE(frame.LoadFrame(CMainFrame::IDR_MAINFRAME));
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&frame));
        EXPECT_FALSE(frame.close());
        EXPECT_TRUE(frame.isVisible());
        EXPECT_EQ(boxes.shown, 1);
    }
    SetProtocolBoxUi(nullptr);
    output.clear();
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", ini, "Zezize",
                                  "BaseBond" + std::to_string(isin_id)},
                                 &output, 60000),
              0)
        << output;
    EXPECT_EQ(output, "7\n");
    // Read back, the choice is the same.
    CBaseBondTable again;
    again.LoadFromIni(*m_info, ini);
    ASSERT_TRUE(again.GetBond(isin_id, bond_id));
    EXPECT_EQ(bond_id, 7);
}

}  // namespace
