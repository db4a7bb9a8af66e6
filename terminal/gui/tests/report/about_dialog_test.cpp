// The about box: its version line, its links and banner from the current
// language's table, and the key drain after it closes.
#include "gui/about_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>
#include <string>
#include <vector>

#include "base/lang_pack.h"
#include "base/res_string.h"
#include "controls/qor_hyper_link.h"
#include "gui/busy_wait.h"
#include "zezize_ru.h"

// Checks the about box without leaving the process. The recorder stands in for the browser and the
// mail program, so an opened link ends up as a string in a list, and the key counter stands in for
// a second window of the program. The fixture keeps the Russian table current around the tests.
// One test reads that table's texts through the dialog, another swaps in a small table built on
// its stack before it makes the dialog, and the last posts keys to the counter before and after
// the drain.
class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    std::vector<QString> urls;

  public slots:
    void Record(const QUrl& url) { urls.push_back(url.toString()); }
};

namespace {

// Counts the keys a window gets.
class KeyCounter : public QWidget {
  public:
    int keys = 0;

  protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class AboutDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { SetResourceModule(&ZezizeRussianTable); }
    // The English test leaves the module pointing at a table on its own stack, so the Russian one
    // is put back before the next test.
    void TearDown() override { SetResourceModule(&ZezizeRussianTable); }
};

TEST_F(AboutDialogTest, VersionLineAndLinks) {
    CAboutDialog dialog;
    const QRegularExpression version(
        QString::fromUtf8("^Версия: 4\\.00\\.0857\\. Сборка: [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} "
                          "[0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    EXPECT_TRUE(version.match(dialog.VersionLabel()->text()).hasMatch())
        << dialog.VersionLabel()->text().toStdString();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("О Торговой системе"));
    // The Russian banner is there, across the top.
    ASSERT_FALSE(dialog.Banner()->pixmap().isNull());

    UrlRecorder recorder;
    // Qt finds the slot by its name in the string, so Record must stay a slot with that spelling.
    QDesktopServices::setUrlHandler("https", &recorder, "Record");
    QDesktopServices::setUrlHandler("mailto", &recorder, "Record");
    const std::string web = LoadResDialogText(CAboutDialog::IDD, CAboutDialog::IDC_WEB);
    const std::string mail = LoadResDialogText(CAboutDialog::IDD, CAboutDialog::IDC_MAIL);
    EXPECT_TRUE(dialog.WebLink()->Open());
    EXPECT_TRUE(dialog.MailLink()->Open());
    // The handlers go before the first assertion that can leave the test, since the recorder they
    // point at is a local.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(recorder.urls.size(), 2u);
    EXPECT_EQ(recorder.urls[0], QString::fromStdString(web));
    // The resource holds the bare address; the link adds "mailto:" for the target and "e-mail: "
    // for the caption.
    EXPECT_EQ(recorder.urls[1], QString::fromStdString("mailto:" + mail));
    EXPECT_EQ(dialog.MailLink()->GetCaption(), QString::fromStdString("e-mail: " + mail));
}

TEST_F(AboutDialogTest, TextsAndBannerComeFromTheCurrentLanguage) {
    // A small English table with its own banner and links.
    QImage picture(40, 9, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const std::string hint = "Press ESC or 'OK' to close window";
    // An entry is id, length, text, and the length must match the text: "Version:" is 8. The table
    // keeps pointers, so these arrays and the PNG bytes must outlive the dialog.
    const ZvLangString strings[] = {
        {200, static_cast<uint32_t>(hint.size()), hint.c_str()},
        {1110, 8, "Version:"},
        {1111, 6, "Build:"},
    };
    const ZvLangItemText dialogs[] = {
        {200, 0, 20, "About Trading System"},
        {200, 588, 25, "https://help.test.example"},
        {200, 589, 17, "desk@test.example"},
    };
    const ZvLangBitmap bitmaps[] = {{150, static_cast<uint32_t>(png.size()),
                                     reinterpret_cast<const unsigned char*>(png.constData())}};
    const ZvLangResourceTable english = {
        ZV_LANG_TABLE_VERSION, 3, strings, 0, nullptr, 3, dialogs, 1, bitmaps, 0, nullptr};
    SetResourceModule(&english);
    EXPECT_EQ(LoadResString(200), hint);

    CAboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "About Trading System");
    EXPECT_TRUE(dialog.VersionLabel()->text().startsWith("Version: 4.00.0857. Build: "));
    EXPECT_EQ(dialog.WebLink()->GetURL(), "https://help.test.example");
    EXPECT_EQ(dialog.MailLink()->GetURL(), "mailto:desk@test.example");
    const QImage banner = dialog.Banner()->pixmap().toImage();
    EXPECT_EQ(banner.size(), QSize(40, 9));
    // PNG is lossless, so the fill colour comes back exactly.
    EXPECT_EQ(banner.pixelColor(3, 3), QColor(10, 200, 30));
    EXPECT_EQ(dialog.Banner()->height(), 9);
}

TEST_F(AboutDialogTest, TheClosingKeyReachesNoOtherWindow) {
    KeyCounter other;
    other.show();
    // The key that closed the box, still queued, and one for the window after.
    QCoreApplication::postEvent(&other,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    DropKeysAfterDialog();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.keys, 0);
    // The second key proves that the counter does receive keys and that the drain affects just
    // what was queued when it ran.
    QCoreApplication::postEvent(&other,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(other.keys, 1);
}

}  // namespace

#include "about_dialog_test.moc"
