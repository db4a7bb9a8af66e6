/*
 * Keeps what the docking windows share: one set of colours and fonts, the name and flags of each
 * window kind, and the list of floating pane trees. GetDockLook fills the look on first use
 * through InitDockColors, which ends by calling CreateDockFonts. Both write into the same static
 * object, so calling them again refreshes the look for those who already hold a reference. Nothing
 * here takes a lock, so the users of this state must keep to one thread.
 */
#include "gui/dock_globals.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <array>

#include "controls/core/log_font.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/sys_color.h"

namespace qc = QorControls;

namespace {

DockLook& Look() {
    static DockLook look;
    return look;
}
bool g_look_filled = false;

// The bar thickness of a font: its point size times 1.9, truncated; 14
// without a screen.
int BarThickness(const QFont& font) {
    if (!QGuiApplication::primaryScreen()) return 14;
    const int points = qc::MulDiv(QFontMetrics(font).height(), 72, qc::LogPixelsY());
    // For example 9 points give 17.1, so a bar of 17 pixels; a size of zero or less falls back to
    // 14 too.
    return points > 0 ? static_cast<int>(points * 1.9) : 14;
}

QColor ToColor(qc::COLORREF c) {
    return QColor(qc::GetRValue(c), qc::GetGValue(c), qc::GetBValue(c));
}

}  // namespace

DockLook& GetDockLook() {
    if (!g_look_filled) InitDockColors();
    return Look();
}

void InitDockColors() {
    // CreateDockFonts does not set this flag, so after a call to it alone the next GetDockLook
    // still fills the colours and makes the fonts again.
    g_look_filled = true;
    DockLook& look = Look();
    using qc::SysColor;
    look.pane_face = SysColor(qc::COLOR_BTNFACE);
    look.hot = qc::QorBlendColor(SysColor(qc::COLOR_WINDOW), SysColor(qc::COLOR_HIGHLIGHT));
    // Derived from the blend just stored, so it has to follow the line that sets hot.
    look.hot_dark = qc::DarkenDockColor(look.hot);
    look.tab_text = SysColor(qc::COLOR_BTNTEXT);
    look.active_caption_text = SysColor(qc::COLOR_CAPTIONTEXT);
    look.inactive_caption_text = SysColor(qc::COLOR_BTNTEXT);
    look.shadow = SysColor(qc::COLOR_BTNSHADOW);
    look.active_caption = SysColor(qc::COLOR_ACTIVECAPTION);
    look.inactive_caption = SysColor(qc::COLOR_BTNFACE);
    look.highlight_edge = SysColor(qc::COLOR_BTNHIGHLIGHT);
    look.selected_tab = qc::QorBlendColor(SysColor(qc::COLOR_BTNFACE), SysColor(qc::COLOR_WINDOW));
    CreateDockFonts();
}

void CreateDockFonts() {
    DockLook& look = Look();
    qc::LogFont lf = qc::LogFontFromFont(qc::StockFont(qc::DEFAULT_GUI_FONT));
    lf.lfOutPrecision = 7;  // OUT_TT_ONLY_PRECIS
    lf.lfQuality = 4;       // ANTIALIASED_QUALITY
    look.font = qc::FontFromLogFont(lf);
    // Both angles are in tenths of a degree: 2700 turns the text by 270 degrees, to run downwards.
    // The rest of the font stays the same as the horizontal one.
    lf.lfEscapement = lf.lfOrientation = 2700;
    look.vertical_font = qc::FontFromLogFont(lf);
    look.bar_thickness = BarThickness(look.font);
    look.vertical_bar_thickness = BarThickness(look.vertical_font);
}

void DockGradientFill(QPainter& painter, const QRect& rect, qc::COLORREF from, qc::COLORREF to,
                      bool vertical) {
    QLinearGradient gradient(rect.topLeft(), vertical ? rect.bottomLeft() : rect.topRight());
    gradient.setColorAt(0, ToColor(from));
    gradient.setColorAt(1, ToColor(to));
    painter.fillRect(rect, gradient);
}

void SetDockWindowAlpha(QWidget* window, int alpha) {
    // Alpha runs from 0, fully clear, to 255, opaque; values outside are pulled in, so 300 gives
    // 1.0, and 51 gives 0.2.
    window->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
}

// Each entry is filled on the first request for its kind and then reused, with an empty name
// marking one not yet made. The kind's value indexes both arrays, so the rows of kMade must stay
// in the enum's order, and a new kind needs a row here and a larger array.
const DockWindowClass& RegisterDockWindowClass(DockWindowKind kind) {
    static std::array<DockWindowClass, 5> classes;
    struct Made {
        const char* name;
        Qt::WindowFlags flags;
    };
    static const Made kMade[] = {
        {"ZvFloatingWnd", Qt::Tool | Qt::NoDropShadowWindowHint},
        {"ZvDragWnd", Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint},
        {"ZvDragFrame", Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint},
        {"ZvDragFrameShadow", Qt::ToolTip | Qt::FramelessWindowHint},
        {"ZvSlideBar", Qt::Widget | Qt::NoDropShadowWindowHint},
    };
    const auto index = static_cast<size_t>(kind);
    DockWindowClass& made = classes[index];
    if (made.name.isEmpty()) {
        made.name = QString::fromLatin1(kMade[index].name);
        made.flags = kMade[index].flags;
    }
    return made;
}

namespace {

QList<Docking::CVirtualPane*>& Trees() {
    static QList<Docking::CVirtualPane*> trees;
    return trees;
}

}  // namespace

const QList<Docking::CVirtualPane*>& FloatingPaneTrees() {
    return Trees();
}

// The list stores the bare pointer once, however often it is added. It does not own the tree, so a
// tree must be taken out with RemoveFloatingPaneTree before it is deleted.
void AddFloatingPaneTree(Docking::CVirtualPane* root) {
    if (!Trees().contains(root)) Trees().append(root);
}

void RemoveFloatingPaneTree(Docking::CVirtualPane* root) {
    Trees().removeAll(root);
}

bool IsFloatingPaneTree(const Docking::CVirtualPane* root) {
    // The cast only fits the list's element type; the pointer is compared, not written through.
    return Trees().contains(const_cast<Docking::CVirtualPane*>(root));
}
