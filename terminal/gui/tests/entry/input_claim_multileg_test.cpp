// The order entry's multi-leg mode offscreen over stores handed rows of a
// contract's futures and its multi-leg instruments: the template's
// geometry, the price of the book's and of the negotiated dialog, the
// choice by legs, the rate and the swap price, the sum, the price-less
// instrument, and the value sent kept to the step.
#include "input_claim_fixture.h"

namespace {

using namespace entrytest;

// The legs: futures of the contract Eu (its prices whole units).
struct Leg {
    int32_t id;
    const char* code;
    uint8_t month;
    double step_price;
};
const Leg kLegs[] = {
    {31, "Eu-3", 3, 1},   {32, "Eu-6", 6, 1}, {33, "Eu-9", 9, 1},
    {35, "Eu-12", 12, 1}, {36, "Eu-4", 4, 0},  // a leg without a step price
};
// The multi-leg instruments, in the session's order (45 before 43: the
// shortest term of 15/06/27 is not its first).
struct Multileg {
    int32_t id;
    const char* code;
    int32_t rd, rb;
    uint32_t signs;
    int32_t type;
};
constexpr uint32_t kMl = 0x100 | 0x10 | 0x20 | 0x40;
const Multileg kMultilegs[] = {
    {41, "EuR36", 31, 32, kMl, 1},          // 15/03/27, 92 days
    {42, "EuR39", 31, 33, kMl, 1},          // 15/03/27, 184
    {45, "EuR612", 32, 35, kMl, 1},         // 15/06/27, 183
    {43, "EuR69", 32, 33, kMl, 1},          // 15/06/27, 92
    {47, "EuRR", 31, 35, kMl | 0x1000, 1},  // quoted by rate, 15/03/27, 275
    {48, "EuR46", 36, 32, kMl, 1},          // 15/04/27, 61, no contract value
    {46, "EuRS", 31, 32, kMl, 2},           // price-less
};
constexpr double kOldKotir = 70000, kLastQuote = 69000;

class MultilegEntryTest : public OrderSendTest {
  protected:
    void SetUp() override {
        OrderSendTest::SetUp();
        int64_t repl = 100;
        for (const Leg& l : kLegs) {
            RowMaker<Contents> row(CreateFutSessContentsScheme);
            ++repl;
            row.Repl(repl, repl)
                .Set(Contents::isin_id, l.id)
                .Set(Contents::signs, int32_t{0x10 | 0x40})
                .Set(Contents::short_isin, l.code)
                .Set(Contents::isin, l.code)
                .Set(Contents::code_vcb, "Eu")
                .Set(Contents::min_step, 1.0)
                .Set(Contents::step_price, l.step_price)
                .Set(Contents::old_kotir, kOldKotir)
                .Set(Contents::last_cl_quote, kLastQuote)
                .Set(Contents::d_exp, ZvTIME{2027, l.month, 15, 18, 45, 0, 0, 0});
            storetest::Feed(m_sess, row);
        }
        for (const Multileg& m : kMultilegs) {
            RowMaker<Contents> row(CreateFutSessContentsScheme);
            ++repl;
            row.Repl(repl, repl)
                .Set(Contents::isin_id, m.id)
                .Set(Contents::signs, static_cast<int32_t>(m.signs))
                .Set(Contents::short_isin, m.code)
                .Set(Contents::isin, m.code)
                .Set(Contents::code_vcb, "Eu")
                .Set(Contents::isin_id_rd, m.rd)
                .Set(Contents::isin_id_rb, m.rb)
                .Set(Contents::multileg_type, m.type)
                .Set(Contents::roundto, 2)
                .Set(Contents::min_step, 0.05)
                .Set(Contents::step_price, 1.0);
            storetest::Feed(m_sess, row);
        }
        RowMaker<fi::fut_vcb> vcb(CreateFutInfoScheme);
        vcb.Repl(100, 100).Set(fi::fut_vcb::code_vcb, "Eu");
        storetest::Feed(m_info, vcb);
        OrderEntryContext context = GetOrderEntryContext();
        context.days_in_year = [] { return 365; };
        SetOrderEntryContext(context);
        g_dOrderSwapPrice = 0;
        g_dOrderRate = 0;
    }

    CInputClaimDlg* OpenOn(int32_t isin_id, int32_t negotiated = 0) {
        g_nCurrentIsinId = isin_id;
        CInputClaimDlg* d = Open(1, true, nullptr, negotiated);
        QApplication::setActiveWindow(d);
        return d;
    }
    static CQorEdit* Edit(CInputClaimDlg* d, int id) { return Child<CQorEdit>(d, id); }
    static std::string Text(CInputClaimDlg* d, int id) {
        if (auto* combo = Child<QComboBox>(d, id)) return combo->currentText().toStdString();
        return Edit(d, id)->text().toStdString();
    }
    static std::vector<std::string> Items(CInputClaimDlg* d, int id) {
        std::vector<std::string> out;
        auto* combo = Child<QComboBox>(d, id);
        for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
        return out;
    }
    // The trader types into a field: it takes the focus, then the text.
    static void Type(CInputClaimDlg* d, int id, const char* text) {
        Edit(d, id)->setFocus();
        Edit(d, id)->setText(QString::fromUtf8(text));
    }
    static void Choose(CInputClaimDlg* d, int combo_id, const char* text) {
        auto* combo = Child<QComboBox>(d, combo_id);
        const int at = combo->findText(text);
        ASSERT_GE(at, 0) << text;
        combo->setCurrentIndex(at);
        emit combo->activated(at);
    }
};

TEST_F(MultilegEntryTest, TemplateRectanglesAreItsDialogUnitsInPixels) {
    CInputClaimDlg* d = OpenOn(41);
    const QSize base = CInputClaimDlg::BaseUnits(d->font());
    const struct {
        int id, x, y, cx, cy;
    } table[] = {
        {542, 8, 4, 60, 8},     {521, 120, 51, 40, 12},  {6000, 8, 52, 60, 8},
        {531, 8, 67, 46, 0},    {6001, 57, 68, 30, 8},   {533, 88, 67, 30, 0},
        {532, 120, 67, 40, 12}, {7210, 8, 104, 135, 8},  {539, 8, 127, 54, 8},
        {544, 8, 143, 60, 8},   {501, 68, 142, 52, 12},  {502, 132, 142, 28, 12},
        {504, 68, 158, 52, 12}, {505, 132, 158, 28, 12}, {6002, 8, 175, 61, 8},
        {534, 68, 174, 80, 12}, {535, 148, 174, 11, 12}, {6003, 8, 191, 39, 8},
        {537, 46, 191, 37, 12}, {6004, 85, 191, 39, 8},  {536, 122, 191, 37, 12},
        {540, 8, 207, 61, 8},   {519, 68, 207, 92, 12},  {507, 8, 225, 72, 16},
        {2, 88, 225, 72, 16},
    };
    const auto px = [](int du, int unit, int per) { return (du * unit + per / 2) / per; };
    for (const auto& t : table) {
        SCOPED_TRACE(t.id);
        const QRect r = d->Item(t.id)->geometry();
        EXPECT_EQ(r.left(), px(t.x, base.width(), 4));
        EXPECT_EQ(r.top(), px(t.y, base.height(), 8));
        EXPECT_EQ(r.left() + r.width(), px(t.x + t.cx, base.width(), 4));
        // A combo's height is its dropped list's: the closed one is an
        // edit's.
        if (t.cy) EXPECT_EQ(r.top() + r.height(), px(t.y + t.cy, base.height(), 8));
    }
    EXPECT_EQ(d->size(), QSize(px(168, base.width(), 4), px(244, base.height(), 8)));
    // The expiry is not the multi-leg order's.
    EXPECT_TRUE(d->Item(530)->isHidden());
    EXPECT_TRUE(d->Item(440)->isHidden());
}

TEST_F(MultilegEntryTest, TheBooksPriceIsTheFirstLegsAndTheNegotiatedOneIsTyped) {
    g_dOrderPrice = 0;
    CInputClaimDlg* d = OpenOn(41);
    EXPECT_EQ(d->windowTitle().toStdString(), LoadResString(1447));
    EXPECT_EQ(Text(d, CInputClaimDlg::kPrice), "70000");
    EXPECT_FALSE(d->Item(CInputClaimDlg::kPrice)->isEnabled());
    EXPECT_FALSE(d->Item(CInputClaimDlg::kPriceSpin)->isEnabled());
    EXPECT_EQ(Items(d, CInputClaimDlg::kFirstDate),
              (std::vector<std::string>{"15/03/27", "15/04/27", "15/06/27"}));
    EXPECT_EQ(Text(d, CInputClaimDlg::kFirstDate), "15/03/27");
    EXPECT_EQ(Items(d, CInputClaimDlg::kTerm), (std::vector<std::string>{"92", "184", "275"}));
    EXPECT_EQ(Text(d, CInputClaimDlg::kTerm), "92");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSecondDate), "15/06/27");
    EXPECT_TRUE(Edit(d, CInputClaimDlg::kSecondDate)->isReadOnly());
    // Not quoted by rate: the swap price is typed, the rate derived.
    EXPECT_TRUE(d->Item(CInputClaimDlg::kSwap)->isEnabled());
    EXPECT_FALSE(d->Item(CInputClaimDlg::kRate)->isEnabled());
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(227));
    delete d;

    g_dOrderPrice = 71000;
    d = OpenOn(41, 1);
    EXPECT_EQ(Text(d, CInputClaimDlg::kPrice), "71000");
    EXPECT_TRUE(d->Item(CInputClaimDlg::kPrice)->isEnabled());
    Type(d, CInputClaimDlg::kPrice, "72000");
    EXPECT_EQ(Text(d, CInputClaimDlg::kPrice), "72000");
    // A negotiated repo instrument keeps its order types open.
    EXPECT_TRUE(d->Item(CInputClaimDlg::kOrderType)->isEnabled());
    delete d;
}

TEST_F(MultilegEntryTest, ARegularMultilegInstrumentIsPricelessAndFixesTheNegotiatedType) {
    CInputClaimDlg* d = OpenOn(46, 1);
    for (int id : {544, 501, 503, 502, 6002, 534, 535, 6003, 537}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(d->Item(id)->isHidden());
    }
    EXPECT_FALSE(d->Item(501)->isEnabled());
    EXPECT_EQ(Text(d, CInputClaimDlg::kPrice), "");
    EXPECT_FALSE(d->Item(CInputClaimDlg::kSwap)->isHidden());
    auto* type = Child<QComboBox>(d, CInputClaimDlg::kOrderType);
    EXPECT_FALSE(type->isEnabled());
    EXPECT_EQ(type->currentText().toStdString(), LoadResString(1549));
    EXPECT_EQ(d->OrderType(), 2);
    // Its candidates are of its own kind only.
    EXPECT_EQ(Items(d, CInputClaimDlg::kTerm), (std::vector<std::string>{"92"}));
}

TEST_F(MultilegEntryTest, TheChoiceByLegsSelectsTheInstrumentOrTheDatesShortestTerm) {
    CInputClaimDlg* d = OpenOn(42);
    EXPECT_EQ(Text(d, CInputClaimDlg::kTerm), "184");
    // A date without the shown term: its shortest term.
    Choose(d, CInputClaimDlg::kFirstDate, "15/06/27");
    EXPECT_EQ(d->Instrument()->isin_id, 43);
    EXPECT_EQ(Text(d, CInputClaimDlg::kInstrument), "EuR69");
    EXPECT_EQ(Items(d, CInputClaimDlg::kTerm), (std::vector<std::string>{"92", "183"}));
    EXPECT_EQ(Text(d, CInputClaimDlg::kTerm), "92");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSecondDate), "15/09/27");
    EXPECT_EQ(g_nCurrentIsinId, 43);
    // A term of the date.
    Choose(d, CInputClaimDlg::kTerm, "183");
    EXPECT_EQ(d->Instrument()->isin_id, 45);
    EXPECT_EQ(Text(d, CInputClaimDlg::kSecondDate), "15/12/27");
    // Back to the first date with the term 183 shown: its shortest, 92.
    Choose(d, CInputClaimDlg::kFirstDate, "15/03/27");
    EXPECT_EQ(d->Instrument()->isin_id, 41);
    EXPECT_FALSE(d->SelectInstrumentById(31));  // a plain future: not listed
    EXPECT_EQ(d->Instrument()->isin_id, 41);
}

TEST_F(MultilegEntryTest, TheRateAndTheSwapPriceFollowEachOther) {
    // 365 * 100 * 120.5 / (92 * 70000) = 0.682958...
    CInputClaimDlg* d = OpenOn(41);
    Type(d, CInputClaimDlg::kSwap, "120.5");
    EXPECT_EQ(Text(d, CInputClaimDlg::kRate), "0.68296");
    Type(d, CInputClaimDlg::kSwap, "12x0");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSwap), "120");
    EXPECT_EQ(Text(d, CInputClaimDlg::kRate), "0.68012");
    delete d;
    // Quoted by rate: 275 * 70000 * 7.5 / (365 * 100) = 3955.479452...
    d = OpenOn(47);
    EXPECT_TRUE(d->Item(CInputClaimDlg::kRate)->isEnabled());
    EXPECT_FALSE(d->Item(CInputClaimDlg::kSwap)->isEnabled());
    Type(d, CInputClaimDlg::kRate, "7.5");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSwap), "3955.47945");
    Type(d, CInputClaimDlg::kRate, "-1");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSwap), "-527.39726");
    delete d;
    // Without a price there is no rate of a swap price: the rate stays.
    g_dOrderPrice = 0;
    d = OpenOn(41, 1);
    Type(d, CInputClaimDlg::kPrice, "");
    Type(d, CInputClaimDlg::kRate, "");
    Type(d, CInputClaimDlg::kSwap, "100");
    EXPECT_EQ(Text(d, CInputClaimDlg::kRate), "");
}

TEST_F(MultilegEntryTest, TheSumFollowsTheQuantityAndBuysWholeContracts) {
    CInputClaimDlg* d = OpenOn(41);
    Type(d, CInputClaimDlg::kAmount, "3");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSum), "210000");
    // The spin moves the sum by the price shown, not the contract value.
    auto* spin = Child<QorControls::CQorSpinButtonCtrl>(d, CInputClaimDlg::kSumSpin);
    QorControls::SpinDelta up{spin->GetPos(), 1, false};
    emit spin->DeltaPos(&up);
    EXPECT_TRUE(up.refused);
    EXPECT_EQ(Text(d, CInputClaimDlg::kSum), "280000");
    QorControls::SpinDelta down{spin->GetPos(), -1, false};
    emit spin->DeltaPos(&down);
    emit spin->DeltaPos(&down);
    EXPECT_EQ(Text(d, CInputClaimDlg::kSum), "140000");
    // A sum typed buys whole contracts; leaving it writes the sum of them.
    Type(d, CInputClaimDlg::kSum, "15a0000");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSum), "150000");
    EXPECT_EQ(Text(d, CInputClaimDlg::kAmount), "2");
    Edit(d, CInputClaimDlg::kComment)->setFocus();
    EXPECT_EQ(d->LastFocusedField(), CInputClaimDlg::kAmount);
    EXPECT_EQ(Text(d, CInputClaimDlg::kSum), "140000");
    delete d;
    // A first leg without a step price: the contract value is 0 and the
    // sum leaves the quantity as it is.
    d = OpenOn(48);
    Type(d, CInputClaimDlg::kAmount, "4");
    EXPECT_EQ(Text(d, CInputClaimDlg::kSum), "0");
    Type(d, CInputClaimDlg::kSum, "500000");
    EXPECT_EQ(Text(d, CInputClaimDlg::kAmount), "4");
}

TEST_F(MultilegEntryTest, ASwapPriceOffTheStepIsProposedRounded) {
    // Yes: sent with the rounded text; No: the rounded text in the field,
    // nothing sent; Cancel: nothing changes, the field has the focus.
    struct Case {
        int answer;
        size_t sends;
        const char* field;
    };
    const Case cases[] = {{IDYES, 1, nullptr}, {IDNO, 0, "120.55"}, {IDCANCEL, 0, "120.53"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        sent.clear();
        boxes.clear();
        answers = {c.answer};
        QPointer<CInputClaimDlg> d = OpenOn(41);
        Type(d, CInputClaimDlg::kAmount, "2");
        Type(d, CInputClaimDlg::kSwap, "120.53");
        Press(d);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FormatResString(3631, std::string("120.53"), std::string("120.55"),
                                                 std::string("120.55")));
        EXPECT_EQ(boxes[0].type & MB_DEFMASK, MB_DEFBUTTON3);
        ASSERT_EQ(sent.size(), c.sends);
        if (c.sends) {
            const LastOrderParams& o = sent[0];
            EXPECT_EQ(o.multileg, 1);
            EXPECT_EQ(o.multileg_isin_id, 41);
            EXPECT_EQ(o.multileg_kind, 1);
            EXPECT_STREQ(o.rate, "120.55");
            EXPECT_STREQ(o.price, "70000");
            EXPECT_EQ(o.amount, 2);
            EXPECT_FALSE(d);
        } else {
            ASSERT_TRUE(d);
            EXPECT_EQ(Text(d, CInputClaimDlg::kSwap), c.field);
            EXPECT_TRUE(HasFocus(d, CInputClaimDlg::kSwap));
            EXPECT_TRUE(EnterEnabled(d));
            delete d.data();
        }
    }
    // On the step: sent as typed, no question.
    sent.clear();
    boxes.clear();
    CInputClaimDlg* d = OpenOn(41);
    Type(d, CInputClaimDlg::kAmount, "1");
    Type(d, CInputClaimDlg::kSwap, "120.5");
    Press(d);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].rate, "120.50");
}

}  // namespace
