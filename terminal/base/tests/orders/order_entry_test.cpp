// The order kinds' types and the reasons an order was not added, shown and
// written to the protocol, with the built-in Russian strings and with an
// English pack.
#include "base/order_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "testing/protocol_setup.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// The reply codes with a string of their own, and the string.
const struct {
    // Passed to ShowAddOrderError as it stands; code 0 is left out of the table because it shows
    // no box.
    int32_t code;
    // Id handed to LoadResString, so the same table serves both languages: the text is looked up
    // when a test runs.
    uint32_t string;
} kReasons[] = {
    {1, 1964},  {2, 1965},   {3, 1966},   {4, 1967},  {5, 1968},  {6, 1969},  {7, 1970},
    {8, 1971},  {10, 1978},  {11, 1979},  {12, 1980}, {13, 1981}, {14, 1982}, {15, 1983},
    {16, 1984}, {17, 1985},  {18, 1986},  {19, 1987}, {20, 1988}, {21, 1989}, {22, 1990},
    {23, 1991}, {24, 1992},  {25, 1993},  {26, 1994}, {27, 1995}, {28, 1996}, {29, 1997},
    {30, 1998}, {31, 1999},  {32, 2000},  {34, 1977}, {35, 2001}, {40, 2002}, {51, 2003},
    {52, 2004}, {680, 2005}, {681, 2006},
};

// Fixture that records boxes and protocol entries through one ProtocolSetup. The built-in strings
// are current until a test calls English().
class OrderEntry : public ::testing::Test {
  protected:
    std::string Protocol() const { return m_setup.Protocol(); }
    // Makes the English pack current.
    void English() { m_setup.SelectPack(ZV_ORDERS_TEST_PACK); }

    // Shows every code of the table and two outside it: each box and each
    // protocol entry holds the header and the code's text; code 0 nothing.
    void ShowsEveryReason(const std::string& header, const std::string& other) {
        // Built on each call and not once for the class, because LoadResString must read the
        // strings that are current now; a pack has to be selected before this point.
        std::vector<std::pair<int32_t, std::string>> expected;
        for (const auto& r : kReasons) expected.emplace_back(r.code, LoadResString(r.string));
        // 9 and -33 have no row in the table, so they get the general text with the number
        // appended, such as "Код возврата = 9".
        expected.emplace_back(9, other + "9");
        expected.emplace_back(-33, other + "-33");
        for (const auto& [code, reason] : expected) {
            // An id without a text would otherwise make the checks below compare against the
            // header alone.
            ASSERT_FALSE(reason.empty()) << code;
            ShowAddOrderError(code);
            // back() on an empty vector is undefined, so a box that was never shown has to stop
            // the test here.
            ASSERT_FALSE(m_box.shown.empty());
            EXPECT_EQ(m_box.shown.back(), header + reason) << code;
            EXPECT_EQ(m_box.types.back(), MB_OK);
            // The NUL byte between the text and the answer is added as a one-character string,
            // since inside a plain literal it would end the text early. find() on std::string goes
            // by length and so matches across it.
            const std::string entry =
                header + reason + std::string(1, '\0') + "\n\r * Ответ:  IDOK";
            EXPECT_NE(Protocol().find(entry), std::string::npos) << code;
        }
        // One box for each code: a second box for the same code would pass the checks on back()
        // but not this count.
        EXPECT_EQ(m_box.shown.size(), expected.size());
        const std::string before = Protocol();
        ShowAddOrderError(0);
        EXPECT_EQ(m_box.shown.size(), expected.size());
        EXPECT_EQ(Protocol(), before);
        EXPECT_EQ(AddOrderErrorText(0), "");
    }

    // The order of these three members matters: m_setup is constructed from m_dir, and m_box
    // refers into m_setup.
    zvtest::ScratchDir m_dir{"orders"};
    basetest::ProtocolSetup m_setup{m_dir};
    basetest::FakeBox& m_box = m_setup.box;
};

TEST_F(OrderEntry, ReasonsWithTheBuiltInStrings) {
    ShowsEveryReason("Заявка НЕ добавлена \n\n",
                     "Ошибка при выполнении операции\n\tКод возврата = ");
    // Code 14 selects string 1982, and the returned text already includes the header.
    EXPECT_EQ(AddOrderErrorText(14), "Заявка НЕ добавлена \n\nНе найдена заявка для удаления \n");
}

TEST_F(OrderEntry, ReasonsWithAnEnglishPack) {
    English();
    // A fatal assertion in a called function ends only that function, so the test has to stop
    // itself.
    if (HasFatalFailure()) return;
    ShowsEveryReason("Order is NOT added \n\n",
                     "Error encountered while performing the operation\n\tReturn code = ");
    EXPECT_EQ(AddOrderErrorText(680),
              "Order is NOT added \n\nFunds at the client's account are not enough to reserve - "
              "\n\tlimit exceeded\n");
}

TEST_F(OrderEntry, OrderKindsByTheirLocalizedTexts) {
    // A text is matched only against the current language and in full: "Quotation" under the
    // Russian strings, "Встречная" under the English pack, the empty text and "Встречная " with a
    // trailing space all fall back to type 1.
    const struct {
        const char* text;
        int32_t type;
    } russian[] = {{"Котировочная", 1},
                   {"Встречная", 2},
                   {"Все или ничего", 3},
                   {"Сделка репо", 1},
                   {"Обычная связка", 2},
                   {"Quotation", 1},
                   {"", 1},
                   {"Встречная ", 1}},
      english[] = {{"Quotation", 1}, {"Counter", 2},          {"FOK (Fill or Kill)", 3},
                   {"Repo deal", 1}, {"Regular multileg", 2}, {"Встречная", 1}};
    for (const auto& k : russian) EXPECT_EQ(OrderTypeOfKind(k.text), k.type) << k.text;
    English();
    if (HasFatalFailure()) return;
    for (const auto& k : english) EXPECT_EQ(OrderTypeOfKind(k.text), k.type) << k.text;
}

}  // namespace
