// The option board on an X server of the test's own: a screenshot
// (<build>/gui-shots/option_board.png) of a board with series A folded and
// series B unfolded, kept for review. The saved file is read back through
// the converter (`convert shot.png ppm:-`): the central strike's cell has
// the ColorCentralStrike background and B's header band the button face
// across the whole row.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/res_string.h"
#include "board/board_stand_in.h"
#include "board/opt_pane_view.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/sys_color.h"
#include "zezize_ru.h"
#include "zvtest/gui.h"

namespace {

namespace qc = QorControls;
using boardtest::kFut;
using boardtest::kFut2;
using boardtest::StandInStores;

// The screenshot as the converter reads the file: its binary PPM.
struct Ppm {
    int width = 0, height = 0;
    std::string pixels;
    uint32_t At(int x, int y) const {  // as a COLORREF
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
        return static_cast<uint8_t>(pixels[i]) | (static_cast<uint8_t>(pixels[i + 1]) << 8) |
               (static_cast<uint8_t>(pixels[i + 2]) << 16);
    }
};

bool ReadThroughConverter(const std::string& png, Ppm& out) {
    const std::string command = "convert '" + png + "' ppm:-";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return false;
    std::string data;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) data.append(buffer, n);
    // "P6\n<w> <h>\n255\n" then the pixels.
    int max = 0, consumed = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &out.width, &out.height, &max, &consumed) != 3 ||
        max != 255)
        return false;
    out.pixels = data.substr(static_cast<size_t>(consumed) + 1);
    return out.pixels.size() >= static_cast<size_t>(out.width) * out.height * 3;
}

TEST(OptionBoardX11, AFoldedAndAnUnfoldedSeries) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    SetResourceModule(&ZezizeRussianTable);
    qc::SetLogPixelsY(96);
    const CColorTable saved = g_ColorTable;
    g_ColorTable = CColorTable(OptionColorTableLayout());
    g_nServerTimeOffset = 0;
    auto stores = std::make_shared<StandInStores>();
    stores->Put(1, "A", 100, 0);
    stores->Put(2, "A", 100, 1);
    stores->Put(3, "B", 50, 0, 0x40, kFut2);
    stores->Put(4, "B", 50, 1, 0x40, kFut2);
    stores->Put(5, "B", 60, 0, 0x40, kFut2);
    stores->Put(6, "B", 60, 1, 0x40, kFut2);
    stores->central[kFut2] = 60;
    stores->central[kFut] = 100;

    COptPaneView view(stores, nullptr, {});
    view.SetExpandedSeries({{"A", 0}});
    view.resize(1000, 300);
    view.move(50, 50);
    view.OnInitialUpdate();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&view));
    view.List()->SetGridStyle(0);
    view.List()->clearSelection();
    view.List()->setCurrentIndex(QModelIndex());
    view.repaint();
    QTest::qWait(300);               // a painted frame reaches the server
    ASSERT_EQ(view.ItemCount(), 4);  // A, B, 50, 60

    const std::string shot = zvtest::gui::SaveScreenShot("option_board");
    ASSERT_FALSE(shot.empty());
    Ppm image;
    ASSERT_TRUE(ReadThroughConverter(shot, image));

    QAbstractItemView* list = view.List();
    const auto screen = [&](int row, int column, int dx) {
        const QRect r = list->visualRect(list->model()->index(row, column));
        return list->viewport()->mapToGlobal(QPoint(r.left() + dx, r.center().y()));
    };
    const QPoint central = screen(3, vireza::board::kStrikeColumn, 2);
    EXPECT_EQ(image.At(central.x(), central.y()),
              g_ColorTable.entries[vireza::board::kCentralStrike].fon);
    const QPoint other = screen(2, vireza::board::kStrikeColumn, 2);
    EXPECT_EQ(image.At(other.x(), other.y()), g_ColorTable.entries[vireza::board::kStrUsual].fon);
    // B's band: the button face from the list's left edge to its right one,
    // one pixel below the row's top (above its text).
    const QRect band = list->visualRect(list->model()->index(1, 2));
    const uint32_t face = qc::SysColor(qc::COLOR_BTNFACE);
    for (int x = 1; x < list->viewport()->width(); x += 23) {
        const QPoint at = list->viewport()->mapToGlobal(QPoint(x, band.top() + 1));
        EXPECT_EQ(image.At(at.x(), at.y()), face) << x;
    }

    g_ColorTable = saved;
    qc::SetLogPixelsY(0);
    SetResourceModule(nullptr);
}

}  // namespace
