// The central-strike recalculation dialog offscreen over a market-maker
// document and a reference-data store fed rows without a connection, with a
// stand-in sender: the rows and their cells, the sends of the selected rows
// in row order with the user's firm, the replies' boxes and protocol lines,
// a failed send that does not stop the next, and the box without any rule.
#include "gui/recalc_cs_dlg.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/marketmaker/mm_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "ext/errors.h"
#include "ext/schemes/mm.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"

namespace {

namespace mmt = ext::schemes::mm;
namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;

// Keeps the boxes the protocol would show.
class BoxRecorder : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        boxes.push_back(text);
        return IDOK;
    }
    std::vector<std::string> boxes;
};

class RecalcCSTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_stream = ext::ref_ptr<CZvMMDataStream>(new CZvMMDataStream(nullptr, nullptr));
        m_stream->Create();
        m_doc = std::make_unique<CMarketMakerDoc>(CMarketMakerDocSettings{});
        m_doc->UseStream(m_stream);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(nullptr));
        m_info->Create();
        SetProtocolBoxUi(&m_ui);
        SetProtocolFile(m_dir.Path("Protocol.log"));
        m_sources.document = m_doc.get();
        m_sources.fut_info = m_info.get();
        m_sources.firm = [] { return std::string("FZ00"); };
        m_sources.send = [this](const std::string& firm, int32_t isin_id, int32_t& code,
                                std::string& text) {
            m_sent.push_back(firm + " " + std::to_string(isin_id));
            if (isin_id == m_timeout_id) throw ext::ZvTransactionError(ext::kTxTimeout, "timeout");
            code = isin_id == m_refused_id ? 7 : 0;
            text = isin_id == m_refused_id ? m_refusal : "";
        };
    }
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        SetProtocolFile(m_old_protocol);
        m_doc.reset();
        m_stream.reset();
        m_info.reset();
        ExtTest::TearDown();
    }
    void Rule(int64_t id, const std::string& firm, int32_t isin_id) {
        RowMaker<mmt::cs_mm_rule> row(CreateMMScheme);
        row.Repl(id, id)
            .Set(mmt::cs_mm_rule::client_code, firm)
            .Set(mmt::cs_mm_rule::isin_id, isin_id);
        m_stream->OnData(row.Record(), mmt::cs_mm_rule::kIndex);
    }
    void Instrument(int64_t id, int32_t isin_id, const std::string& isin, int y, int m, int d) {
        ZvTIME date{};
        date.year = static_cast<uint16_t>(y);
        date.month = static_cast<uint8_t>(m);
        date.day = static_cast<uint8_t>(d);
        RowMaker<fi::fut_instruments> row(CreateFutInfoScheme);
        row.Repl(id, id)
            .Set(fi::fut_instruments::isin_id, isin_id)
            .Set(fi::fut_instruments::isin, isin)
            .Set(fi::fut_instruments::d_exp, date);
        m_info->OnData(row.Record(), fi::fut_instruments::kIndex);
    }
    void SelectAll(CRecalcCS& dialog) {
        dialog.List()->selectAll();
        ASSERT_EQ(dialog.List()->selectionModel()->selectedRows().size(), dialog.ItemCount());
    }

    std::string Protocol() const { return zvtest::ReadFile(m_dir.Path("Protocol.log")); }

    std::string m_old_protocol = g_strProtocolFile;
    ext::ref_ptr<CZvMMDataStream> m_stream;
    std::unique_ptr<CMarketMakerDoc> m_doc;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    BoxRecorder m_ui;
    RecalcCSSources m_sources;
    std::vector<std::string> m_sent;
    int32_t m_timeout_id = -1;
    int32_t m_refused_id = -1;
    std::string m_refusal;
};

TEST_F(RecalcCSTest, ListsTheRulesAndSendsTheSelectedRowsInOrder) {
    Instrument(1, 101, "Si-6.27", 2027, 6, 17);
    Instrument(2, 102, "RTS-9.27", 2027, 9, 5);
    Rule(1, "MM01", 101);
    Rule(2, "MM02", 102);
    Rule(3, "MM03", 103);  // no instrument row
    CRecalcCS dialog(m_sources);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.RefreshTimer()->isActive());
    ASSERT_EQ(dialog.List()->GetItemCount(), 3);
    std::vector<std::string> cells;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) cells.push_back(dialog.CellText(row, column));
    EXPECT_EQ(cells, (std::vector<std::string>{"MM01", "Si-6.27", "17/06/2027", "MM02", "RTS-9.27",
                                               "05/09/2027", "MM03", "", ""}));
    EXPECT_EQ(dialog.CellText(3, 0), "");  // past the end

    // Every row, the user's firm (not the row's), in row order; a time-out on
    // the first shows 6231 and the rest are still sent; a refusal with a text
    // shows the text.
    m_timeout_id = 101;
    m_refused_id = 102;
    m_refusal = "Обязательство не найдено";
    SelectAll(dialog);
    dialog.OnRecalc();
    EXPECT_EQ(m_sent, (std::vector<std::string>{"FZ00 101", "FZ00 102", "FZ00 103"}));
    EXPECT_EQ(m_ui.boxes, (std::vector<std::string>{LoadResString(6231), m_refusal}));

    // A refusal without a text goes to the protocol only.
    m_sent.clear();
    m_ui.boxes.clear();
    m_timeout_id = -1;
    m_refusal.clear();
    dialog.OnRecalc();
    EXPECT_EQ(m_sent.size(), 3u);
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_NE(Protocol().find("OptRecalcCS no error message error_code = 7"), std::string::npos)
        << Protocol();
}

// Run by DoModal, or by exec on the dialog held as a QDialog as the
// application's command runs it (a dialog left open is closed at a
// deadline, so the case fails instead of hanging).
TEST_F(RecalcCSTest, NoRuleShowsTheMessageAndEndsTheDialog) {
    for (const bool as_qdialog : {false, true}) {
        SCOPED_TRACE(as_qdialog ? "exec" : "DoModal");
        m_ui.boxes.clear();
        CRecalcCS dialog(m_sources);
        QTimer::singleShot(zvtest::kWaitScaled, &dialog, [&dialog] { dialog.done(99); });
        QDialog& held = dialog;
        EXPECT_EQ(as_qdialog ? held.exec() : dialog.DoModal(), QDialog::Rejected);
        ASSERT_EQ(m_ui.boxes.size(), 1u);
        EXPECT_EQ(m_ui.boxes[0], LoadResString(7777));
        EXPECT_TRUE(m_sent.empty());
    }
}

TEST_F(RecalcCSTest, AnUnexpectedErrorIsWrittenAndTheDialogStays) {
    Rule(1, "MM01", 101);
    m_sources.send = [](const std::string&, int32_t, int32_t&, std::string&) {
        throw std::runtime_error("broken");
    };
    CRecalcCS dialog(m_sources);
    ASSERT_TRUE(dialog.OnInitDialog());
    SelectAll(dialog);
    dialog.OnRecalc();
    EXPECT_NE(Protocol().find("CRecalcCS::OnRecalc(). Exception"), std::string::npos) << Protocol();
}

TEST_F(RecalcCSTest, TheTimerRefreshesAndAVanishedRowEndsTheCommand) {
    Rule(1, "MM01", 101);
    Rule(2, "MM02", 102);
    m_sources.refresh_ms = 20;
    CRecalcCS dialog(m_sources);
    ASSERT_TRUE(dialog.OnInitDialog());
    Rule(3, "MM03", 103);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.List()->GetItemCount() == 3; }, 10000));

    // Two of the three rules go between the selection and the command: the
    // first row (now the remaining rule) is sent, the rest are beyond the
    // records and end the command.
    SelectAll(dialog);
    m_stream->ClearDeleted(mmt::cs_mm_rule::kIndex, 3);
    dialog.OnRecalc();
    EXPECT_EQ(m_sent, (std::vector<std::string>{"FZ00 103"}));
}

}  // namespace
