// The contract specification of the main frame's command 305 over the
// stores fed through the router by the stand-in exchange: every field of
// an IDX future and of the calendar spread equals what an independent
// python3 script works out from the rows the replication probe prints, and
// the future the exchange binds to its one bond lists that bond without a
// conversion factor (the bond is not deliverable).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app_commands.h"
#include "base/base_bond_table.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "contractspec/contract_dlg.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "exchange_fixture.h"
#include "ext/mq_connection.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "plat/process.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

using apptest::ListedInstrument;

// What the open dialog shows: each edit's text, "593" the check box,
// "label<id>" 1 or 0 for an enabled label, "text<id>" a label's text, and
// the bond combo's entries.
struct Shown {
    std::map<std::string, std::string> fields;
    std::vector<std::string> bonds;
};

// Two independent paths meet in this fixture. SetUp fills the stores from the exchange over the
// router and also has the probe write the same rows to two text files. Expected hands those files
// to the script, RunCommand reads the dialog built on the stores, and ExpectAsWorkedOut compares
// the two, so neither side's result feeds the other.
class ContractOnTheExchange : public apptest::ExchangeTest {
  protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        StartExchangeWith({"--list"});
        // A fatal failure inside StartExchangeWith only leaves that helper, so SetUp has to stop
        // here itself before it uses m_exchange.
        if (HasFatalFailure()) return;
        m_listed = apptest::ListedInstruments(m_exchange->Output(), "7001");
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "contracts");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
        m_conn->AddDataStream(m_info);
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        // The same session, 7001, is used for the listing above and for the script in Expected;
        // all three must change together or the two sides describe different sessions.
        m_sess->SetSessionFilter(7001);
        m_conn->AddDataStream(m_sess);
        // The bond table below and the dialogs later read these stores, so nothing goes on until
        // both streams are online.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline() && m_sess->IsOnline(); }));
        m_bonds.LoadFromIni(*m_info, std::string());

        m_contents = m_dir.Path("contents.txt");
        m_reference = m_dir.Path("reference.txt");
        Probe("FutSessContents", m_contents);
        Probe("FutInfo", m_reference);

        g_pMainFrame = new CMainFrame();
        // The sources are raw pointers into this fixture, so TearDown has to empty them before the
        // streams are released.
        SetContractSources({m_info.get(), m_sess.get(), &m_bonds, [] {}});
        // The factory reads g_nCurrentIsinId when the command runs, not when it is registered,
        // which is why RunCommand sets the instrument first.
        RegisterFrameWindow(frame_cmd::kContract,
                            [](QWidget* parent) { return new CContract(g_nCurrentIsinId, parent); });
    }
    // Runs even when SetUp stopped early, hence the null checks on the streams. The windows and
    // sources go first because they refer to the frame and the stores; the fixture's own stream
    // references are dropped only after the connection is gone.
    void TearDown() override {
        ClearFrameWindows();
        SetContractSources({});
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        g_nCurrentIsinId = 0;
        if (m_info) m_info->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_info = {};
        m_sess = {};
        ExchangeTest::TearDown();
    }

    // The rows of the reference-data stream in the scheme, as the probe
    // prints them, into `file`.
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

    // The fields the script works out for the instrument.
    std::map<std::string, std::string> Expected(int32_t isin_id) {
        std::string output;
        const int rc = zvtest::RunProgram({ZV_PYTHON3, ZV_CONTRACT_FIELDS_PY, m_contents,
                                           m_reference, "7001", std::to_string(isin_id)},
                                          &output, 60000);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. If the script
        // fails, the size check in ExpectAsWorkedOut stops the comparison.
        EXPECT_EQ(rc, 0) << output;
        std::map<std::string, std::string> out;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            // Splits at the first '=', so a line "600=a=b" gives key "600" and value "a=b"; lines
            // without '=' are skipped.
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string value = line.substr(eq + 1);
            // A value such as "#1363" stands for the text of resource string 1363, so the script
            // needs no copy of the Russian texts.
            if (!value.empty() && value[0] == '#') value = LoadResString(std::stoul(value.substr(1)));
            out[line.substr(0, eq)] = value;
        }
        return out;
    }

    // Command 305 with the instrument current: what its dialog shows.
    Shown RunCommand(int32_t isin_id) {
        g_nCurrentIsinId = isin_id;
        Shown shown;
        bool seen = false;
        // The command does not return while its modal dialog is open, so the reading is queued
        // beforehand and runs inside the dialog's event loop. The captured locals outlive it
        // because this function is still waiting in OnFrameCommand.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CContract*>(QApplication::activeModalWidget());
            // Without an open CContract nothing is read and seen stays false, which the check
            // after the command reports.
            if (!d) return;
            seen = true;
            for (auto* e : d->findChildren<QorControls::CQorEdit*>())
                shown.fields[e->objectName().toStdString()] = e->text().toStdString();
            for (auto* l : d->findChildren<QLabel*>()) {
                const std::string id = l->objectName().toStdString();
                shown.fields["label" + id] = l->isEnabled() ? "1" : "0";
                shown.fields["text" + id] = l->text().toStdString();
            }
            shown.fields["593"] = std::to_string(
                d->findChild<QorControls::CQorButton*>(QStringLiteral("593"))->GetCheck());
            auto* bond = d->findChild<QorControls::CQorComboBox*>(QStringLiteral("1343"));
            for (int i = 0; i < bond->count(); ++i) shown.bonds.push_back(bond->itemText(i).toStdString());
            // Closing the dialog lets OnFrameCommand return; everything shown has been copied as
            // plain strings by then.
            d->reject();
        });
        g_pMainFrame->OnFrameCommand(frame_cmd::kContract);
        EXPECT_TRUE(seen) << "no contract specification opened";
        return shown;
    }

    void ExpectAsWorkedOut(int32_t isin_id) {
        const std::map<std::string, std::string> expected = Expected(isin_id);
        // Guards against a script that printed little or nothing: with an empty map the loop below
        // would pass without comparing a field.
        ASSERT_GT(expected.size(), 20u);
        const Shown shown = RunCommand(isin_id);
        // Only the script's keys are compared; further fields of the dialog are ignored.
        for (const auto& [key, value] : expected) {
            // The tick label's expected value is its text.
            const std::string got_key = key == "label1336" ? "text1336" : key;
            const auto it = shown.fields.find(got_key);
            ASSERT_NE(it, shown.fields.end()) << key;
            EXPECT_EQ(it->second, value) << "instrument " << isin_id << " field " << key;
        }
    }

    // Returns the first match in listing order, or null. The pointer stays valid because m_listed
    // is not changed after SetUp. The match is a plain function pointer, so the lambdas passed in
    // cannot capture.
    const ListedInstrument* Find(bool (*match)(const ListedInstrument&)) {
        for (const ListedInstrument& l : m_listed)
            if (match(l)) return &l;
        return nullptr;
    }

    zvtest::ScratchDir m_dir{"zvtest-contract-exchange"};
    std::string m_contents, m_reference;
    std::vector<ListedInstrument> m_listed;
    std::unique_ptr<CZvMQConnection> m_conn;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CBaseBondTable m_bonds;
};

TEST_F(ContractOnTheExchange, EveryFieldAsWorkedOutFromTheRows) {
    // Bit 0x100 of signs tells the two kinds apart: signs 0x103 would count as a spread, 0x003 as
    // a future.
    const ListedInstrument* future = Find(
        [](const ListedInstrument& l) { return l.contract == "IDX" && (l.signs & 0x100) == 0; });
    ASSERT_TRUE(future) << "no IDX future listed";
    ExpectAsWorkedOut(future->id);

    const ListedInstrument* spread =
        Find([](const ListedInstrument& l) { return (l.signs & 0x100) != 0; });
    ASSERT_TRUE(spread) << "no calendar spread listed";
    ExpectAsWorkedOut(spread->id);
    // These checks are fixed values and do not depend on the script: for a spread 601 and 604 are
    // empty with labels 1332 and 1335 disabled, while 618 and 619 are filled.
    const Shown shown = RunCommand(spread->id);
    EXPECT_EQ(shown.fields.at("601"), "");
    EXPECT_EQ(shown.fields.at("604"), "");
    EXPECT_EQ(shown.fields.at("label1332"), "0");
    EXPECT_EQ(shown.fields.at("label1335"), "0");
    EXPECT_NE(shown.fields.at("618"), "");
    EXPECT_NE(shown.fields.at("619"), "");
}

TEST_F(ContractOnTheExchange, TheBondOfTheFirstFutureHasNoFactor) {
    // The one fut_bond_isin row names the contract.
    int32_t isin_id = 0;
    for (const auto& row : exchsimtest::ParseRows(zvtest::ReadFile(m_reference)))
        if (row.table == 9) isin_id = std::stoi(row.fields.at("isin_id"));
    // Zero means that no row of table 9 was found in the probe's output.
    ASSERT_NE(isin_id, 0);
    const Shown shown = RunCommand(isin_id);
    ASSERT_EQ(shown.bonds.size(), 1u);
    // rfind with start position 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(shown.bonds[0].rfind("OFZ26 ", 0), 0u) << shown.bonds[0];
    EXPECT_NE(shown.bonds[0].find("Federal loan bond 26000"), std::string::npos);
    // The missing factor shows as an empty edit with its label disabled, while label 1342 stays
    // enabled.
    EXPECT_EQ(shown.fields.at("612"), "");
    EXPECT_EQ(shown.fields.at("label613"), "0");
    EXPECT_EQ(shown.fields.at("label1342"), "1");
}

}  // namespace
