// zv_langgen: compiles a language's resource folder into the C++ source of
// its resource table (base/lang_pack.h), for a language pack (with its
// GetLangInfo) or for a program's built-in table.
//
//   zv_langgen --folder DIR --out FILE.cpp --pack IDENTITY KIND ID NAME
//   zv_langgen --folder DIR --out FILE.cpp --table SYMBOL [--header FILE.h]
//
// The folder holds, each optional:
//   strings.txt   <id> "<text>"                 string table (ids 1 .. 65535)
//   menus.txt     <menu> <item> "<text>"        menu item texts
//   dialogs.txt   <dialog> <control> "<text>"   dialog texts (control 0: caption)
//   bitmaps/<id>.png
//   toolbars.txt  <id> <width> <height> <command>...   toolbars (command 0:
//                 a separator), kept as binary resources of type 241: the
//                 16-bit words 1, width, height, count, the commands
// Texts are UTF-8 with the escapes \\ \" \n \r \t; a line whose first
// character that is not blank is '#' is a comment. A malformed line, a
// repeated id or a text that is not UTF-8 stops the build with
// "file:line: reason".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
    std::cerr << where << ": " << why << "\n";
    std::exit(1);
}

bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += n + 1;
    }
    return true;
}

struct Line {
    std::vector<uint32_t> ids;
    std::string text;
};

// Reads `count` numbers and a quoted text from one line.
Line ParseLine(const std::string& line, int count, const std::string& where) {
    Line out;
    size_t i = 0;
    const auto skip = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    for (int k = 0; k < count; ++k) {
        skip();
        const size_t start = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        if (i == start || i - start > 5) Fail(where, "expected a number from 0 to 65535");
        const unsigned long value = std::stoul(line.substr(start, i - start));
        if (value > 65535) Fail(where, "a number above 65535");
        out.ids.push_back(static_cast<uint32_t>(value));
    }
    skip();
    if (i >= line.size() || line[i] != '"') Fail(where, "expected a quoted text");
    ++i;
    bool closed = false;
    while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c != '\\') {
            out.text.push_back(c);
            continue;
        }
        if (i >= line.size()) Fail(where, "a backslash at the end of the line");
        switch (line[i++]) {
            case '\\':
                out.text.push_back('\\');
                break;
            case '"':
                out.text.push_back('"');
                break;
            case 'n':
                out.text.push_back('\n');
                break;
            case 'r':
                out.text.push_back('\r');
                break;
            case 't':
                out.text.push_back('\t');
                break;
            default:
                Fail(where, "an unknown escape");
        }
    }
    if (!closed) Fail(where, "the text is not closed");
    skip();
    if (i != line.size()) Fail(where, "something after the text");
    if (!ValidUtf8(out.text)) Fail(where, "the text is not UTF-8");
    return out;
}

using Key = std::pair<uint32_t, uint32_t>;

// The texts of one file, by key (the second number is 0 for strings).
std::map<Key, std::string> ReadTexts(const fs::path& file, int count) {
    std::map<Key, std::string> texts;
    std::ifstream in(file, std::ios::binary);
    if (!in) return texts;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string where = file.string() + ":" + std::to_string(number);
        Line parsed = ParseLine(line, count, where);
        const Key key{parsed.ids[0], count > 1 ? parsed.ids[1] : 0};
        if (count == 1 && key.first == 0) Fail(where, "string id 0");
        if (count > 1 && key.first == 0) Fail(where, "menu or dialog id 0");
        if (!texts.emplace(key, std::move(parsed.text)).second) Fail(where, "an id given twice");
    }
    return texts;
}

std::map<uint32_t, std::string> ReadBitmaps(const fs::path& folder) {
    std::map<uint32_t, std::string> bitmaps;
    if (!fs::is_directory(folder)) return bitmaps;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".png") continue;
        const std::string stem = path.stem().string();
        if (stem.empty() || stem.size() > 5 ||
            stem.find_first_not_of("0123456789") != std::string::npos)
            Fail(path.string(), "a bitmap is named <id>.png");
        const unsigned long id = std::stoul(stem);
        if (id == 0 || id > 65535) Fail(path.string(), "a bitmap id from 1 to 65535");
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!bitmaps.emplace(static_cast<uint32_t>(id), bytes.str()).second)
            Fail(path.string(), "an id given twice");
    }
    return bitmaps;
}

// The toolbars of toolbars.txt as binary resources (type 241), by (type, id).
std::map<Key, std::string> ReadToolbars(const fs::path& file) {
    std::map<Key, std::string> out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string where = file.string() + ":" + std::to_string(number);
        std::istringstream words(line);
        std::vector<uint32_t> values;
        std::string word;
        while (words >> word) {
            if (word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(word) > 65535)
                Fail(where, "expected numbers from 0 to 65535");
            values.push_back(static_cast<uint32_t>(std::stoul(word)));
        }
        if (values.size() < 3 || values[0] == 0 || values[1] == 0 || values[2] == 0)
            Fail(where, "expected <id> <width> <height> <command>...");
        std::string bytes;
        const auto put = [&](uint32_t w) {
            bytes.push_back(static_cast<char>(w & 0xFF));
            bytes.push_back(static_cast<char>(w >> 8));
        };
        put(1);
        put(values[1]);
        put(values[2]);
        put(static_cast<uint32_t>(values.size() - 3));
        for (size_t i = 3; i < values.size(); ++i) put(values[i]);
        if (!out.emplace(Key{241, values[0]}, bytes).second) Fail(where, "an id given twice");
    }
    return out;
}

// A C++ string literal of any bytes: printable ASCII as it stands, every
// other byte as a three-digit octal escape.
std::string Literal(const std::string& bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    return out + "\"";
}

void WriteItems(std::ostream& os, const char* name, const std::map<Key, std::string>& items) {
    if (items.empty()) return;
    os << "const ZvLangItemText " << name << "[] = {\n";
    for (const auto& [key, text] : items)
        os << "    {" << key.first << "u, " << key.second << "u, " << text.size() << "u, "
           << Literal(text) << "},\n";
    os << "};\n";
}

struct Args {
    std::string folder, out, header, symbol;
    bool pack = false;
    std::string identity, name;
    long kind = 0, id = 0;
};

Args ParseArgs(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("zv_langgen", arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--folder") {
            a.folder = next();
        } else if (arg == "--out") {
            a.out = next();
        } else if (arg == "--header") {
            a.header = next();
        } else if (arg == "--table") {
            a.symbol = next();
        } else if (arg == "--pack") {
            a.pack = true;
            a.identity = next();
            a.kind = std::strtol(next().c_str(), nullptr, 10);
            a.id = std::strtol(next().c_str(), nullptr, 10);
            a.name = next();
        } else {
            Fail("zv_langgen", "unknown argument " + arg);
        }
    }
    if (a.folder.empty() || a.out.empty() || a.pack == !a.symbol.empty())
        Fail("zv_langgen",
             "usage: --folder DIR --out FILE (--pack IDENTITY KIND ID NAME | "
             "--table SYMBOL [--header FILE])");
    if (a.pack && (a.identity.size() >= 100 || a.name.size() >= 100 || !ValidUtf8(a.name)))
        Fail("zv_langgen", "the identity and the name are UTF-8 texts of at most 99 bytes");
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const Args args = ParseArgs(argc, argv);
    const fs::path folder(args.folder);
    if (!fs::is_directory(folder)) Fail(args.folder, "no such folder");
    const auto strings = ReadTexts(folder / "strings.txt", 1);
    const auto menus = ReadTexts(folder / "menus.txt", 2);
    const auto dialogs = ReadTexts(folder / "dialogs.txt", 2);
    const auto bitmaps = ReadBitmaps(folder / "bitmaps");
    const auto binaries = ReadToolbars(folder / "toolbars.txt");

    std::ostringstream os;
    os << "// Generated by zv_langgen from " << args.folder << "; do not edit.\n"
       << "#include <cstring>\n\n#include \"base/lang_pack.h\"\n\nnamespace {\n\n";
    if (!strings.empty()) {
        os << "const ZvLangString kStrings[] = {\n";
        for (const auto& [key, text] : strings)
            os << "    {" << key.first << "u, " << text.size() << "u, " << Literal(text) << "},\n";
        os << "};\n";
    }
    WriteItems(os, "kMenus", menus);
    WriteItems(os, "kDialogs", dialogs);
    for (const auto& [id, bytes] : bitmaps) {
        os << "const unsigned char kBitmap" << id << "[] = {";
        for (size_t i = 0; i < bytes.size(); ++i)
            os << (i % 16 ? " " : "\n    ")
               << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
        os << "\n};\n";
    }
    if (!bitmaps.empty()) {
        os << "const ZvLangBitmap kBitmaps[] = {\n";
        for (const auto& [id, bytes] : bitmaps)
            os << "    {" << id << "u, " << bytes.size() << "u, kBitmap" << id << "},\n";
        os << "};\n";
    }
    if (!binaries.empty()) {
        os << "const ZvLangBinary kBinaries[] = {\n";
        for (const auto& [key, bytes] : binaries)
            os << "    {" << key.first << "u, " << key.second << "u, " << bytes.size()
               << "u, reinterpret_cast<const unsigned char*>(" << Literal(bytes) << ")},\n";
        os << "};\n";
    }
    os << "\n}  // namespace\n\n";

    const auto array = [](bool present, const char* name) {
        return present ? std::string(name) : std::string("nullptr");
    };
    const std::string symbol = args.pack ? "ZvLangResources" : args.symbol;
    os << (args.pack ? "ZV_LANG_EXPORT " : "ZV_LANG_EXTERN_C ") << "const ZvLangResourceTable "
       << symbol << " = {\n    ZV_LANG_TABLE_VERSION,\n"
       << "    " << strings.size() << "u, " << array(!strings.empty(), "kStrings") << ",\n"
       << "    " << menus.size() << "u, " << array(!menus.empty(), "kMenus") << ",\n"
       << "    " << dialogs.size() << "u, " << array(!dialogs.empty(), "kDialogs") << ",\n"
       << "    " << bitmaps.size() << "u, " << array(!bitmaps.empty(), "kBitmaps") << ",\n"
       << "    " << binaries.size() << "u, " << array(!binaries.empty(), "kBinaries") << "};\n";
    if (args.pack) {
        os << "\nZV_LANG_EXPORT void GetLangInfo(char* identity, int32_t* kind, int32_t* "
              "language_id, char* name) {\n"
           << "    static const char kIdentity[] = " << Literal(args.identity) << ";\n"
           << "    static const char kName[] = " << Literal(args.name) << ";\n"
           << "    if (identity) std::memcpy(identity, kIdentity, sizeof kIdentity);\n"
           << "    if (kind) *kind = " << args.kind << ";\n"
           << "    if (language_id) *language_id = " << args.id << ";\n"
           << "    if (name) std::memcpy(name, kName, sizeof kName);\n}\n";
    }

    const auto write = [](const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) Fail(path, "cannot be written");
    };
    write(args.out, os.str());
    if (!args.header.empty()) {
        write(args.header,
              "// Generated by zv_langgen; do not edit.\n#pragma once\n\n"
              "#include \"base/lang_pack.h\"\n\nZV_LANG_EXTERN_C const "
              "ZvLangResourceTable " +
                  args.symbol + ";\n");
    }
    return 0;
}
