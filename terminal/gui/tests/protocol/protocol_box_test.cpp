// The protocol's message box offscreen: answered by real clicks and keys,
// with the keys typed before and during it kept from the window below.
#include "gui/protocol_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/app_globals.h"
#include "zvtest/files.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

using zvtest::gui::Click;

// Runs `act` once on the first message box that shows.
class BoxAnswerer {
  public:
    // Build it before the call that shows the box: that call returns only once the box is
    // answered, so the answer has to come from this timer, which the box's own event loop keeps
    // firing every 10 ms.
    explicit BoxAnswerer(std::function<void(QMessageBox*)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || done_) return;
            // Marked done and stopped before `act_` runs, because `act_` may process events itself
            // and a further tick would then answer the same box twice.
            done_ = true;
            timer_.stop();
            act_(box);
        });
        timer_.start();
    }
    // Still false after the call if no visible message box was ever found, which tells a real
    // answer from a result returned without a box.
    bool done() const { return done_; }

  private:
    std::function<void(QMessageBox*)> act_;
    QTimer timer_;
    bool done_ = false;
};

// The assertion leaves only this helper, so a missing button fails the test but the caller's box
// stays open.
void ClickButton(QMessageBox* box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr);
    Click(button, button->rect().center());
}

// Splits at zero bytes, and each piece needs its closing zero: "a\0b\0" gives "a" and "b", while
// "a\0b" gives only "a". Two zeros in a row give an empty piece.
std::vector<std::string> Pieces(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
        out.push_back(bytes.substr(start, zero - start));
    return out;
}

class ProtocolBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_.Path("log"));
        g_strProtocolFile = dir_.Path("log/Zezize.log");
        g_strOldProtocolFile = dir_.Path("log/old.Zezize.log");
        InstallProtocolBox();
    }
    // The paths are globals that outlive the fixture, so they are put back before the scratch
    // directory goes away.
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = "./log/Zezize.log";
        g_strOldProtocolFile = "./log/old.Zezize.log";
    }
    // Reads the whole file, so the piece counts in the tests hold only while a test writes a
    // single message.
    std::vector<std::string> Entry() const { return Pieces(zvtest::ReadFile(g_strProtocolFile)); }
    zvtest::ScratchDir dir_{"protocol-box"};
};

TEST_F(ProtocolBoxTest, RetryClickedAnswersFourAndIsWritten) {
    BoxAnswerer answer([](QMessageBox* box) {
        EXPECT_EQ(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->text(), QString::fromUtf8("Повторить запрос?"));
        ClickButton(box, QMessageBox::Retry);
    });
    EXPECT_EQ(ProtocolMessageBox(1, "Повторить запрос?", MB_RETRYCANCEL | MB_ICONQUESTION),
              IDRETRY);
    EXPECT_TRUE(answer.done());
    const auto pieces = Entry();
    // The piece before the text is left unchecked; the answer is a piece of its own after the
    // text.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1], "Повторить запрос?");
    EXPECT_EQ(pieces[2], "\n\r * Ответ:  IDRETRY");
}

TEST_F(ProtocolBoxTest, MarkupInATextIsShownAsItCame) {
    BoxAnswerer answer([](QMessageBox* box) {
        // With Qt's automatic format the tags would be rendered as rich text instead of shown.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), QString::fromUtf8("<b>нет</b> <a href='x'>лимит</a>"));
        ClickButton(box, QMessageBox::Ok);
    });
    EXPECT_EQ(ProtocolMessageBox(1, "<b>нет</b> <a href='x'>лимит</a>", MB_OK), IDOK);
    EXPECT_TRUE(answer.done());
}

TEST_F(ProtocolBoxTest, KeysTypedBeforeAndDuringTheBoxNeverReachTheWindowBelow) {
    QLineEdit edit;
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&edit));
    edit.setFocus();
    const auto type_key = [&edit] {
        // Posted, not sent: the event queue owns the events and the edit sees them only when
        // events are next processed.
        QCoreApplication::postEvent(
            &edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        QCoreApplication::postEvent(
            &edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
    };
    type_key();
    // Keys still queued when the box closes (clicked without a pass of the
    // event loop, which would deliver them to the edit at once).
    BoxAnswerer answer([&](QMessageBox* box) {
        type_key();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(ProtocolMessageBox(1, "Сообщение", MB_OK), IDOK);
    // A key that outlived the box would be delivered here and show up in the edit.
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "");

    // Without a box the same key arrives.
    type_key();
    // Proves that the edit does accept such posted keys, so the empty text above is the box's
    // doing.
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "a");
}

// The buttons, default button and Escape of each type.
TEST_F(ProtocolBoxTest, TypesGiveWindowsButtonsDefaultsAndEscape) {
    using B = QMessageBox;
    struct Case {
        uint32_t type;
        B::StandardButtons buttons;
        B::StandardButton preferred;
        B::Icon icon;
        // Types with a Cancel button give IDCANCEL and a lone OK gives IDOK; Yes/No and
        // Abort/Retry/Ignore have no button for Escape.
        int escape_result;  // 0: Escape leaves the box up
    };
    const Case cases[] = {
        {MB_OK, B::Ok, B::Ok, B::NoIcon, IDOK},
        {MB_OKCANCEL | MB_ICONASTERISK, B::Ok | B::Cancel, B::Ok, B::Information, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, B::Yes | B::No, B::No, B::Question, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONEXCLAMATION, B::Yes | B::No | B::Cancel, B::Cancel,
         B::Warning, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, B::Abort | B::Retry | B::Ignore, B::Abort, B::Critical,
         0},
    };
    for (const Case& c : cases) {
        bool still_up = false;
        BoxAnswerer answer([&](QMessageBox* box) {
            EXPECT_EQ(box->standardButtons(), c.buttons) << c.type;
            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(c.preferred))
                << c.type;
            EXPECT_EQ(box->icon(), c.icon) << c.type;
            zvtest::gui::KeyClick(box, Qt::Key_Escape);
            QCoreApplication::processEvents();
            if (c.escape_result == 0) {
                still_up = box->isVisible();
                // Escape did not close this box, so without the click the call below would never
                // return.
                ClickButton(box, c.preferred);
            }
        });
        const int result = ProtocolMessageBox(1, "?", c.type);
        if (c.escape_result) {
            EXPECT_EQ(result, c.escape_result) << c.type;
        } else {
            EXPECT_TRUE(still_up) << c.type;
            // Covers just the two rows with 0: No preferred gives IDNO, otherwise IDABORT. Another
            // such row with a different default needs its own result here.
            EXPECT_EQ(result, c.preferred == B::No ? IDNO : IDABORT) << c.type;
        }
    }
}

TEST_F(ProtocolBoxTest, AnotherThreadWritesSilentlyAndAnswersOk) {
    int result = 0;
    // Joined at once, so `result` and the file are complete before they are read. IDOK comes back
    // although a Yes/No box has no such button.
    std::thread([&] { result = ProtocolMessageBox(1, "from a worker", MB_YESNO); }).join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const auto pieces = Entry();
    // One piece fewer than for an answered box: no answer is written, and the first piece ends
    // with the note that nothing was shown.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].ends_with("    * Нет выдачи на экран \n\r"));
}

}  // namespace
