#include "base/list_export.h"

#include <system_error>

#include "base/protocol.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

constexpr size_t kReserve = 65500;
constexpr size_t kFlushAbove = 65000;

// CP866's upper half, byte 0x80 on.
constexpr char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void AppendCell(std::string& out, const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    }
}

void Flush(IListOutput& file, std::string& buffer, int32_t ansi) {
    if (ansi)
        file.Write(buffer);
    else
        file.Write(AnsiToCp866(buffer));
    buffer.clear();
}

}  // namespace

std::string AnsiToCp866(std::string_view text) {
    const std::u16string wide = plat::AnsiToUtf16(text);
    std::string out;
    out.reserve(wide.size());
    for (const char16_t c : wide) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (int i = 0; i < 128; ++i)
            if (kCp866[i] == c) {
                byte = static_cast<char>(0x80 + i);
                break;
            }
        out += byte;
    }
    return out;
}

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
