// OneTableToFile: the rows of a list window as tab-separated text, for the
// reports that write their tables to a file. The header line holds the
// captions of the first `count` columns as loaded; each row the list's cell
// texts with leading and trailing white space removed; tabs between
// columns, CR LF after each line. A tab or line break inside a cell is
// written as a blank, so a cell always stays one column. The text is
// gathered in a buffer reserved at 65500 characters and written whenever it
// passes 65000 characters after a whole row, so rows are never split
// between writes. With `ansi` 0 the text is converted from the "ANSI code
// page" to the OEM code page (CP866) first, unmappable characters as '?'.
//
// Any failure (memory, a write error) writes "OneTableToFile().
// Exception" to the protocol: what was written stays, the rest is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/language_modules.h"

// Where the text goes: Write throws on failure.
class IListOutput {
  public:
    virtual void Write(std::string_view bytes) = 0;

  protected:
    ~IListOutput() = default;
};

// A file descriptor the caller owns and keeps open.
class CFdListOutput : public IListOutput {
  public:
    explicit CFdListOutput(int fd) : m_fd(fd) {}
    void Write(std::string_view bytes) override;  // std::system_error

  private:
    int m_fd;
};

// The list as the export reads it: its row count and a cell's text.
struct ListTextReader {
    std::function<int()> row_count;
    std::function<std::string(int row, int column)> cell_text;
};

void OneTableToFile(IListOutput& file, const ListColumnDef* columns, const ListTextReader& list,
                    int32_t count, int32_t ansi);

// Any list with ItemCount and CellText (the report list's owner data, the
// rows models).
template <class List>
void OneTableToFile(IListOutput& file, const ListColumnDef* columns, const List& list,
                    int32_t count, int32_t ansi) {
    OneTableToFile(file, columns,
                   ListTextReader{[&list] { return list.ItemCount(); },
                                  [&list](int row, int column) {
                                      return std::string(list.CellText(row, column));
                                  }},
                   count, ansi);
}

