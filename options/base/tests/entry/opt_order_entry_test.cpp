// The options order entry's rules: the premium limits and clamping, the
// steps kept to the minimum step, the quantity suffixes, the checks before
// sending with a scripted window, the sending's reply handling with a
// recording sender, and the reasons an order was not added.
#include "vireza/opt_order_entry.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "ext/errors.h"
#include "ext/session_ids.h"
#include "testing/protocol_setup.h"
#include "vireza/opt_entry_strings.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace vireza;

// Builds a series with fixed codes and only the fields the limit, step and text rules need. The
// other fields, put among them, keep the record's defaults, and the tests read such a series as a
// CALL. min_step defaults to 1, so a fractional premium needs its own step passed in.
OptSessContentsRecord Series(int8_t limited, double up, double down, double old_kotir,
                             int32_t roundto, double min_step = 1) {
    OptSessContentsRecord s(nullptr);
    s.isin_id = 11;
    s.isin = "IDX-12.26M191226CA100";
    s.short_isin = "IDX100BL6";
    s.is_limited = limited;
    s.limit_up = up;
    s.limit_down = down;
    s.old_kotir = old_kotir;
    s.roundto = roundto;
    s.min_step = min_step;
    return s;
}

// Answers from a script (IDOK when it runs out) and records what it was
// asked, the premium written back and the focus.
class ScriptWindow : public IOptEntryWindow {
  public:
    // Every question is recorded, and a scripted answer is used up even when show is false and
    // IDOK is returned regardless. A script must therefore count the silent questions too, or
    // later answers shift onto the wrong question.
    int Ask(const std::string& text, uint32_t type, bool show) override {
        asked.push_back({text, type, show});
        if (answers.empty()) return IDOK;
        const int a = answers.front();
        answers.pop_front();
        return show ? a : IDOK;
    }
    // Only records the value. The corrected premium the tests see in their OptOrderValues is put
    // there by the check itself, not by this window.
    void SetPremiumField(double premium) override { written.push_back(premium); }
    void FocusControl(int id) override { focus = id; }

    struct Question {
        std::string text;
        uint32_t type;
        bool shown;
    };
    std::deque<int> answers;
    std::vector<Question> asked;
    std::vector<double> written;
    // Holds the last focused control only; 0 means the focus was not moved.
    int focus = 0;
};

class OptOrderEntry : public ::testing::Test {
  protected:
    // Declared before setup, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the directory outlives the protocol setup.
    zvtest::ScratchDir dir;
    basetest::ProtocolSetup setup{dir};
};

// Keys count only under [Vireza]: OptionAddZero=1 under the other section leaves the default 0.
// Keys absent from the text keep their defaults, which are not all 0, as the last three checks
// show.
TEST(OptEntrySettingsTest, SectionVirezaKeysOverTheDefaults) {
    const OptEntrySettings s = ReadOptEntrySettings(
        "[Zezize]\r\nOptionAddZero=1\r\n[Vireza]\r\nOptionConfirmInputSellPut=1\r\n"
        "OptionDefPushButtonEnter=1\r\nOptionCheckOrderLimits=0\r\n");
    EXPECT_EQ(s.OptionConfirmInputSellPut, 1);
    EXPECT_EQ(s.OptionDefPushButtonEnter, 1);
    EXPECT_EQ(s.OptionCheckOrderLimits, 0);
    EXPECT_EQ(s.OptionAddZero, 0) << "another section's key";
    EXPECT_EQ(s.OptionConfirmUpdate, 1);
    EXPECT_EQ(s.OptionFocusFirstField, 1);
    EXPECT_EQ(ReadOptEntrySettings("").OptionTabSellBuy, 1);
}

TEST(OptPremiumLimit, RuleTable) {
    const struct {
        int8_t limited;
        double up, down, old_kotir;
        int32_t roundto;
        double upper, lower;
    } rows[] = {
        {1, 60, 60, -5, 0, 1e15, -1},              // no settlement premium yet
        {0, 0, 0, -0.01, 2, 1e15, -1},             //
        {1, 60, 60, 540, 0, 600, 480},             // limited, whole premiums
        {1, 1.001, 1.001, 10.005, 2, 11.0, 9.01},  // limits inside the last decimal
        {1, 20, 30, 10, 0, 30, 0},                 // the lower limit never below 0
        {0, 0, 0, 540, 0, 1e15 + 540, 0},          // unlimited
        {0, 0, 0, 2.5, 2, 1e15 + 2.5, 0},
    };
    for (const auto& r : rows) {
        const OptSessContentsRecord s = Series(r.limited, r.up, r.down, r.old_kotir, r.roundto);
        SCOPED_TRACE(testing::Message() << r.old_kotir << " roundto " << r.roundto);
        EXPECT_DOUBLE_EQ(GetOptPremiumLimit(s, true), r.upper);
        EXPECT_DOUBLE_EQ(GetOptPremiumLimit(s, false), r.lower);
    }
}

TEST(OptPremiumLimit, ClampAndFieldText) {
    const OptSessContentsRecord limited = Series(1, 60, 60, 540, 0);
    EXPECT_EQ(ClampPremium(limited, 5), 480);
    EXPECT_EQ(ClampPremium(limited, 700), 600);
    EXPECT_EQ(ClampPremium(limited, 512), 512);
    const OptSessContentsRecord open = Series(0, 0, 0, 3, 2);
    // The lower limit of this series is 0, yet the clamp gives 0.01, one unit of the last of its
    // two decimals. The minimum step plays no part here: it is 1.
    EXPECT_DOUBLE_EQ(ClampPremium(open, 0), 0.01);
    EXPECT_DOUBLE_EQ(ClampPremium(open, 1e17), kMaxUnlimitedPremium);
    EXPECT_EQ(PremiumFieldText(limited, 512.4), "512");
    EXPECT_EQ(PremiumFieldText(open, 3.5), "3.50");
    // Beyond 32 bits a whole-number series keeps its price format.
    EXPECT_EQ(PremiumFieldText(Series(0, 0, 0, 0, 0), 3e9), "3000000000");
}

TEST(OptPremiumLimit, StepsKeepToTheMinimumStep) {
    // The result is the nearest multiple of the step: 0.07 / 0.05 = 1.4 goes to one step, and 0.08
    // / 0.05 = 1.6 to two. 0.01 would go to zero steps and is raised to one.
    EXPECT_NEAR(RoundToMinStep(0.07, 0.05), 0.05, 1e-9);
    EXPECT_NEAR(RoundToMinStep(0.08, 0.05), 0.10, 1e-9);
    EXPECT_NEAR(RoundToMinStep(0.01, 0.05), 0.05, 1e-9);  // never 0
    EXPECT_NEAR(RoundToMinStep(10.03, 0.05), 10.05, 1e-9);
    EXPECT_NEAR(RoundToMinStep(10.05, 0.05), 10.05, 1e-9);
    // A step of 0 means no rounding, so the premium comes back as it was.
    EXPECT_EQ(RoundToMinStep(7, 0), 7);
}

// The suffix multiplies the whole number, including digits typed after it, and the caret goes
// where the letter stood. The bounds apply to the number before scaling: 2147483k is refused
// although 2147483000 still fits in 32 bits, and so is 2147m. A suffix without digits leaves the
// text alone.
TEST(OptQuantitySuffix, LatinAndCyrillicWithExclusiveBounds) {
    const struct {
        const char* typed;
        bool applied;
        const char* result;
        size_t caret;
    } rows[] = {
        {"2k", true, "2000", 1},
        {"2K", true, "2000", 1},
        {"2\xD0\xBA", true, "2000", 1},  // к
        {"1\xD0\x9A"
         "5",
         true, "15000", 1},  // К typed inside the number
        {"2147482k", true, "2147482000", 7},
        {"2147483k", false, "2147483k", 0},
        {"3\xD0\xBC", true, "3000000", 1},  // м
        {"3M", true, "3000000", 1},
        {"2146m", true, "2146000000", 4},
        {"2147m", false, "2147m", 0},
        {"12", false, "12", 0},
        {"k", false, "k", 0},
    };
    for (const auto& r : rows) {
        std::string text = r.typed;
        size_t caret = 0;
        SCOPED_TRACE(r.typed);
        EXPECT_EQ(ApplyQuantitySuffix(text, caret), r.applied);
        EXPECT_EQ(text, r.result);
        // The caret is compared only when the suffix was applied; the 0 in the refused rows is a
        // filler.
        if (r.applied) {
            EXPECT_EQ(caret, r.caret);
        }
    }
}

TEST_F(OptOrderEntry, AddedZerosForceTheConfirmation) {
    const OptSessContentsRecord s = Series(1, 60, 60, 540, 0);
    OptEntrySettings settings;
    settings.OptionAddZero = 1;
    OptOrderValues v{5, 2, "C01", "", "", 1, false};
    ScriptWindow w;
    // The premium 5 lies below the limits 480 to 600, and so would 50; two added zeros give 500,
    // which fits. The check writes it back into v, so v must not be taken as unchanged after the
    // call.
    EXPECT_EQ(CheckOptOrder(s, v, settings, false, w), 0);
    EXPECT_EQ(v.premium, 500);
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_TRUE(w.asked[0].shown) << "the side's confirmation is off, but zeros were added";
    EXPECT_NE(w.asked[0].text.find("CALL"), std::string::npos);
    EXPECT_NE(w.asked[0].text.find("500    2     C01     Купля"), std::string::npos);
    // Without zeros added and the setting off, the confirmation counts as OK.
    v.premium = 520;
    // The new premium 520 is already within 480 to 600, so no zeros are added although
    // OptionAddZero is still on. The list is cleared because the window keeps the questions of
    // earlier checks.
    w.asked.clear();
    EXPECT_EQ(CheckOptOrder(s, v, settings, false, w), 0);
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_FALSE(w.asked[0].shown);
    // A put sold with its setting on: asked, and Cancel stays.
    OptSessContentsRecord put = s;
    put.put = 1;
    settings.OptionConfirmInputSellPut = 1;
    v.side = 2;
    w.answers = {IDCANCEL};
    w.asked.clear();
    EXPECT_EQ(CheckOptOrder(put, v, settings, true, w), 1);
    EXPECT_TRUE(w.asked[0].shown);
    EXPECT_EQ(w.asked[0].text.rfind("IDX100BL6", 0), 0u) << "short names: the short code";
    EXPECT_NE(w.asked[0].text.find("PUT"), std::string::npos);
    EXPECT_NE(w.asked[0].text.find("Продажа"), std::string::npos);
    EXPECT_EQ(w.focus, kPremiumControl);
    // Cancel is the default unless Yes/OK is wanted first.
    EXPECT_EQ(w.asked[0].type & MB_DEFMASK, MB_DEFBUTTON2);
}

// The three results of CheckOptOrder: 0 lets the order go on, 1 keeps the window open, 2 asks for
// another check with the corrected premium. 10.03 / 0.05 = 200.6, so the offered premium is 201
// steps, 10.05. Yes and No both write it to the field, but only Yes goes on; Cancel leaves 10.03.
TEST_F(OptOrderEntry, StepViolationYesNoCancel) {
    const OptSessContentsRecord s = Series(0, 0, 0, 10, 2, 0.05);
    OptEntrySettings settings;
    const struct {
        int answer;
        int result;
        double premium;
    } rows[] = {{IDYES, 2, 10.05}, {IDNO, 1, 10.05}, {IDCANCEL, 1, 10.03}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        OptOrderValues v{10.03, 1, "C01", "", "", 1, false};
        ScriptWindow w;
        w.answers = {r.answer};
        EXPECT_EQ(CheckOptOrder(s, v, settings, false, w), r.result);
        EXPECT_NEAR(v.premium, r.premium, 1e-9);
        ASSERT_FALSE(w.asked.empty());
        EXPECT_NE(w.asked[0].text.find("\t10.03\n"), std::string::npos);
        EXPECT_NE(w.asked[0].text.find("10.05"), std::string::npos);
        EXPECT_EQ(w.asked[0].type & MB_DEFMASK, MB_DEFBUTTON3);
        EXPECT_EQ(w.written.empty(), r.answer == IDCANCEL);
        if (r.result == 1) {
            EXPECT_EQ(w.focus, kPremiumControl);
        }
        if (r.result == 2) {
            // The second check passes the corrected premium.
            EXPECT_EQ(CheckOptOrder(s, v, settings, false, w), 0);
        }
    }
}

TEST_F(OptOrderEntry, TooManyDigitsAndMissingFirm) {
    OptEntrySettings settings;
    // The buy confirmation is turned on so that a single recorded question proves the check
    // stopped at the digits message. The premium itself is within the limits: the upper one is
    // 1e15 + 1.
    settings.OptionConfirmInputBuyCall = 1;
    ScriptWindow w;
    OptOrderValues v{1e15, 1, "C01", "", "", 1, false};
    EXPECT_EQ(CheckOptOrder(Series(0, 0, 0, 1, 2, 0.01), v, settings, false, w), 1);
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_EQ(w.asked[0].text, LoadResString(kOptTooManyDigits));
    EXPECT_EQ(w.focus, kPremiumControl);

    ScriptWindow firm;
    OptOrderValues addressed{100, 1, "C01", "   ", "", 1, true};
    EXPECT_EQ(CheckOptOrder(Series(0, 0, 0, 1, 0), addressed, settings, false, firm), 1);
    ASSERT_EQ(firm.asked.size(), 1u) << "no confirmation after the firm's message";
    EXPECT_EQ(firm.asked[0].text, "Обязательно задание Фирмы");
    EXPECT_EQ(firm.focus, kFirmControl);
}

// Records each block sent and answers from a script of replies.
struct RecordingSender {
    struct Reply {
        int32_t code;
        std::string text;
        // Any value from 0 up makes the sender throw instead of replying; -1 means a normal reply.
        int throw_code = -1;
    };
    std::deque<Reply> replies;
    std::vector<OptOrderParams> sent;
    void operator()(const OptOrderParams& p, int32_t& code, int64_t& id, std::string& text) {
        // Recorded before a possible throw, so failed sendings are counted as well.
        sent.push_back(p);
        // Must be a copy, since pop_front destroys the element it was read from.
        const Reply r = replies.empty() ? Reply{0, ""} : replies.front();
        if (!replies.empty()) replies.pop_front();
        if (r.throw_code >= 0) throw ext::ZvTransactionError(r.throw_code, "failed");
        code = r.code;
        id = r.code == 0 ? 77 : 0;
        text = r.text;
    }
};

// Leaves sess_id, isin_id, extra_text and check_limits unset on purpose: the values the tests find
// there in a sent block come from SendOptOrder.
OptFillParams Filler() {
    return [](OptOrderParams& p) {
        p.isin = "IDX-12.26M191226CA100";
        p.client_code = "C01";
        p.side = 1;
        p.quantity = 2;
        p.premium = "512";
        p.order_type = 1;
    };
}

TEST_F(OptOrderEntry, LimitsExceededResendsWithoutTheCheck) {
    g_nOptSessId = 7101;
    // These remembered values end up in LastOrder, while the sent block carries isin_id 0 and
    // extra_text "0". The test checks both sides so that the two are not mixed up.
    OrderMemory().current_isin_id = 11;
    OrderMemory().extra_text = "?";
    for (const int32_t code : {12, 32}) {
        SCOPED_TRACE(code);
        RecordingSender sender;
        sender.replies = {{code, ""}, {0, ""}};
        ScriptWindow w;
        // The lambda holds the sender by reference, so the blocks are recorded in this object even
        // if the callable is copied on the way.
        const auto send = [&](const OptOrderParams& p, int32_t& c, int64_t& id, std::string& t) {
            sender(p, c, id, t);
        };
        EXPECT_EQ(SendOptOrder(OptEntrySettings{}, Filler(), send, w), 0);
        // Codes 12 and 32 lead to a question; with no script the window answers IDOK, and the same
        // order goes out again with only the limit check dropped.
        ASSERT_EQ(sender.sent.size(), 2u);
        EXPECT_EQ(sender.sent[0].check_limits, 1);
        EXPECT_EQ(sender.sent[1].check_limits, 0);
        EXPECT_EQ(sender.sent[1].premium, "512");
        EXPECT_EQ(sender.sent[1].sess_id, 7101);
        EXPECT_EQ(sender.sent[1].isin_id, 0);
        EXPECT_EQ(sender.sent[1].extra_text, "0");
        ASSERT_EQ(w.asked.size(), 1u);
        EXPECT_EQ(w.asked[0].text, "Выход за лимиты.\n\nВвести заявку без учета лимитов?");
        EXPECT_EQ(w.asked[0].type & MB_DEFMASK, MB_DEFBUTTON2);
        EXPECT_EQ(LastOrder().isin_id, 11);
        EXPECT_EQ(LastOrder().extra_text, "?");
        EXPECT_EQ(LastOrder().quantity, 2);
        EXPECT_EQ(LastOrder().reply_code, 0);
    }
    // Cancel: one sending, the window stays; the exchange's text leads.
    RecordingSender sender;
    sender.replies = {{32, "<b>limit</b> 600"}};
    ScriptWindow w;
    w.answers = {IDCANCEL};
    const auto send = [&](const OptOrderParams& p, int32_t& c, int64_t& id, std::string& t) {
        sender(p, c, id, t);
    };
    EXPECT_EQ(SendOptOrder(OptEntrySettings{}, Filler(), send, w), 1);
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(w.asked[0].text, "<b>limit</b> 600\n\nВвести заявку без учета лимитов?");
    // The limits not checked at all by the settings.
    OptEntrySettings unchecked;
    unchecked.OptionCheckOrderLimits = 0;
    RecordingSender plain;
    const auto send2 = [&](const OptOrderParams& p, int32_t& c, int64_t& id, std::string& t) {
        plain(p, c, id, t);
    };
    EXPECT_EQ(SendOptOrder(unchecked, Filler(), send2, w), 0);
    EXPECT_EQ(plain.sent[0].check_limits, 0);
    // The session id is a global, so it is put back for the tests that follow.
    g_nOptSessId = 0;
}

// Refusals reach the user in two ways. A reply with its own text, and a thrown transaction error,
// go through the window's Ask; a code with an empty text goes through the protocol's message box.
// Each row ends with result 1 after a single sending: none of these codes is retried.
TEST_F(OptOrderEntry, RepliesAndFailuresKeepTheWindow) {
    const struct {
        RecordingSender::Reply reply;
        std::string shown;
        bool through_protocol_box;
    } rows[] = {
        {{5, "нет денег"}, "Заявка НЕ добавлена \n\nнет денег\n\n", false},
        {{21, ""},
         "Заявка НЕ добавлена \n\nЗапрет продажи со счета клиентов по всем контрактам \n",
         true},
        {{27, ""},
         "Заявка НЕ добавлена \n\nЗапрет продажи со счетов клиентов по данному контракту \n",
         true},
        {{15, ""},
         "Заявка НЕ добавлена \n\nОшибка при выполнении операции\n\tКод возврата = 15",
         true},
        {{0, "", 3}, "Истек тайм-аут ожидания ответа", false},
        {{0, "", 1}, "Превышен лимит операций", false},
        {{0, "", 100}, "Заявка НЕ добавлена. Системная ошибка.", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        // The box belongs to the fixture and collects over the rows, unlike the window and sender
        // made anew for each.
        setup.box.shown.clear();
        RecordingSender sender;
        sender.replies = {r.reply};
        ScriptWindow w;
        const auto send = [&](const OptOrderParams& p, int32_t& c, int64_t& id, std::string& t) {
            sender(p, c, id, t);
        };
        EXPECT_EQ(SendOptOrder(OptEntrySettings{}, Filler(), send, w), 1);
        EXPECT_EQ(sender.sent.size(), 1u);
        if (r.through_protocol_box) {
            ASSERT_EQ(setup.box.shown.size(), 1u);
            EXPECT_EQ(setup.box.shown[0], r.shown);
            EXPECT_TRUE(w.asked.empty());
        } else {
            ASSERT_EQ(w.asked.size(), 1u);
            EXPECT_EQ(w.asked[0].text, r.shown);
        }
    }
    // Code 0 shows nothing.
    setup.box.shown.clear();
    ShowAddOrderError(0);
    // Code 12 has its own text here, although SendOptOrder answers that code with the question
    // about the limits instead.
    EXPECT_TRUE(setup.box.shown.empty());
    EXPECT_EQ(OptAddOrderErrorText(12),
              "Заявка НЕ добавлена \n\nПревышение лимита по Премии опциона \n");
}

}  // namespace
