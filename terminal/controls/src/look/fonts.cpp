/*
 * Converts fonts between LogFont records and QFont, and supplies the stock and menu fonts that Qt
 * reports. Sizes in a LogFont are pixels, so LogFontFromFont turns a point size into pixels with
 * LogPixelsY, while FontFromLogFont needs no resolution. That resolution is one value for the
 * whole process: the override from SetLogPixelsY if set, else the primary screen's.
 */
#include "controls/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QorControls {

namespace {
int g_log_pixels_y = 0;  // 0: the screen's
}

QFont FontFromLogFont(const LogFont& lf) {
    QFont font;
    switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN:
            font.setStyleHint(QFont::Serif);
            break;
        case FF_SWISS:
            font.setStyleHint(QFont::SansSerif);
            break;
        case FF_MODERN:
            font.setStyleHint(QFont::Monospace);
            break;
        case FF_SCRIPT:
            font.setStyleHint(QFont::Cursive);
            break;
        case FF_DECORATIVE:
            font.setStyleHint(QFont::Decorative);
            break;
        default:
            break;
    }
    const std::string_view face = lf.FaceName();
    if (!face.empty())
        font.setFamily(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())));
    // The sign of the height is dropped, so -12 and 12 both give 12 pixels; zero keeps QFont's
    // default size.
    if (lf.lfHeight != 0) font.setPixelSize(std::abs(lf.lfHeight));
    // QFont weights end at 1000, so larger ones are cut there, and zero or less counts as unset.
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min(lf.lfWeight, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH) font.setFixedPitch(true);
    if (lf.lfQuality == NONANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::NoAntialias);
    else if (lf.lfQuality >= ANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

LogFont LogFontFromFont(const QFont& font) {
    LogFont lf;
    int pixels = font.pixelSize();
    // A font sized in points has a pixelSize of -1, so its points are converted: 9 points at 96
    // dpi give 9 * 96 / 72 = 12 pixels.
    if (pixels <= 0)
        pixels = static_cast<int>(std::lround(font.pointSizeF() * LogPixelsY() / 72.0));
    // Negative is the Windows form for a character height; FontFromLogFont takes the absolute
    // value, so the size survives a round trip.
    lf.lfHeight = -pixels;
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    if (font.styleStrategy() & QFont::NoAntialias)
        lf.lfQuality = NONANTIALIASED_QUALITY;
    else if (font.styleStrategy() & QFont::PreferAntialias)
        lf.lfQuality = ANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = font.fixedPitch() ? FIXED_PITCH : DEFAULT_PITCH;
    lf.SetFaceName(font.family().toStdString());
    return lf;
}

QFont StockFont(int id) {
    const bool fixed = id == OEM_FIXED_FONT || id == ANSI_FIXED_FONT || id == SYSTEM_FIXED_FONT;
    return QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
}

QFont MenuFont() {
    return QApplication::font("QMenu");
}

int LogPixelsY() {
    if (g_log_pixels_y > 0) return g_log_pixels_y;
    // Without an application object or a screen the answer is 96.
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

void SetLogPixelsY(int dpi) {
    g_log_pixels_y = dpi > 0 ? dpi : 0;
}

}  // namespace QorControls
