/*
 * Reads table rows by resolving field names to an index and then to a place in the row image, anew
 * on each call. Matches is the filter that All and First share: it compares text and integer
 * fields in their stored form where it can, and other fields through Text. A missing table or
 * field ends in an empty, zero or default result, so callers need no check of their own.
 */
#include "model/table_view.h"

#include <charconv>
#include <cstring>

#include "market/row_image.h"

namespace exchsim {

TableView::TableView(const zvexch::ReplServer& server, const std::string& stream,
                     const std::string& table)
    : m_table(server.Table(stream, table)) {}

// Without a table this returns 0, which is a valid index elsewhere, so callers test m_table as
// well as the range.
size_t TableView::Index(std::string_view field) const {
    return m_table ? m_table->FieldIndex(field) : 0;
}

std::vector<const zvexch::ReplRow*> TableView::Rows() const {
    if (m_table == nullptr) return {};
    return m_table->From(0);
}

// All pairs must hold, so an empty match accepts any row; a field the table lacks fails the row
// even when the wanted text is empty.
bool TableView::Matches(const zvexch::ReplRow& row, const Match& match) const {
    for (const auto& [field, text] : match) {
        const size_t f = Index(field);
        if (m_table == nullptr || f >= m_table->Fields().size()) return false;
        const zvexch::FieldShape& s = m_table->Fields()[f];
        // The null flags may be shorter than the field list; a field beyond them counts as not
        // null. A null field skips both direct comparisons and is matched by its text.
        const bool null = f < row.nulls.size() && row.nulls[f];
        // Filled by the integer branch below, which takes only text that parses whole and has no
        // leading zero: "12" is compared as 12, while "012" or "1.5" goes on to the text
        // comparison.
        int64_t number = 0;
        if (s.letter == 'c' && !null) {
            // A text field holds its text up to the first zero.
            const char* at = reinterpret_cast<const char*>(row.image.data() + s.offset);
            if (std::string_view(at, strnlen(at, s.n)) != text) return false;
        } else if (s.letter == 'i' && !null &&
                   std::from_chars(text.data(), text.data() + text.size(), number).ptr ==
                       text.data() + text.size() &&
                   !text.empty() && (text[0] != '0' || text.size() == 1)) {
            // An integer as its decimal text: compared as a number.
            if (FieldInt(*m_table, row, f) != number) return false;
        } else if (Text(row, field) != text) {
            return false;
        }
    }
    return true;
}

std::vector<const zvexch::ReplRow*> TableView::All(const Match& match) const {
    std::vector<const zvexch::ReplRow*> out;
    for (const zvexch::ReplRow* row : Rows())
        if (Matches(*row, match)) out.push_back(row);
    return out;
}

const zvexch::ReplRow* TableView::First(const Match& match) const {
    if (m_table == nullptr) return nullptr;
    return m_table->FirstLive([&](const zvexch::ReplRow& row) { return Matches(row, match); });
}

std::string TableView::Text(const zvexch::ReplRow& row, std::string_view field) const {
    const size_t f = Index(field);
    if (m_table == nullptr || f >= m_table->Fields().size()) return {};
    return FieldText(*m_table, row, f);
}

// A missing field gives 0 too, so the result alone can't tell it from a stored zero.
int64_t TableView::Int(const zvexch::ReplRow& row, std::string_view field) const {
    const size_t f = Index(field);
    if (m_table == nullptr || f >= m_table->Fields().size()) return 0;
    return FieldInt(*m_table, row, f);
}

ZvBCDII TableView::Decimal(const zvexch::ReplRow& row, std::string_view field) const {
    const size_t f = Index(field);
    if (m_table == nullptr || f >= m_table->Fields().size()) {
        ZvBCDII nan;
        ZvBCDIIInit(&nan, ZV_BCD_TYPE(1, 0));
        return nan;
    }
    return FieldDecimal(*m_table, row, f);
}

}  // namespace exchsim

namespace exchsim {

ZvTIME TableView::Time(const zvexch::ReplRow& row, std::string_view field) const {
    ZvTIME t{};
    const size_t f = Index(field);
    if (m_table == nullptr || f >= m_table->Fields().size() || m_table->Fields()[f].letter != 't')
        return t;
    // The letter test above matters because this copies a whole ZvTIME, whatever the field's
    // width; memcpy also spares the image any alignment demand.
    std::memcpy(&t, row.image.data() + m_table->Fields()[f].offset, sizeof t);
    return t;
}

}  // namespace exchsim
