/*
 * Builds the comparison functions that sort the order lists and picks one by list kind and combo
 * entry. Key functions answer with a sign; the comparators chain them, going on to the next key
 * only when the last one was level, and return whether a comes first. The price getter is a
 * template argument, so ordinary and multileg lists share the same chains. Short codes and the
 * user's firm code are looked up during comparisons, so they must not change while a sort runs.
 */
#include "base/order_sort.h"

#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "base/app_globals.h"
#include "base/instrument_codes.h"
#include "plat/text.h"

namespace {

// The text lowered character by character (the locale's LC_CTYPE), as wide
// characters for wcscoll.
std::wstring Folded(std::string_view text) {
    const std::u16string u16 = plat::Utf8ToUtf16(text);
    std::wstring out;
    out.reserve(u16.size());
    for (size_t i = 0; i < u16.size(); ++i) {
        char32_t c = u16[i];
        // A surrogate pair is joined into one character before it is lowered: 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A unit without its partner goes on by itself.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 &&
            u16[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    }
    return out;
}

// The first N bytes of a code, up to its first zero byte, zero-padded.
template <size_t N>
std::array<char, N> Padded(std::string_view text) {
    std::array<char, N> out{};
    // Without a zero byte find returns npos, and the minimum then cuts at N.
    text = text.substr(0, std::min(text.find('\0'), N));
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// Each key: <0 when a comes first, >0 when b does, 0 when level.
int ClientKey(const OrderSortView& a, const OrderSortView& b) {
    // Only the three bytes after the first four count, so "ABCD123" compares as "123". The clamped
    // offset keeps substr from throwing on a shorter code, which becomes three zero bytes and
    // sorts ahead of other codes.
    const auto ca = Padded<3>(a.client_code.substr(std::min<size_t>(4, a.client_code.size())));
    const auto cb = Padded<3>(b.client_code.substr(std::min<size_t>(4, b.client_code.size())));
    return std::memcmp(ca.data(), cb.data(), 3);
}

int InstrumentKey(const OrderSortView& a, const OrderSortView& b) {
    const std::string code_a = InstrumentShortCode(a.isin_id);
    const std::string code_b = InstrumentShortCode(b.isin_id);
    return CompareShortCodes(code_a, code_b);
}

int PriceKey(double a, double b) {
    const bool nan_a = std::isnan(a);
    const bool nan_b = std::isnan(b);
    // NaN compares false with every number, so it would be level with all prices and break the
    // consistent order a sort needs. It goes last instead: NaN against 5.0 gives 1 - 0 = 1, and
    // two NaNs are level.
    if (nan_a || nan_b) return static_cast<int>(nan_a) - static_cast<int>(nan_b);
    return a < b ? -1 : (b < a ? 1 : 0);
}

int IdKey(const OrderSortView& a, const OrderSortView& b) {
    return a.id_ord < b.id_ord ? -1 : (b.id_ord < a.id_ord ? 1 : 0);
}

bool IsOwnFirm(const OrderSortView& o, const std::array<char, CSharedCode::kMaxSize>& own) {
    const auto firm = Padded<4>(o.firm);
    return std::memcmp(firm.data(), own.data(), 4) == 0;
}

// Other firms first; the user's firm's orders by client.
int FirmKeys(const OrderSortView& a, const OrderSortView& b) {
    // One copy serves both tests, so the two orders are measured against the same firm code.
    const auto own = g_szFirmCode.Bytes();
    const bool own_a = IsOwnFirm(a, own);
    const bool own_b = IsOwnFirm(b, own);
    if (own_a != own_b) return own_a ? 1 : -1;
    // Two orders of other firms are level here even when their firms differ; a later key of the
    // caller, if there is one, decides.
    return own_a ? ClientKey(a, b) : 0;
}

double Price(const OrderSortView& o) {
    return o.price;
}
double SwapPrice(const OrderSortView& o) {
    return o.swap_price;
}

template <double (*P)(const OrderSortView&)>
int InstrumentPriceId(const OrderSortView& a, const OrderSortView& b) {
    if (int c = InstrumentKey(a, b)) return c;
    if (int c = PriceKey(P(a), P(b))) return c;
    // The id comes last, so orders with different ids are not level even at the same instrument
    // and price.
    return IdKey(a, b);
}

template <double (*P)(const OrderSortView&)>
bool ByCode(const OrderSortView& a, const OrderSortView& b) {
    if (int c = ClientKey(a, b)) return c < 0;
    return InstrumentPriceId<P>(a, b) < 0;
}

template <double (*P)(const OrderSortView&)>
bool ByIsin(const OrderSortView& a, const OrderSortView& b) {
    return InstrumentPriceId<P>(a, b) < 0;
}

template <double (*P)(const OrderSortView&)>
bool NegotiatedByCode(const OrderSortView& a, const OrderSortView& b) {
    if (int c = FirmKeys(a, b)) return c < 0;
    return InstrumentPriceId<P>(a, b) < 0;
}

template <double (*P)(const OrderSortView&)>
bool NegotiatedByIsin(const OrderSortView& a, const OrderSortView& b) {
    if (int c = InstrumentKey(a, b)) return c < 0;
    if (int c = PriceKey(P(a), P(b))) return c < 0;
    return FirmKeys(a, b) < 0;
}

}  // namespace

int CompareShortCodes(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    // Codes that differ only in case, such as "ab" and "AB", can come out level here although
    // their bytes differ, and the caller's next key then decides.
    return std::wcscoll(Folded(a).c_str(), Folded(b).c_str());
}

bool CompareOrdersByCode(const OrderSortView& a, const OrderSortView& b) {
    return ByCode<Price>(a, b);
}
bool CompareOrdersByIsin(const OrderSortView& a, const OrderSortView& b) {
    return ByIsin<Price>(a, b);
}
bool CompareMultilegOrdersByCode(const OrderSortView& a, const OrderSortView& b) {
    return ByCode<SwapPrice>(a, b);
}
bool CompareMultilegOrdersByIsin(const OrderSortView& a, const OrderSortView& b) {
    return ByIsin<SwapPrice>(a, b);
}
bool CompareNegotiatedOrdersByCode(const OrderSortView& a, const OrderSortView& b) {
    return NegotiatedByCode<Price>(a, b);
}
bool CompareNegotiatedOrdersByIsin(const OrderSortView& a, const OrderSortView& b) {
    return NegotiatedByIsin<Price>(a, b);
}
bool CompareNegotiatedMultilegOrdersByCode(const OrderSortView& a, const OrderSortView& b) {
    return NegotiatedByCode<SwapPrice>(a, b);
}
bool CompareNegotiatedMultilegOrdersByIsin(const OrderSortView& a, const OrderSortView& b) {
    return NegotiatedByIsin<SwapPrice>(a, b);
}

OrderLess OrderSortForCombo(OrderList list, int entry) {
    // Any entry other than 1, negative ones included, selects the order by code.
    const bool second = entry == 1;
    switch (list) {
        case OrderList::kOwn:
            return second ? CompareOrdersByIsin : CompareOrdersByCode;
        case OrderList::kMultileg:
            return second ? CompareMultilegOrdersByIsin : CompareMultilegOrdersByCode;
        case OrderList::kNegotiated:
            return second ? CompareNegotiatedOrdersByIsin : CompareNegotiatedOrdersByCode;
        case OrderList::kNegotiatedMultileg:
            return second ? CompareNegotiatedMultilegOrdersByIsin
                          : CompareNegotiatedMultilegOrdersByCode;
    }
    return CompareOrdersByCode;
}
