#include "model/table_view.h"

#include "market/row_image.h"

namespace exchsim {

TableView::TableView(const zvexch::ReplServer& server, const std::string& stream,
                     const std::string& table)
    : m_table(server.Table(stream, table)) {}

size_t TableView::Index(std::string_view field) const {
    const size_t count = m_table ? m_table->Fields().size() : 0;
    for (size_t f = 0; f < count; ++f)
        if (m_table->FieldName(f) == field) return f;
    return count;
}

std::vector<const zvexch::ReplRow*> TableView::Rows() const {
    if (m_table == nullptr) return {};
    return m_table->From(0);
}

bool TableView::Matches(const zvexch::ReplRow& row, const Match& match) const {
    for (const auto& [field, text] : match)
        if (Text(row, field) != text) return false;
    return true;
}

std::vector<const zvexch::ReplRow*> TableView::All(const Match& match) const {
    std::vector<const zvexch::ReplRow*> out;
    for (const zvexch::ReplRow* row : Rows())
        if (Matches(*row, match)) out.push_back(row);
    return out;
}

const zvexch::ReplRow* TableView::First(const Match& match) const {
    for (const zvexch::ReplRow* row : Rows())
        if (Matches(*row, match)) return row;
    return nullptr;
}

std::string TableView::Text(const zvexch::ReplRow& row, std::string_view field) const {
    const size_t f = Index(field);
    if (m_table == nullptr || f >= m_table->Fields().size()) return {};
    return FieldText(*m_table, row, f);
}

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
