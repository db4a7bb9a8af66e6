// The futures terminal's colour table: for each entry an enabled flag, a
// text colour and a background colour (COLORREF values, 0x00BBGGRR), with
// their defaults; the settings read the user's values into it. The lists
// paint price changes and own orders with it. GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct ColorEntry {
    int32_t on = 1;
    uint32_t text = 0;
    uint32_t fon = 0;  // background
};

enum class ColorId : int {
    SellUp,
    SellDown,
    BuyUp,
    BuyDown,
    MySell,
    MyBuy,
    DealUp,
    DealEq,
    DealDown,
    StrUsual,
    StrSelect,
    OrdersOutOfBound,
    kCount
};

struct CColorTable {
    std::array<ColorEntry, static_cast<size_t>(ColorId::kCount)> entries{{
        {1, 0x000000, 0x00FF00},  // ColorSellUp
        {1, 0x000000, 0x0000FF},  // ColorSellDown
        {1, 0x000000, 0x00FF00},  // ColorBuyUp
        {1, 0x000000, 0x0000FF},  // ColorBuyDown
        {1, 0x0000FF, 0xFFFFFF},  // ColorMySell
        {1, 0x00BE00, 0xFFFFFF},  // ColorMyBuy
        {1, 0x000000, 0x00FF00},  // ColorDealUp
        {1, 0x000000, 0x00FFFF},  // ColorDealEq
        {1, 0x000000, 0x0000FF},  // ColorDealDown
        {1, 0x000000, 0xFFFFFF},  // ColorStrUsual
        {1, 0xFFFFFF, 0xFF0000},  // ColorStrSelect
        {1, 0xFFFFFF, 0x0000FF},  // HighlightOrdersOutOfBound
    }};
    const ColorEntry& operator[](ColorId id) const { return entries[static_cast<size_t>(id)]; }
    ColorEntry& operator[](ColorId id) { return entries[static_cast<size_t>(id)]; }
};

// The application's table.
extern CColorTable g_ColorTable;
