/*
 * Answers Windows system colour indexes from the application's Qt palette. SysColor maps an index
 * through kSources to a palette group and role, and keeps the results in one table that is
 * refilled when the palette's cache key changes. Indexes without a matching role, and calls made
 * before there is an application, get the fixed Windows defaults. WindowsDefaultPalette goes the
 * other way and builds a palette from those defaults.
 */
#include "controls/sys_color.h"

#include <QGuiApplication>
#include <array>

namespace QorControls {

namespace {

// Where one colour index is read from. kSources holds these by position, so entry 17 must be the
// one for COLOR_GRAYTEXT; a row put in or left out would shift the colours after it.
struct Source {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette role of each index; NoRole keeps the Windows default.
constexpr std::array<Source, kSysColorCount> kSources{{
    {QPalette::Active, QPalette::Mid},                // COLOR_SCROLLBAR
    {QPalette::Active, QPalette::NoRole},             // COLOR_BACKGROUND
    {QPalette::Active, QPalette::Highlight},          // COLOR_ACTIVECAPTION
    {QPalette::Inactive, QPalette::Highlight},        // COLOR_INACTIVECAPTION
    {QPalette::Active, QPalette::Window},             // COLOR_MENU
    {QPalette::Active, QPalette::Base},               // COLOR_WINDOW
    {QPalette::Active, QPalette::NoRole},             // COLOR_WINDOWFRAME
    {QPalette::Active, QPalette::WindowText},         // COLOR_MENUTEXT
    {QPalette::Active, QPalette::Text},               // COLOR_WINDOWTEXT
    {QPalette::Active, QPalette::HighlightedText},    // COLOR_CAPTIONTEXT
    {QPalette::Active, QPalette::NoRole},             // COLOR_ACTIVEBORDER
    {QPalette::Active, QPalette::NoRole},             // COLOR_INACTIVEBORDER
    {QPalette::Active, QPalette::NoRole},             // COLOR_APPWORKSPACE
    {QPalette::Active, QPalette::Highlight},          // COLOR_HIGHLIGHT
    {QPalette::Active, QPalette::HighlightedText},    // COLOR_HIGHLIGHTTEXT
    {QPalette::Active, QPalette::Button},             // COLOR_BTNFACE
    {QPalette::Active, QPalette::Dark},               // COLOR_BTNSHADOW
    {QPalette::Disabled, QPalette::Text},             // COLOR_GRAYTEXT
    {QPalette::Active, QPalette::ButtonText},         // COLOR_BTNTEXT
    {QPalette::Inactive, QPalette::HighlightedText},  // COLOR_INACTIVECAPTIONTEXT
    {QPalette::Active, QPalette::Light},              // COLOR_BTNHIGHLIGHT
    {QPalette::Active, QPalette::Shadow},             // COLOR_3DDKSHADOW
    {QPalette::Active, QPalette::Midlight},           // COLOR_3DLIGHT
    {QPalette::Active, QPalette::ToolTipText},        // COLOR_INFOTEXT
    {QPalette::Active, QPalette::ToolTipBase},        // COLOR_INFOBK
    {QPalette::Active, QPalette::NoRole},             // 25, unused
    {QPalette::Active, QPalette::Link},               // COLOR_HOTLIGHT
    {QPalette::Active, QPalette::Highlight},          // COLOR_GRADIENTACTIVECAPTION
    {QPalette::Inactive, QPalette::Highlight},        // COLOR_GRADIENTINACTIVECAPTION
    {QPalette::Active, QPalette::Highlight},          // COLOR_MENUHILIGHT
    {QPalette::Active, QPalette::Window},             // COLOR_MENUBAR
}};

// The colours worked out for one palette. The flag is needed beside the key, since no key value is
// set aside to mean that nothing has been stored yet.
struct Table {
    bool filled = false;
    qint64 palette_key = 0;
    std::array<COLORREF, kSysColorCount> colors{};
};

Table& TheTable() {
    // Built on first use and shared by the calls to SysColor for the life of the process.
    static Table table;
    return table;
}

}  // namespace

COLORREF SysColor(int index) {
    if (index < 0 || index >= kSysColorCount) return 0;
    // Without an application there is no palette to follow. This answer isn't stored, so the table
    // is first filled once the application's palette can be read.
    if (!qGuiApp) return WindowsDefaultSysColor(index);
    Table& table = TheTable();
    // The copy keeps the key and the colours from one and the same palette. A changed palette has
    // another cacheKey, so the next call refills the whole table and nobody has to announce the
    // change.
    const QPalette palette = QGuiApplication::palette();
    if (!table.filled || table.palette_key != palette.cacheKey()) {
        for (int i = 0; i < kSysColorCount; ++i) {
            const Source& s = kSources[static_cast<size_t>(i)];
            table.colors[static_cast<size_t>(i)] = s.role == QPalette::NoRole
                                                       ? WindowsDefaultSysColor(i)
                                                       : FromQColor(palette.color(s.group, s.role));
        }
        table.palette_key = palette.cacheKey();
        table.filled = true;
    }
    return table.colors[static_cast<size_t>(index)];
}

QPalette WindowsDefaultPalette() {
    auto c = [](int index) { return ToQColor(WindowsDefaultSysColor(index)); };
    QPalette p;
    // The groups start out alike, so an inactive window looks like the active one. The disabled
    // exceptions must come after this loop, which would otherwise overwrite them.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // SysColor reads COLOR_MENU and COLOR_MENUBAR from Window, so with this palette in use
        // both give the default of COLOR_BTNFACE.
        p.setColor(group, QPalette::Window, c(COLOR_BTNFACE));
        p.setColor(group, QPalette::WindowText, c(COLOR_WINDOWTEXT));
        p.setColor(group, QPalette::Base, c(COLOR_WINDOW));
        p.setColor(group, QPalette::AlternateBase, c(COLOR_3DLIGHT));
        p.setColor(group, QPalette::ToolTipBase, c(COLOR_INFOBK));
        p.setColor(group, QPalette::ToolTipText, c(COLOR_INFOTEXT));
        p.setColor(group, QPalette::PlaceholderText, c(COLOR_GRAYTEXT));
        p.setColor(group, QPalette::Text, c(COLOR_WINDOWTEXT));
        p.setColor(group, QPalette::Button, c(COLOR_BTNFACE));
        p.setColor(group, QPalette::ButtonText, c(COLOR_BTNTEXT));
        p.setColor(group, QPalette::BrightText, c(COLOR_BTNHIGHLIGHT));
        p.setColor(group, QPalette::Light, c(COLOR_BTNHIGHLIGHT));
        p.setColor(group, QPalette::Midlight, c(COLOR_3DLIGHT));
        p.setColor(group, QPalette::Mid, c(COLOR_SCROLLBAR));
        p.setColor(group, QPalette::Dark, c(COLOR_BTNSHADOW));
        p.setColor(group, QPalette::Shadow, c(COLOR_3DDKSHADOW));
        p.setColor(group, QPalette::Highlight, c(COLOR_HIGHLIGHT));
        p.setColor(group, QPalette::HighlightedText, c(COLOR_HIGHLIGHTTEXT));
        p.setColor(group, QPalette::Link, c(COLOR_HOTLIGHT));
    }
    // Disabled controls: grey text on the face colour, as Windows paints them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(COLOR_GRAYTEXT));
    // A disabled field gets the face colour in place of the window colour, so it blends into the
    // surface around it.
    p.setColor(QPalette::Disabled, QPalette::Base, c(COLOR_BTNFACE));
    return p;
}

}  // namespace QorControls
