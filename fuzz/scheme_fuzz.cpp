// Scheme blocks and scheme ini text from arbitrary bytes: the readers must
// refuse what is malformed and never touch memory outside the input. The
// first byte chooses the reader; the rest is the input.
//   odd: a scheme block. What is read writes back, with every attribute,
//        to a block that reads again into the very same bytes.
//   even: ini-like text ("[section]" and "key=value" lines) given as an ini
//        image; the scheme "S" is built from it, and every section's lines
//        are also fed one by one to an item as the stored-scheme reader does.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "zvsys/scheme.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_text.h"

namespace {

using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

std::vector<uint8_t> Save(ZvDBScheme* s, uint32_t options, ZvErrCode* rc) {
    uint64_t size = 0;
    *rc = ZvSchemeSaveSchemeToBlock2(s, nullptr, &size, options);
    if (*rc != zverr::COMMON_REAL_SIZE_RETURNED) return {};
    std::vector<uint8_t> block(size);
    *rc = ZvSchemeSaveSchemeToBlock2(s, block.data(), &size, options);
    if (*rc == 0 && size != block.size()) __builtin_trap();
    return block;
}

ZvErrCode CountRow(void* user, uint32_t, const char* section, const char* key, const char* value) {
    *static_cast<size_t*>(user) += std::strlen(section) + std::strlen(key) + std::strlen(value);
    return 0;
}

// Writing, the writer options, the rows and the replication copy, on a
// scheme that was read without error.
void Exercise(ZvDBScheme* s) {
    ZvErrCode rc;
    const std::vector<uint8_t> block = Save(s, ZV_SCHEME_BLOCK_CUSTOM, &rc);
    if (rc != 0) __builtin_trap();
    ZvDBScheme* again = nullptr;
    if (ZvSchemeCreateSchemeFromBlock(block.data(), block.size(), &again) != 0) __builtin_trap();
    if (Save(again, ZV_SCHEME_BLOCK_CUSTOM, &rc) != block || rc != 0) __builtin_trap();
    ZvSchemeFreeScheme(again);

    Save(s, ZV_SCHEME_BLOCK_ALL_TABLES | ZV_SCHEME_BLOCK_TWO_INDEXES, &rc);
    ZvDBScheme* copy = nullptr;
    if (ZvSchemeCreateReplScheme(s, &copy) == 0) ZvSchemeFreeScheme(copy);
    size_t total = 0;
    if (CbkSaveToDb(s, &total, CountRow) != 0) __builtin_trap();
}

void Blocks(const uint8_t* data, size_t size) {
    ZvDBScheme* s = nullptr;
    if (ZvSchemeCreateSchemeFromBlock(data, size, &s) != 0) {
        if (s != nullptr) __builtin_trap();
        return;
    }
    Exercise(s);
    ZvSchemeFreeScheme(s);
}

void Text(const uint8_t* data, size_t size) {
    // Lines of the text, cut at every zero byte and newline.
    struct Section {
        std::string name;
        std::deque<std::string> keys, values;
    };
    std::deque<Section> sections;
    std::string line;
    const auto take = [&] {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}, {}});
        } else if (!line.empty() && !sections.empty()) {
            const size_t eq = line.find('=');
            sections.back().keys.push_back(line.substr(0, eq));
            sections.back().values.push_back(eq == std::string::npos ? "" : line.substr(eq + 1));
        }
        line.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\0')
            take();
        else
            line.push_back(static_cast<char>(data[i]));
    }
    take();

    std::deque<std::vector<ZvSchemeImageKey>> keys;
    std::vector<ZvSchemeImageSection> image;
    for (const Section& s : sections) {
        auto& list = keys.emplace_back();
        for (size_t i = 0; i < s.keys.size(); ++i)
            list.push_back({s.keys[i].c_str(), s.values[i].c_str()});
        list.push_back({nullptr, nullptr});
        image.push_back({s.name.c_str(), list.data()});
    }
    image.push_back({nullptr, nullptr});

    const ZvSchemeImageSection* first = image.data();
    ZvDBScheme* scheme = nullptr;
    if (ZvSchemeCreateSchemeFromStruct(&scheme, &first, "S") == 0) {
        Exercise(scheme);
        ZvSchemeFreeScheme(scheme);
    } else if (scheme != nullptr) {
        __builtin_trap();
    }

    for (const Section& s : sections) {
        ZvDBTableScheme* table = IntCreateTableScheme(s.name.c_str(), ZV_SCHEME_ITEM_TABLE);
        if (table == nullptr) continue;
        for (size_t i = 0; i < s.keys.size(); ++i)
            IntAddTextCbk(s.name.c_str(), s.keys[i].c_str(), s.values[i].c_str(), table);
        ZvDBScheme* one = IntCreateScheme("S");
        if (one != nullptr && IntAddTable(one, table) == 0 && IntCheckScheme(one) == 0)
            Exercise(one);
        ZvSchemeFreeScheme(one);
        ZvSchemeFreeTableScheme(table);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        Blocks(data + 1, size - 1);
    else
        Text(data + 1, size - 1);
    return 0;
}
