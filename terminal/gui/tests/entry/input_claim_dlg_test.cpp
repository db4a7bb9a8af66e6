// The order entry dialog offscreen over stores of known rows (made without
// a connection): the open-dialog counters, the cascade, captions, the Enter
// key, the busy state, the expiry range, two dialogs' own values, the
// template's geometry, the instruments, limits, clients and firms it lists,
// and the ways it closes at once.
#include "input_claim_fixture.h"

namespace {

using namespace entrytest;

// Each dialog has to leave the counter of its present direction, not the one it was opened with.
// Buy/sell runs 2/1, then 1/2 after `a` toggles, 2/1 after `c` toggles, 1/1 after `b` closes, 1/0
// after `a` is deleted and 0/0 at the end.
TEST_F(InputClaimDlgTest, CountersFollowOpeningTogglingAndClosingInAnyOrder) {
    CInputClaimDlg* a = Open(1);
    CInputClaimDlg* b = Open(1);
    CInputClaimDlg* c = Open(2);
    EXPECT_EQ(g_nBuyOrderDialogs, 2);
    EXPECT_EQ(g_nSellOrderDialogs, 1);
    a->OnToggleDirection();  // buy to sell
    EXPECT_EQ(g_nBuyOrderDialogs, 1);
    EXPECT_EQ(g_nSellOrderDialogs, 2);
    EXPECT_EQ(a->windowTitle().toStdString(), "Продажа. Ввод заявки");
    c->OnToggleDirection();  // sell to buy
    EXPECT_EQ(c->windowTitle().toStdString(), LoadResString(1440));
    EXPECT_EQ(g_nBuyOrderDialogs, 2);
    b->close();  // Cancel, Escape and the close box
    // Lets the closing run to its end before the counters are read. Deleting a dialog outright, as
    // below, counts at once.
    Pump();
    EXPECT_EQ(g_nBuyOrderDialogs, 1);
    delete a;  // opened as buy, toggled to sell
    EXPECT_EQ(g_nSellOrderDialogs, 0);
    Key(c, Qt::Key_Escape);
    Pump();
    EXPECT_EQ(g_nBuyOrderDialogs, 0);
    EXPECT_EQ(g_nSellOrderDialogs, 0);
    EXPECT_EQ(CInputClaimDlg::OpenCount(), 0);
}

TEST_F(InputClaimDlgTest, SeventeenBuyDialogsCascadeAndWrapAfterFifteen) {
    std::vector<QPoint> at;
    for (int i = 0; i < 17; ++i) at.push_back(Open(1)->pos());
    // Placed at the bottom right, so each moves up and left.
    for (int i = 0; i < 17; ++i) {
        // Each dialog is shifted 22 pixels on both axes: number 14 by 308, number 15 by 0 again,
        // number 16 by 22.
        const int n = (i % 15) * 22;
        EXPECT_EQ(at[i], at[0] - QPoint(n, n)) << i;
    }
    EXPECT_EQ(at[15], at[0]);
    EXPECT_EQ(at[16], at[1]);
}

TEST_F(InputClaimDlgTest, CaptionsByDirectionAndMode) {
    g_nCurrentIsinId = 13;
    CInputClaimDlg* d = Open(1, true);
    EXPECT_EQ(d->windowTitle().toStdString(), LoadResString(1447));
    EXPECT_EQ(Child<CQorComboBox>(d, CInputClaimDlg::kInstrument)->currentText(), "SiSP");
    d->OnToggleDirection();
    EXPECT_EQ(d->windowTitle().toStdString(), LoadResString(1441));
    // Only the button of the present direction is visible. A toggle swaps the two along with the
    // caption.
    EXPECT_TRUE(d->Item(CInputClaimDlg::kSell)->isVisible());
    EXPECT_FALSE(d->Item(CInputClaimDlg::kBuy)->isVisible());
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(227));
    auto* sell = Child<QorControls::CQorSellBuyButton>(d, CInputClaimDlg::kSell);
    EXPECT_EQ(sell->GetColor(), 0x0000FFu);
    EXPECT_EQ(sell->GetCaption().toStdString(), LoadResString(2470));
}

TEST_F(InputClaimDlgTest, EnterInAFieldIsRefusedUnlessItPressesTheDefaultButton) {
    CInputClaimDlg* d = Open(1);
    QWidget* price = d->Item(CInputClaimDlg::kPrice);
    price->setFocus();
    Key(price, Qt::Key_Return);
    EXPECT_EQ(d->SendCount(), 0);
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(1052));
    Child<QPushButton>(d, CInputClaimDlg::kEnterButton)->click();
    EXPECT_EQ(d->SendCount(), 1);
    // Set while the dialog is already open, so the option has to be looked up at each key press
    // and not copied at opening. The click above needs no option.
    m_settings.OptionDefPushBattonEnter = 1;
    Key(price, Qt::Key_Return);
    EXPECT_EQ(d->SendCount(), 2);
}

TEST_F(InputClaimDlgTest, SpaceTogglesAndArrowsMoveTheFocusOnlyByTheirOptions) {
    CInputClaimDlg* d = Open(1);
    // Focus is only reported for the active window, which offscreen has to be set by hand.
    QApplication::setActiveWindow(d);
    QWidget* price = d->Item(CInputClaimDlg::kPrice);
    QWidget* amount = d->Item(CInputClaimDlg::kAmount);
    amount->setFocus();
    Key(amount, Qt::Key_Space);
    EXPECT_EQ(d->Direction(), 1);
    Key(amount, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), amount);
    // Until here both keys left things as they were: direction 1 is buy, 2 is sell. The same
    // dialog must obey the options from now on.
    m_settings.OptionSpaceBarSellBuy = 1;
    m_settings.OptionUpDownTab = 1;
    Key(amount, Qt::Key_Space);
    EXPECT_EQ(d->Direction(), 2);
    EXPECT_EQ(g_nSellOrderDialogs, 1);
    amount->setFocus();
    Key(amount, Qt::Key_Up);
    EXPECT_NE(QApplication::focusWidget(), amount);
    // The focus has moved on, yet the quantity is still the last field: the widget that Up landed
    // on is not recorded, while the price below is.
    EXPECT_EQ(d->LastFocusedField(), CInputClaimDlg::kAmount);
    price->setFocus();
    EXPECT_EQ(d->LastFocusedField(), CInputClaimDlg::kPrice);
}

TEST_F(InputClaimDlgTest, WhileBusyNoClickOrKeyReachesAControl) {
    CInputClaimDlg* d = Open(1);
    auto* check = Child<QCheckBox>(d, CInputClaimDlg::kCheckLimit);
    auto* price = Child<CQorEdit>(d, CInputClaimDlg::kPrice);
    const bool checked = check->isChecked();
    const QString text = price->text();
    d->SetBusy(true);
    Click(check);
    Click(Child<QPushButton>(d, CInputClaimDlg::kEnterButton));
    Key(price, Qt::Key_5);
    Key(price, Qt::Key_Return);
    // This message goes straight to the dialog with the button's id and passes no widget, so
    // blocking mouse and key events alone would not stop it.
    QorControls::SendMessage(d, 0x0111, CInputClaimDlg::kEnterButton, 0);
    EXPECT_EQ(check->isChecked(), checked);
    EXPECT_EQ(price->text(), text);
    EXPECT_EQ(d->SendCount(), 0);
    d->SetBusy(false);
    // The same click that was swallowed above works again, which shows that the busy state was
    // what held it back.
    Click(check);
    EXPECT_NE(check->isChecked(), checked);
}

TEST_F(InputClaimDlgTest, ExpiryRangeFromTodayToAYearLater) {
    // A leap day: 29 February does not exist a year later, so the upper end falls back to 28
    // February 2029.
    m_today = {2028, 2, 29};
    CInputClaimDlg* d = Open(1);
    auto* date = Child<QDateEdit>(d, CInputClaimDlg::kExpiry);
    EXPECT_EQ(date->minimumDate(), QDate(2028, 2, 29));
    EXPECT_EQ(date->maximumDate(), QDate(2029, 2, 28));
    EXPECT_EQ(date->date(), QDate(2028, 2, 29));
    EXPECT_FALSE(date->isEnabled());
    // A stored expiry is shown, and checked in.
    g_strOrderExpiry = "20280601";
    CInputClaimDlg* e = Open(2);
    EXPECT_EQ(Child<QDateEdit>(e, CInputClaimDlg::kExpiry)->date(), QDate(2028, 6, 1));
    EXPECT_TRUE(Child<QCheckBox>(e, CInputClaimDlg::kWithExpiry)->isChecked());
}

TEST_F(InputClaimDlgTest, TwoDialogsKeepTheirOwnPricesAndQuantities) {
    CInputClaimDlg* a = Open(1);
    CInputClaimDlg* b = Open(2);
    Child<CQorEdit>(a, CInputClaimDlg::kPrice)->setText("101.5");
    Child<CQorEdit>(a, CInputClaimDlg::kAmount)->setText("3");
    Child<CQorEdit>(b, CInputClaimDlg::kPrice)->setText("99.25");
    Child<CQorEdit>(b, CInputClaimDlg::kAmount)->setText("8");
    // Item 2 of the list is client 003, as the order's code shows below.
    Child<CQorComboBoxDataBind>(b, CInputClaimDlg::kClient)->SelectSourceItem(2);
    // `true` reads the fields into the dialog's order, `false` writes the order back to the
    // fields. Both dialogs read before either writes, so that values shared between them would
    // surface as b's figures in a. The rewriting also formats the price: 101.5 comes back as
    // 101.50.
    ASSERT_TRUE(a->UpdateData(true));
    ASSERT_TRUE(b->UpdateData(true));
    ASSERT_TRUE(a->UpdateData(false));
    ASSERT_TRUE(b->UpdateData(false));
    EXPECT_EQ(Child<CQorEdit>(a, CInputClaimDlg::kPrice)->text(), "101.50");
    EXPECT_EQ(Child<CQorEdit>(a, CInputClaimDlg::kAmount)->text(), "3");
    EXPECT_EQ(b->Order().price, 99.25);
    EXPECT_EQ(b->Order().amount, 8);
    EXPECT_EQ(b->Order().client_code, "003");
    // Cancel writes back the cleared values, keeping the client code.
    b->close();
    Pump();
    // The shared pending order is what the next dialog starts from: price and quantity go back to
    // 0, the client chosen in `b` stays.
    EXPECT_EQ(g_dOrderPrice, 0);
    EXPECT_EQ(g_nOrderAmount, 0);
    EXPECT_EQ(g_strOrderClientCode, "003");
}

TEST_F(InputClaimDlgTest, FieldsOutOfRangeShowTheirMessageAndKeepTheValues) {
    CInputClaimDlg* d = Open(1);
    const PendingOrder before = d->Order();
    // Each value lies just outside its range: prices past 9999999999.99 either way, a quantity of
    // 0, and 2147483648, one more than a 32-bit integer holds.
    const struct {
        int field;
        const char* text;
    } cases[] = {
        {CInputClaimDlg::kPrice, "10000000000"},
        {CInputClaimDlg::kPrice, "-10000000000"},
        {CInputClaimDlg::kAmount, "0"},
        {CInputClaimDlg::kAmount, "2147483648"},
        {CInputClaimDlg::kAmountStep, "2147483648"},
    };
    std::vector<std::string> shown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the order's values back in the fields, wiping the bad text of the previous case.
        d->UpdateData(false);
        // A quantity of 0 would itself be refused, so a good one goes in first. Otherwise a price
        // case could fail on the wrong field. The quantity cases overwrite it on the next line.
        Child<CQorEdit>(d, CInputClaimDlg::kAmount)->setText("1");
        Child<CQorEdit>(d, c.field)->setText(c.text);
        m_errors.clear();
        EXPECT_FALSE(d->UpdateData(true));
        ASSERT_EQ(m_errors.size(), 1u);
        shown.push_back(m_errors[0]);
        // A refused read leaves the order's price as it was before the bad text.
        EXPECT_EQ(d->Order().price, before.price);
    }
    // Messages are stored in the order of the cases: 0 is the first price, 2 the first quantity.
    EXPECT_EQ(shown[0], "Введите число от -9999999999.99 до 9999999999.99.");
    EXPECT_EQ(shown[2], "Введите целое число от 1 до 2147483647.");
}

TEST_F(InputClaimDlgTest, TemplateRectanglesAreItsDialogUnitsInPixels) {
    CInputClaimDlg* d = Open(1);
    const QSize base = CInputClaimDlg::BaseUnits(d->font());
    const struct {
        int id, x, y, cx, cy;
    } table[] = {
        {542, 8, 4, 60, 8},     {422, 8, 20, 72, 14},   {510, 120, 20, 40, 12},
        {511, 120, 36, 40, 12}, {530, 8, 68, 90, 8},    {440, 104, 65, 56, 12},
        {7210, 8, 88, 135, 8},  {501, 68, 126, 52, 12}, {502, 132, 126, 28, 12},
        {504, 68, 142, 52, 12}, {519, 68, 158, 92, 12}, {507, 8, 176, 72, 16},
        {2, 88, 176, 72, 16},
    };
    // Rounds to the nearest pixel. A horizontal unit is a quarter of the base width, a vertical
    // one an eighth of the base height: 65 units at a base height of 13 give (845 + 4) / 8 = 106.
    const auto px = [](int du, int unit, int per) { return (du * unit + per / 2) / per; };
    for (const auto& t : table) {
        SCOPED_TRACE(t.id);
        const QRect r = d->Item(t.id)->geometry();
        EXPECT_EQ(r.left(), px(t.x, base.width(), 4));
        EXPECT_EQ(r.top(), px(t.y, base.height(), 8));
        // The far edge is converted as one sum and not as position plus a converted size, since
        // the roundings differ. At a base height of 13, y 20 and height 14 end at 55, whereas 33 +
        // 23 would give 56.
        EXPECT_EQ(r.left() + r.width(), px(t.x + t.cx, base.width(), 4));
        EXPECT_EQ(r.top() + r.height(), px(t.y + t.cy, base.height(), 8));
    }
    // The spins lie between the edit and the step edit.
    const QRect spin = d->Item(CInputClaimDlg::kPriceSpin)->geometry();
    // QRect::right() is the last pixel inside the rectangle, so the spin begins on the pixel after
    // it.
    EXPECT_EQ(spin.left(), d->Item(501)->geometry().right() + 1);
    EXPECT_LE(spin.right(), d->Item(502)->geometry().left());
    EXPECT_EQ(d->size(), QSize(px(168, base.width(), 4), px(196, base.height(), 8)));
}

TEST_F(InputClaimDlgTest, ListsTradableInstrumentsLimitsAndClients) {
    // Defaults and client code have to be in place before the dialog opens, as it fills its client
    // list and choice from them. Only the code goes into the order, yet the list shows the full
    // "002 n2".
    CInvestorDlg::SetDefaults("002 n2", "");
    g_strOrderClientCode = CInvestorDlg::GetDefaultInvestorCode();
    CInputClaimDlg* d = Open(1);
    auto* combo = Child<CQorComboBox>(d, CInputClaimDlg::kInstrument);
    std::vector<std::string> codes;
    for (int i = 0; i < combo->count(); ++i) codes.push_back(combo->itemText(i).toStdString());
    // The spread SiSP and the off-system SiOFF are left out of an ordinary dialog.
    EXPECT_EQ(codes, (std::vector<std::string>{"RTS-3", "Si-3"}));
    EXPECT_EQ(combo->currentText(), "Si-3");
    EXPECT_EQ(Child<CQorEdit>(d, CInputClaimDlg::kMax)->text(), "105.00");
    EXPECT_EQ(Child<CQorEdit>(d, CInputClaimDlg::kMin)->text(), "95.05");
    EXPECT_EQ(Child<CQorEdit>(d, CInputClaimDlg::kPrice)->text(), "100.03");
    EXPECT_EQ(Child<CQorComboBoxDataBind>(d, CInputClaimDlg::kClient)->GetSelectedText(),
              "002 n2");
    EXPECT_FALSE(d->Item(CInputClaimDlg::kFirm)->isVisible());
    auto* types = Child<CQorComboBox>(d, CInputClaimDlg::kOrderType);
    EXPECT_EQ(types->count(), 3);
    EXPECT_EQ(d->OrderType(), 1);
}

TEST_F(InputClaimDlgTest, ANegotiatedDialogListsTheFirmsWithAnExchangeCode) {
    g_strOrderFirm = "V1";
    // The 1 as fourth argument opens a negotiated order. Such a dialog shows the firm list, which
    // stays hidden otherwise, and offers one order type instead of three.
    CInputClaimDlg* d = Open(2, false, nullptr, 1);
    auto* firms = Child<CQorComboBox>(d, CInputClaimDlg::kFirm);
    ASSERT_EQ(firms->count(), 2);
    EXPECT_TRUE(firms->itemText(0).startsWith("V1 "));
    EXPECT_TRUE(firms->itemText(0).endsWith(" firm FZ03"));
    EXPECT_TRUE(firms->itemText(1).startsWith("VQN22 "));
    // The firm code stored before opening selects its row, here the first.
    EXPECT_EQ(firms->currentIndex(), 0);
    // The codes' columns line up: each name starts at the same width.
    const QFontMetrics fm(d->font());
    EXPECT_EQ(fm.horizontalAdvance(firms->itemText(0).section(" firm", 0, 0).trimmed() + "  "),
              fm.horizontalAdvance(QString("V1  ")));
    EXPECT_TRUE(firms->isVisible());
    EXPECT_EQ(Child<CQorComboBox>(d, CInputClaimDlg::kOrderType)->count(), 1);
    // The instruments are those traded off-system.
    auto* combo = Child<CQorComboBox>(d, CInputClaimDlg::kInstrument);
    std::vector<std::string> codes;
    for (int i = 0; i < combo->count(); ++i) codes.push_back(combo->itemText(i).toStdString());
    // Si-3 is in both lists. RTS-3 drops out and SiOFF comes in, compared with an ordinary dialog.
    EXPECT_EQ(codes, (std::vector<std::string>{"Si-3", "SiOFF"}));
}

TEST_F(InputClaimDlgTest, ClosesAtOnceWithoutAccountsRegistrationOrReplacement) {
    // Reports whether the dialog deletes itself within 20 rounds of events. The limit ends the
    // wait for one that stays open. The dialog must still be alive when Open() returns, so it may
    // only schedule its closing while it is being opened.
    const auto closes = [&](CInputClaimDlg* d) {
        QPointer<CInputClaimDlg> guard(d);
        for (int i = 0; i < 20 && guard; ++i) Pump();
        return guard.isNull();
    };
    g_nFirmCount = 0;
    EXPECT_TRUE(closes(Open(1)));
    // Undoes the previous reason for closing, so that each step below fails for its own reason
    // alone.
    g_nFirmCount = 3;
    g_nCurrentIsinId = 12;  // RTS: not registered
    EXPECT_TRUE(closes(Open(1)));
    g_nCurrentIsinId = 11;
    // The last argument is the id of the order to replace. Without an opener nobody can be asked
    // to withdraw that order, so the dialog does not stay.
    EXPECT_TRUE(closes(Open(1, false, nullptr, 0, 0, 55)));  // no opener
    TestOpener refuses;
    refuses.answer = false;
    EXPECT_TRUE(closes(Open(1, false, &refuses, 0, 0, 55)));
    EXPECT_EQ(refuses.asked_id, 55);
    EXPECT_EQ(refuses.question, LoadResString(1524));
    TestOpener agrees;
    CInputClaimDlg* d = Open(1, false, &agrees, 0, 0, 56);
    // Runs through all 20 rounds, so the dialog is known to stay and not merely to be slow in
    // closing.
    EXPECT_FALSE(closes(d));
    EXPECT_EQ(d->Order().amount, 7);
    EXPECT_EQ(g_bOrderIsNew, 1);
    EXPECT_EQ(CInputClaimDlg::OpenCount(), 1);
    delete d;
}

TEST_F(InputClaimDlgTest, AnOpenerGoneDuringTheQuestionRefusesTheReplacement) {
    // The opener goes while it asks (its question's own loop ran on).
    struct Vanishing : TestOpener {
        // Answers yes although the opener no longer exists, so the dialog has to check that the
        // opener is still there and not go by the answer alone.
        bool DeleteOrderForReplacement(int64_t, bool, const std::string&, int32_t&) override {
            delete this;
            return true;
        }
    };
    // Created with `new` because it deletes itself inside the call. The test must not free it or
    // touch it afterwards.
    auto* vanishing = new Vanishing;
    QPointer<CInputClaimDlg> d(Open(1, false, vanishing, 0, 0, 9));
    for (int i = 0; i < 20 && d; ++i) Pump();
    EXPECT_TRUE(d.isNull());
}

}  // namespace

using entrytest::OrderSendTest;


TEST_F(OrderSendTest, EachStopBeforeSendingShowsItsTextAndFocus) {
    struct Case {
        const char* name;
        std::function<void(CInputClaimDlg*)> prepare;
        std::string box;  // empty: the field's own message
        int focus;
    };
    // Each case spoils one thing in an otherwise good order. A quantity of 0 fails the field's
    // range check, which reports through `m_errors` and opens no box. The last case spoils nothing
    // and only switches the confirmation on.
    const Case cases[] = {
        {"no instrument", [](CInputClaimDlg* d) { Child<CQorComboBox>(d, CInputClaimDlg::kInstrument)->setEditText(""); },
         LoadResString(1528), CInputClaimDlg::kInstrument},
        {"unknown instrument", [](CInputClaimDlg* d) { Child<CQorComboBox>(d, CInputClaimDlg::kInstrument)->setEditText("Xx-9"); },
         LoadResString(1529), CInputClaimDlg::kInstrument},
        {"no quantity", [](CInputClaimDlg* d) { Child<CQorEdit>(d, CInputClaimDlg::kAmount)->setText("0"); },
         "", CInputClaimDlg::kAmount},
        {"confirmation refused", [this](CInputClaimDlg*) { m_settings.OptionConfirmInputBuy = 1; },
         "", CInputClaimDlg::kPrice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        m_errors.clear();
        // The last case turns this on, and the checks below use it to tell that case from the
        // field messages, so it has to start at 0 each time.
        m_settings.OptionConfirmInputBuy = 0;
        CInputClaimDlg* d = Typed("100.05");
        // Set before `prepare`, which may overwrite it: the two instrument cases do.
        Child<CQorComboBox>(d, CInputClaimDlg::kInstrument)->setEditText("Si-3");
        c.prepare(d);
        Press(d);
        EXPECT_TRUE(sent.empty());
        ASSERT_TRUE(QPointer<CInputClaimDlg>(d));
        // The button is disabled during sending. A stop on the way has to enable it again, or the
        // dialog could not be used further.
        EXPECT_TRUE(EnterEnabled(d));
        if (!c.box.empty()) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
        } else if (m_settings.OptionConfirmInputBuy) {
            // The confirmation: the display code, the question, the line;
            // Cancel is the default.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find("Si-3"), std::string::npos);
            EXPECT_NE(boxes[0].text.find("100.05    1     002     Купля"), std::string::npos) << boxes[0].text;
            EXPECT_EQ(boxes[0].type & MB_DEFMASK, MB_DEFBUTTON2);
        } else {
            EXPECT_EQ(m_errors.size(), 1u);
        }
        EXPECT_TRUE(HasFocus(d, c.focus));
        // The dialog stayed open after the stop, so it is removed by hand before the next case
        // opens its own.
        delete d;
    }
}

TEST_F(OrderSendTest, ThePriceStepProposal) {
    // Yes: sent at the rounded price; No: the rounded price in the field,
    // nothing sent; Cancel: nothing changes.
    struct Case {
        int answer;
        size_t sends;
        // Null where the order is sent: the dialog is gone then and has no field to read.
        const char* field;
    };
    const Case cases[] = {{IDYES, 1, nullptr}, {IDNO, 0, "100.05"}, {IDCANCEL, 0, "100.07"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        sent.clear();
        boxes.clear();
        answers = {c.answer};
        // 100.07 is 2001.4 steps of 0.05, so the proposal is 2001 steps, 100.05.
        QPointer<CInputClaimDlg> d = Typed("100.07");
        Press(d);
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FormatResString(1535, std::string("100.07"), std::string("0.05"),
                                                 std::string("100.05"), std::string("100.05")));
        // Cancel, the third button, is the default here, so a hasty Enter changes nothing. The
        // option tested below moves the default to Yes.
        EXPECT_EQ(boxes[0].type & MB_DEFMASK, MB_DEFBUTTON3);
        ASSERT_EQ(sent.size(), c.sends);
        if (c.sends) {
            EXPECT_STREQ(sent[0].price, "100.05");
            EXPECT_FALSE(d);  // accepted: closed
        } else {
            ASSERT_TRUE(d);
            EXPECT_EQ(Child<CQorEdit>(d, CInputClaimDlg::kPrice)->text().toStdString(), c.field);
            EXPECT_TRUE(HasFocus(d, CInputClaimDlg::kPrice));
            delete d.data();
        }
    }
    // An integral price is right-aligned in ten characters; Yes is the
    // default with the option.
    m_settings.OptionConfirmYesCancel = 1;
    boxes.clear();
    answers = {IDCANCEL};
    // Rounds to 105.00, shown without decimals: three digits behind seven spaces.
    CInputClaimDlg* d = Typed("105.01");
    Press(d);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("\t       105"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].type & MB_DEFMASK, MB_DEFBUTTON1);
}

TEST_F(OrderSendTest, ANegotiatedSpotOrderSkipsTheStepRule) {
    // Off-system SiOFF made a spot instrument.
    m_sess->GetInstrument(14)->signs |= 0x4;
    g_strOrderFirm = "FZ01";
    CInputClaimDlg* d = Open(1, false, nullptr, 1);
    Child<CQorComboBox>(d, CInputClaimDlg::kInstrument)->setEditText("SiOFF");
    // Five decimals and no multiple of a price step, yet it must reach the order unrounded and
    // without a question.
    Child<CQorEdit>(d, CInputClaimDlg::kPrice)->setText("90.01234");
    Child<CQorEdit>(d, CInputClaimDlg::kAmount)->setText("2");
    Press(d);
    ASSERT_EQ(sent.size(), 1u) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_STREQ(sent[0].price, "90.01234");
    EXPECT_STRNE(sent[0].firm, "");
    // This global outlives the dialog and would preselect a firm in a later one.
    g_strOrderFirm.clear();
}

TEST_F(OrderSendTest, AcceptedOrderClosesAndIsKeptForRepeating) {
    m_settings.OptionNeedComment = 1;
    QPointer<CInputClaimDlg> d = Typed("100.05", "3", 2);
    Child<CQorEdit>(d, CInputClaimDlg::kComment)->setText("hedge");
    Press(d);
    ASSERT_EQ(sent.size(), 1u);
    // The record as it was when sent: no reply yet, hence -1, and the instrument named by its code
    // with the id left at 0. The copy kept for repeating has the reply code 0 and the id 11 filled
    // in.
    const LastOrderParams& o = sent[0];
    EXPECT_EQ(o.reply_code, -1);
    EXPECT_EQ(o.direction, 2);
    EXPECT_EQ(o.amount, 3);
    EXPECT_EQ(o.isin_id, 0);
    EXPECT_EQ(o.order_type, 1);
    EXPECT_STREQ(o.isin, "Si-3");
    EXPECT_STREQ(o.client_code, "002");
    EXPECT_STREQ(o.comment, "hedge");
    EXPECT_STREQ(o.profit, "0");
    EXPECT_STREQ(o.firm, "");
    // An accepted order closes and deletes the dialog, which clears the pointer.
    EXPECT_FALSE(d);
    EXPECT_EQ(g_LastOrderParams.reply_code, 0);
    EXPECT_EQ(g_LastOrderParams.isin_id, 11);
    EXPECT_STREQ(g_LastOrderParams.price, "100.05");
    // The pending order is cleared for the next dialog.
    EXPECT_EQ(g_nOrderAmount, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OrderSendTest, RepliesAndFailuresKeepTheDialog) {
    struct Case {
        const char* name;
        AddOrderResult reply;
        std::string box;
        bool kept;  // g_LastOrderParams updated
    };
    // The first two are answers from the exchange with a code: its text is shown if there is one,
    // else the text for the code. In the other three the sending itself failed, the code is -1 and
    // each failure has its own message.
    const Case cases[] = {
        {"exchange's text", {false, 0, 32, 0, "no money"}, FormatResString(1546, std::string("no money")), true},
        {"code only", {false, 0, 32, 0, ""}, AddOrderErrorText(32), true},
        {"time-out", {true, ext::kTxTimeout, -1, 0, ""}, LoadResString(6231), false},
        {"flood", {true, ext::kTxFloodRestriction, -1, 0, ""}, LoadResString(6232), false},
        {"system", {true, ext::kTxSystemError, -1, 0, ""}, LoadResString(2008), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        boxes.clear();
        // Cleared so that a direction of 0 afterwards proves that nothing was written. A refused
        // buy order leaves 1, a failed sending leaves 0.
        g_LastOrderParams = {};
        replies = {c.reply};
        QPointer<CInputClaimDlg> d = Typed("100.05");
        Press(d);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(d);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_TRUE(EnterEnabled(d));
        EXPECT_FALSE(d->Busy());
        EXPECT_EQ(g_LastOrderParams.direction, c.kept ? 1 : 0);
        // The wait cursor has to be taken off on every one of these paths, as it applies to the
        // whole application.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        delete d.data();
    }
}

TEST_F(OrderSendTest, APriceBeyondTheUpperLimitIsProposedTheLimit) {
    // The first reply refuses 106.00, the second accepts. The single Yes answers the proposal to
    // send at the upper limit, 105.00, without a further press of the button.
    replies = {{false, 0, 32, 0, "beyond"}, {false, 0, 0, 5, ""}};
    answers = {IDYES};
    QPointer<CInputClaimDlg> d = Typed("106.00");
    Press(d);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_STREQ(sent[0].price, "106.00");
    EXPECT_STREQ(sent[1].price, "105.00");
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadResString(1543) + FormatResString(1533, std::string("106.00"),
                                                                    std::string("105.00"),
                                                                    std::string("105.00")));
    EXPECT_FALSE(d);
}

TEST_F(OrderSendTest, APressWhileBusyAndADialogGoneDuringTheWait) {
    QPointer<CInputClaimDlg> d = Typed("100.05");
    // Runs while the reply is awaited, the moment at which user input can still reach the dialog.
    during_wait = [&] {
        EXPECT_TRUE(d->Busy());
        EXPECT_FALSE(EnterEnabled(d));
        QorControls::SendMessage(d.data(), 0x0111, CInputClaimDlg::kEnterButton, 0);
        // Enabling the button by force lets the click through to its handler, so the busy state
        // itself has to refuse the second sending and not just the disabled button.
        d->Item(CInputClaimDlg::kEnterButton)->setEnabled(true);
        Child<QPushButton>(d, CInputClaimDlg::kEnterButton)->click();
    };
    replies = {{false, 0, 32, 0, "x"}};
    Press(d);
    EXPECT_EQ(sent.size(), 1u);  // the second press did nothing
    ASSERT_TRUE(d);
    delete d.data();

    // Closed and deleted while the reply is awaited: nothing touches it.
    d = Typed("100.05");
    // After the wait the sending code has to find out that the dialog is gone before it uses any
    // member or shows a message.
    during_wait = [&] { delete d.data(); };
    replies = {{false, 0, 32, 0, "x"}};
    Press(d);
    // Counts both halves of the test, since the list is not cleared in between.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_FALSE(d);
    // The cursor is restored even though the dialog that set it no longer exists.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OrderSendTest, FieldsFilterTheirCharactersAndTakeSuffixes) {
    CInputClaimDlg* d = Open(1);
    auto* price = Child<CQorEdit>(d, CInputClaimDlg::kPrice);
    auto* amount = Child<CQorEdit>(d, CInputClaimDlg::kAmount);
    // A price keeps a leading minus and its first point, a quantity takes neither sign nor stray
    // letters. The suffix k multiplies by 1000 and the Cyrillic letter, given as UTF-8 bytes, by
    // 1000000. The caret then stands after the digits typed: 2 for 12k. In 2147m and 2147483k the
    // letter goes and nothing is multiplied.
    const struct {
        CQorEdit* field;
        const char* typed;
        const char* result;
        int caret;  // -1: not checked
    } cases[] = {
        {price, "1.2.3", "1.23", -1},     {price, "-12x5", "-125", -1},
        {amount, "12k", "12000", 2},      {amount, "3\xD0\xBC", "3000000", 1},
        {amount, "2147m", "2147", -1},    {amount, "2147483k", "2147483", -1},
        {amount, "-5", "5", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        c.field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(c.field->text().toStdString(), c.result);
        if (c.caret >= 0) EXPECT_EQ(c.field->cursorPosition(), c.caret);
    }
}

TEST_F(OrderSendTest, SpinsKeysAndTheClampOfThePrice) {
    CInputClaimDlg* d = Open(1);
    auto* price = Child<CQorEdit>(d, CInputClaimDlg::kPrice);
    auto* amount = Child<CQorEdit>(d, CInputClaimDlg::kAmount);
    auto* amount_spin = qobject_cast<QorControls::CQorSpinButtonCtrl*>(d->Item(506));
    auto* price_spin = qobject_cast<QorControls::CQorSpinButtonCtrl*>(d->Item(503));
    Child<CQorEdit>(d, CInputClaimDlg::kAmountStep)->setText("10");
    amount->setText("5");
    // 5 - 10 would be below the least quantity, so it stops at 1. The next step up gives 11: steps
    // are added to the present value and not aligned to multiples of 10.
    QorControls::SpinDelta down{16383, -1, false};
    emit amount_spin->DeltaPos(&down);
    EXPECT_EQ(amount->text(), "1");
    EXPECT_TRUE(down.refused);  // the position stays
    QorControls::SpinDelta up{16383, 1, false};
    emit amount_spin->DeltaPos(&up);
    EXPECT_EQ(amount->text(), "11");

    // Keypad + adds one unit of the decimals, Ctrl with keypad - ten.
    price->setText("100.00");
    Key(price, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(price->text(), "100.01");
    Key(price, Qt::Key_Minus, Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(price->text(), "99.91");
    // The spin steps by the price step, kept within the limits (95.05..105).
    Child<CQorEdit>(d, CInputClaimDlg::kPriceStep)->setText("10");
    // Takes the typed step over into the dialog's values. From 99.91 one step of 10 would be
    // 109.91, which is cut to the upper limit of 105.00.
    d->UpdateData(true);
    QorControls::SpinDelta p{16383, 1, false};
    emit price_spin->DeltaPos(&p);
    EXPECT_EQ(price->text(), "105.00");
    price->setEnabled(false);
    // The key is sent straight to the disabled field, so the handler itself has to ignore it.
    Key(price, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(price->text(), "105.00");
}

TEST_F(OrderSendTest, APriceStepKeepsToMinimumStepsAndGoesToTheWholeContract) {
    CInputClaimDlg* d = Open(1);
    auto* step = Child<CQorEdit>(d, CInputClaimDlg::kPriceStep);
    step->setFocus();
    step->setText("0.07");
    // The step is corrected when the field is left, not while typing. 0.07 is 1.4 minimum steps of
    // 0.05 and becomes 0.05.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(step, &out);
    EXPECT_EQ(step->text(), "0.05");
    EXPECT_DOUBLE_EQ(m_sess->GetInstrument(13)->defaultValue, 0.05);  // Si spread
    EXPECT_DOUBLE_EQ(m_sess->GetInstrument(12)->defaultValue, 10.0);  // RTS
    // Takes effect on the change of text, with no focus event. Like the price step it goes to the
    // other instruments of the same contract, here 14, while RTS keeps its 10.
    Child<CQorEdit>(d, CInputClaimDlg::kAmountStep)->setText("25");
    EXPECT_EQ(m_sess->GetInstrument(14)->defaultCount, 25);
    EXPECT_EQ(m_sess->GetInstrument(12)->defaultCount, 10);
}

TEST_F(OrderSendTest, InstrumentCodesCompleteThemselves) {
    CInputClaimDlg* d = Open(1);
    auto* combo = Child<CQorComboBox>(d, CInputClaimDlg::kInstrument);
    QLineEdit* edit = combo->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText("R");
    // setText() does not emit textEdited, so the signal of real typing is sent by hand.
    emit edit->textEdited("R");
    EXPECT_EQ(combo->currentText(), "RTS-3");
    edit->setText("Sx");
    emit edit->textEdited("Sx");
    EXPECT_EQ(edit->text(), "S");  // no match: the last character dropped
}

TEST_F(OrderSendTest, BetterOffersRaiseTheQuantityToTheCappedSum) {
    int32_t asked_id = 0;
    bool asked_sell = false;
    // A copy of the current context, so that only the order book is replaced and all other
    // callbacks stay.
    OrderEntryContext context = GetOrderEntryContext();
    context.book_levels = [&](int32_t id, bool sell) {
        asked_id = id;
        asked_sell = sell;
        // The first two levels are at or below 100.05 and add up to 6000000000, which is capped at
        // 2147483647, the largest quantity a field accepts. The level at 101 is too dear and does
        // not count.
        return std::vector<AggrLevel>{{100.00, 3000000000LL}, {100.05, 3000000000LL}, {101, 9}};
    };
    SetOrderEntryContext(context);
    CInputClaimDlg* d = Typed("100.05", "5");
    answers = {IDOK};
    Child<QCheckBox>(d, CInputClaimDlg::kBetterOffers)->click();
    EXPECT_EQ(asked_id, 11);
    EXPECT_TRUE(asked_sell);  // a buyer takes the sell levels
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, FormatResString(1547, std::string("         5"),
                                             std::string("2147483647")));
    EXPECT_EQ(Child<CQorEdit>(d, CInputClaimDlg::kAmount)->text(), "2147483647");
    // Nothing at the price: no question, the quantity stays.
    boxes.clear();
    // Below the cheapest sell level of 100.00, so the sum is 0.
    Child<CQorEdit>(d, CInputClaimDlg::kPrice)->setText("99.00");
    Child<CQorEdit>(d, CInputClaimDlg::kAmount)->setText("5");
    // The box is still checked from before. This click clears it, and the next one checks it again
    // and runs the count.
    Child<QCheckBox>(d, CInputClaimDlg::kBetterOffers)->click();  // unchecked
    Child<QCheckBox>(d, CInputClaimDlg::kBetterOffers)->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Child<CQorEdit>(d, CInputClaimDlg::kAmount)->text(), "5");
}
