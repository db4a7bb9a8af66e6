// A toolbar in a main window that owns its commands (one action per id),
// over a resource module with its tooltips and two bitmap strips of four
// images (100 with the key RGB(192, 192, 192), 131 the high-colour one with
// the key 0xFF00FF): a pixel of the colour key at each image's top-left
// corner, the rest a solid colour per image.
#pragma once

#include <QAction>
#include <QBuffer>
#include <QMainWindow>
#include <map>

#include "base/res_string.h"
#include "controls/qor_tool_bar.h"
#include "controls_test.h"

namespace QorControls::test {

constexpr COLORREF kImageColours[] = {RGB(200, 100, 0), RGB(0, 128, 64), RGB(30, 60, 250),
                                      RGB(90, 0, 90)};
// The flat bar's background: QorBlendColor(BTNFACE, WINDOW); its lines:
// QorBlendColor(BTNSHADOW, BTNFACE).
// The high-colour bitmap 131: every image in one colour.
constexpr COLORREF kHighColour = RGB(10, 20, 30);
constexpr COLORREF kBarFace = RGB(245, 245, 245);
constexpr COLORREF kBarLine = RGB(184, 184, 184);

class ToolBarResources {
  public:
    ToolBarResources() {
        m_png[0] = Strip(RGB(192, 192, 192), kImageColours);
        const COLORREF high[] = {kHighColour, kHighColour, kHighColour, kHighColour};
        m_png[1] = Strip(RGB(255, 0, 255), high);
        for (int i = 0; i < 2; ++i)
            m_bitmaps[i] = {i == 0 ? 100u : 131u, static_cast<uint32_t>(m_png[i].size()),
                            reinterpret_cast<const unsigned char*>(m_png[i].constData())};
        m_table = {
            ZV_LANG_TABLE_VERSION, 2, m_strings, 0, nullptr, 0, nullptr, 2, m_bitmaps, 0, nullptr};
        SetResourceModule(&m_table);
    }
    ~ToolBarResources() { SetResourceModule(nullptr); }

  private:
    // Four 16 x 15 images in the colours, the key at each one's top-left.
    static QByteArray Strip(COLORREF key, const COLORREF (&colours)[4]) {
        QImage strip(64, 15, QImage::Format_RGB32);
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 16; ++x)
                    strip.setPixelColor(16 * i + x, y,
                                        ToQColor(x == 0 && y == 0 ? key : colours[i]));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        strip.save(&buffer, "PNG");
        return png;
    }

    QByteArray m_png[2];
    ZvLangBitmap m_bitmaps[2]{};
    const ZvLangString m_strings[2] = {{100, 16, "Open a file\nOpen"}, {101, 5, "Print"}};
    ZvLangResourceTable m_table{};
};

class ToolBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CQorControl::SetControlType(1);
        window_.setGeometry(100, 100, 500, 300);
        bar_ = new CQorToolBar(&window_);
        bar_->Create(&window_, CBRS_GRIPPER | CBRS_ALIGN_TOP);
        bar_->setWindowTitle(QStringLiteral("Tools"));
        bar_->SetSizes({23, 22}, {16, 15});
        bar_->SetButtons({100, 0, 101, 102, 103});
        bar_->SetBitmaps(100, 0);
        for (uint32_t id : {100u, 101u, 102u}) {
            auto* action = new QAction(&window_);
            action->setData(id);
            QObject::connect(action, &QAction::triggered, [this, id] { ++triggered_[id]; });
            window_.addAction(action);
            actions_[id] = action;
        }
        window_.addToolBar(Qt::TopToolBarArea, bar_);
        window_.setCentralWidget(new QWidget);
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&window_));
        // The idle update enables the buttons with enabled actions.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Disabled(0); }, 10000));
    }
    void TearDown() override { CQorControl::SetControlType(0); }

    bool Disabled(int i) const { return (bar_->GetButtonStyle(i) >> 16) & TBSTATE_DISABLED; }
    QPoint Centre(int i) const { return bar_->ButtonRect(i).center(); }
    QImage Grab() const { return bar_->Client()->grab().toImage(); }

    ToolBarResources resources_;
    QMainWindow window_;
    CQorToolBar* bar_ = nullptr;
    std::map<uint32_t, QAction*> actions_;
    std::map<uint32_t, int> triggered_;
};

}  // namespace QorControls::test
