/*
 * Writes a list as tab-separated text with CRLF line ends, the titles first and then one line per
 * row. Cells are trimmed into one buffer, which goes out in chunks, unchanged or converted to
 * CP866. An exception ends the export with a message, and chunks already written stay in the
 * output.
 */
#include "base/list_export.h"

#include <system_error>

#include "base/protocol.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

// A buffer of up to 65000 bytes takes one more row before the next check; the 500 bytes between
// the limits let a row of that length fit without growing it.
constexpr size_t kReserve = 65500;
constexpr size_t kFlushAbove = 65000;

// CP866's upper half, byte 0x80 on.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void AppendCell(std::string& out, const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        // A tab or line break inside a cell would read as a column or row boundary.
        out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    }
}

void Flush(IListOutput& file, std::string& buffer, int32_t ansi) {
    if (ansi)
        file.Write(buffer);
    else
        file.Write(plat::AnsiToCp866(buffer));
    buffer.clear();
}

}  // namespace

void CFdListOutput::Write(std::string_view bytes) {
    std::error_code ec;
    if (!plat::WriteAll(m_fd, bytes, ec)) throw std::system_error(ec, "OneTableToFile");
}

void OneTableToFile(IListOutput& file, const ListColumnDef* columns, const ListTextReader& list,
                    int32_t count, int32_t ansi) {
    try {
        std::string buffer;
        buffer.reserve(kReserve);
        for (int32_t c = 0; c < count; ++c) {
            if (columns[c].title) buffer += columns[c].title;
            if (c + 1 < count) buffer += '\t';
        }
        buffer += "\r\n";
        const int rows = list.row_count();
        for (int r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < count; ++c) {
                AppendCell(buffer, list.cell_text(r, c));
                if (c + 1 < count) buffer += '\t';
            }
            buffer += "\r\n";
            if (buffer.size() > kFlushAbove) Flush(file, buffer, ansi);
        }
        if (!buffer.empty()) Flush(file, buffer, ansi);
    } catch (...) {
        ProtocolMessageBox("OneTableToFile(). Exception");
    }
}
