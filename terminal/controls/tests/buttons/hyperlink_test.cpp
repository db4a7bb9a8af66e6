// The hyperlink offscreen: only its caption reacts (clicks, the hand cursor,
// the hot colour), a press released elsewhere and a click beside the caption
// open nothing, Enter opens; addresses other than http, https and mailto
// never reach a handler and leave one log line each.
#include <QTest>
#include <string>

#include "controls/core/color.h"
#include "controls/qor_hyper_link.h"
#include "controls_test.h"
#include "url_recorder.h"
#include "zvtest/log_capture.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::KeyClick;
using zvtest::gui::Press;
using zvtest::gui::Release;

// The hover step on demand.
class TestLink : public CQorHyperLink {
  public:
    using CQorHyperLink::CQorHyperLink;
    using CQorHyperLink::OnHoverTimer;
};

// Fixture for tests that aim at the caption rather than the whole control. Each test takes the
// caption's place from TextRect and derives its click points, cursor points and counted pixels
// from it, so no test depends on the font's width.
class HyperLink : public ControlsTest {
  protected:
    // The fixed size is part of the tests: 200 and 30 return in the centring sums, y = 15 is the
    // middle row, and x = 250 lies outside the control.
    TestLink* Make(const QString& url) {
        auto* link = new TestLink(host());
        link->setGeometry(20, 20, 200, 30);
        link->SetCaption(QStringLiteral("Exchange"));
        link->SetURL(url);
        link->show();
        link->grab();  // a painting places the caption
        return link;
    }
    // Right and bottom are exclusive, and the halves round down: left 70 and right 131 give x =
    // 100.
    static QPoint Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Counts exact matches alone, so a pixel blended with the background is left out. Tests
    // therefore ask for more than 10 or for none, not for an exact number.
    static int Count(const QImage& image, const Rect& r, COLORREF color) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += Pixel(image, x, y) == color;
        return n;
    }
};

TEST_F(HyperLink, OnlyAClickOnTheCaptionOrEnterOpens) {
    UrlRecorder recorder;
    TestLink* link = Make(QStringLiteral("https://www.example.com/a?b=1"));
    const Rect text = link->TextRect();
    // The points below are built from this rectangle and would mean nothing if it were empty, so
    // the test stops here.
    ASSERT_FALSE(text.Empty());
    // Integer division leaves an odd spare pixel on the right: a caption 61 wide starts at (200 -
    // 61) / 2 = 69.
    EXPECT_EQ(text.left, (200 - text.Width()) / 2);  // centred
    EXPECT_EQ(text.top, (30 - text.Height()) / 2);

    Click(link, QPoint(text.left - 5, 15));  // beside the caption
    Press(link, Centre(text));
    Release(link, QPoint(text.right + 5, 15));  // released beside it
    Press(link, Centre(text));
    Release(link, QPoint(250, 15));  // released outside the control
    // One check covers all three attempts. IsPressed then shows that a release outside the control
    // still ends the press.
    EXPECT_TRUE(recorder.urls.isEmpty());
    EXPECT_FALSE(link->IsPressed());

    Click(link, Centre(text));
    // The size is asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl(QStringLiteral("https://www.example.com/a?b=1")));
    link->setFocus();
    KeyClick(link, Qt::Key_Return);
    // The count runs on from the click above, so 2 means that Enter opened the address exactly
    // once.
    EXPECT_EQ(recorder.urls.size(), 2);
}

TEST_F(HyperLink, OtherAddressesAreLoggedAndNeverOpened) {
    // A handler for files too, so that a file handed on would be seen.
    UrlRecorder recorder({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                          QStringLiteral("file")});
    TestLink* link = Make(QString());
    // Each entry fails in its own way: a scheme that is not allowed, no scheme, an empty text,
    // http without a host, mailto without a recipient, a path with arguments.
    const char* refused[] = {"file:///bin/sh",      "xterm",           "",
                             "javascript:alert(1)", "http:///no-host", "mailto:",
                             "/usr/bin/xterm -e sh"};
    zvtest::CaptureLog();
    for (const char* address : refused) {
        link->SetURL(QString::fromUtf8(address));
        EXPECT_FALSE(link->Open()) << address;
    }
    // The line break must not start a log line of its own. The text is expected on one line with a
    // question mark in its place, as the last check of the log shows.
    link->SetURL(QStringLiteral("xterm\n;error;forged line"));
    EXPECT_FALSE(link->Open());
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(recorder.urls.isEmpty());
    size_t lines = 0;
    // The step past each line break found keeps find from returning the same one forever.
    for (size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at) ++lines;
    // Seven refused addresses and the one with the line break make 8 lines.
    EXPECT_EQ(lines, std::size(refused) + 1) << log;
    EXPECT_NE(log.find("\"file:///bin/sh\""), std::string::npos) << log;
    EXPECT_NE(log.find("xterm?;error;forged line"), std::string::npos) << log;

    // The scheme may be in capitals, and a numeric host with a port is accepted.
    for (const char* address :
         {"mailto:desk@example.com", "HTTP://example.com", "http://10.0.0.1:8080/x"}) {
        link->SetURL(QString::fromUtf8(address));
        EXPECT_TRUE(link->Open()) << address;
    }
    EXPECT_EQ(recorder.urls.size(), 3);
}

TEST_F(HyperLink, TheCaptionIsHotAndHandOnlyUnderTheCursor) {
    TestLink* link = Make(QStringLiteral("https://www.example.com/"));
    const Rect text = link->TextRect();
    const COLORREF link_color = kAccent;  // HIGHLIGHT
    const COLORREF hot_color = HotLinkColor(kAccent);

    zvtest::gui::MoveCursor(link->mapToGlobal(QPoint(text.left - 5, 15)));
    EXPECT_FALSE(link->IsHot());
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    QImage image = link->grab().toImage();
    EXPECT_GT(Count(image, text, link_color), 10);  // the underline at least
    EXPECT_EQ(Count(image, text, hot_color), 0);

    zvtest::gui::MoveCursor(link->mapToGlobal(Centre(text)));
    EXPECT_TRUE(link->IsHot());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    image = link->grab().toImage();
    EXPECT_GT(Count(image, text, hot_color), 10);
    // No pixel of the normal colour is left, so the underline changes colour together with the
    // text.
    EXPECT_EQ(Count(image, text, link_color), 0);
    link->OnHoverTimer();  // the cursor is still on the caption
    EXPECT_TRUE(link->IsHot());

    // This point is still inside the control, so leaving the caption is enough to end the hot
    // state.
    zvtest::gui::MoveCursor(link->mapToGlobal(QPoint(text.right + 5, 15)));
    link->OnHoverTimer();
    EXPECT_FALSE(link->IsHot());
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HyperLink, TheFocusFrameIsAroundTheCaption) {
    TestLink* link = Make(QStringLiteral("https://www.example.com/"));
    const Rect text = link->TextRect();
    // Right and bottom are exclusive. The frame touches the caption at the left and top, but
    // leaves one free column at the right and two free rows below: with text.right = 130 its last
    // column is 131.
    const Rect frame{text.left - 1, text.top - 1, text.right + 2, text.bottom + 3};
    QImage image = link->grab().toImage();
    EXPECT_EQ(Pixel(image, frame.left, frame.top), kFace);
    link->setFocus();
    image = link->grab().toImage();
    // Every other pixel of the frame inverted, the corner first.
    const COLORREF inverted = RGB(255 - 240, 255 - 240, 255 - 240);
    // The face is 240 in each channel, so inverting gives 255 - 240 = 15.
    EXPECT_EQ(Pixel(image, frame.left, frame.top), inverted);
    EXPECT_EQ(Pixel(image, frame.left + 1, frame.top), kFace);
    // A pixel is inverted when its distance from the first corner, across plus down, is even. The
    // last corner is Width - 1 + Height - 1 away, which has the parity of Width + Height: 63 by 20
    // gives 81, odd, so the face stays.
    EXPECT_EQ(Pixel(image, frame.right - 1, frame.bottom - 1),
              (frame.Width() + frame.Height()) % 2 == 0 ? inverted : kFace);
    EXPECT_EQ(Pixel(image, frame.left, frame.top + 2), inverted);
}

}  // namespace
}  // namespace QorControls::test
