// The scheme block: its bytes, the writer options, round trips, and the
// reader's answers to truncated and malformed blocks.
#include "zvsys/scheme_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scheme_test_util.h"
#include "zvsys/scheme.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;
using Bytes = std::vector<uint8_t>;

// The first call passes no buffer and only asks for the length, which arrives in size with
// COMMON_REAL_SIZE_RETURNED; the second call fills a buffer of that length. Any other answer, from
// either call, goes out through rc with an empty vector, so a caller that leaves rc out can tell a
// failure only by the block being empty.
Bytes Save(ZvDBScheme* s, uint32_t options, ZvErrCode* rc = nullptr) {
    uint64_t size = 0;
    ZvErrCode result = ZvSchemeSaveSchemeToBlock2(s, nullptr, &size, options);
    if (result == zverr::COMMON_REAL_SIZE_RETURNED) {
        Bytes block(size);
        result = ZvSchemeSaveSchemeToBlock2(s, block.data(), &size, options);
        if (result == 0) {
            // The length announced without a buffer must equal the length written with one.
            EXPECT_EQ(size, block.size());
            if (rc) *rc = result;
            return block;
        }
    }
    if (rc) *rc = result;
    return {};
}

// Reads a block from a buffer of exactly its size, so that a sanitizer
// build sees any read past the end.
SchemePtr Load(const Bytes& block, ZvErrCode* rc) {
    // An empty block still gets one byte of storage, so the reader sees a non-null pointer
    // together with the length 0, not a null argument.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + (block.empty() ? 1 : 0)]);
    if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
    // The value 8 is only a marker and is not dereferenced here. If the reader failed and left out
    // untouched, the comparison of out with null below would fail.
    ZvDBScheme* out = reinterpret_cast<ZvDBScheme*>(8);  // set to null first
    *rc = ZvSchemeCreateSchemeFromBlock(exact.get(), block.size(), &out);
    EXPECT_EQ(out == nullptr, *rc != 0);
    return SchemePtr(*rc == 0 ? out : nullptr);
}

// A block written by hand, item by item.
class Writer {
  public:
    // Copies the first byte of v, which on a little-endian host is its low byte, so i1(7) appends
    // 07.
    Writer& i1(int v) { return put(&v, 1); }
    // Four bytes in the host's order. Negative counts arrive here converted to unsigned, so -1 is
    // written as FF FF FF FF.
    Writer& u4(uint32_t v) { return put(&v, 4); }
    // A text is its length, counted with the closing zero, then the characters and that zero: "t"
    // becomes 02 00 00 00 't' 00, six bytes. A null text is the length 0xFFFFFFFF with nothing
    // after it. Length 0 cannot be written through this method, since even "" has length 1; the
    // "empty text" case uses u4(0) for that.
    Writer& c(const char* text) {
        if (text == nullptr) return u4(0xFFFFFFFF);
        const auto n = static_cast<uint32_t>(std::strlen(text) + 1);
        u4(n);
        return put(text, n);
    }
    // Public so that a case can append raw bytes that the typed methods would not produce.
    Bytes bytes;

  private:
    // Returns the writer itself, which is what lets the calls be chained in the order of the
    // block's bytes.
    Writer& put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

const char kSmallText[] =
    "[dbscheme:S]\ntable=t\nlifenumber=7\n"
    "[table:S:t]\nfield=id,i4\nindex=IDX,UNIQUE,id\nk=v\n";

TEST(SchemeBlock, BytesOfASmallScheme) {
    SchemePtr s = Build(kSmallText, "S");
    ASSERT_TRUE(s);
    Writer expect;
    // The block opens with the version, the scheme's name, the number of items and the life
    // number.
    expect.i1(5).c("S").u4(1).u4(7);
    // Each item starts with its kind and name, then the counts of its fields, indexes and custom
    // attributes.
    expect.i1(1).c("t").u4(1).u4(1).u4(1);
    // A field is its name, its type, its size and its precision; i4 has size 4 and precision 0.
    expect.c("id").c("i4").u4(4).u4(0);
    // An index is its name, a byte for unique and a field count, then for each field its name and
    // a sort byte, 0 for ascending.
    expect.c("IDX").i1(1).u4(1).c("id").i1(0);
    expect.c("k").c("v");
    EXPECT_EQ(Save(s.get(), ZV_SCHEME_BLOCK_CUSTOM), expect.bytes);

    // Without option 2 the custom count is 0 and nothing follows the indexes.
    Bytes plain = Save(s.get(), 0);
    // The last 12 bytes are the custom attribute: "k" and "v" take 4 + 2 bytes each.
    Bytes cut(expect.bytes.begin(), expect.bytes.end() - 12);
    // The offset adds up the version (1), "S" (6), item count and life number (8), kind (1), "t"
    // (6) and the field and index counts (8), which is 30. Clearing that one byte turns the count
    // from 1 to 0 on a little-endian host.
    cut[1 + 6 + 8 + 1 + 6 + 8] = 0;  // the item's custom count
    EXPECT_EQ(plain, cut);
    uint64_t size = 0;
    Bytes again(plain.size());
    // A real buffer with size 0 is answered with COMMON_BUFFER_TOO_SMALL, where a null buffer gets
    // COMMON_REAL_SIZE_RETURNED. The needed length is stored in size either way, so the same
    // variable serves the retry below. This short form writes the same bytes as options 0.
    EXPECT_EQ(ZvSchemeSaveSchemeToBlock(s.get(), again.data(), &size),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, plain.size());
    EXPECT_EQ(ZvSchemeSaveSchemeToBlock(s.get(), again.data(), &size), 0u);
    EXPECT_EQ(again, plain);
    EXPECT_EQ(ZvSchemeSaveSchemeToBlock(nullptr, again.data(), &size),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeSaveSchemeToBlock(s.get(), again.data(), nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(SchemeBlock, RoundTripKeepsWhatTheBlockCarries) {
    SchemePtr s = Build(kOrdersText, "Orders");
    ASSERT_TRUE(s);
    ZvErrCode rc = 1;
    SchemePtr back = Load(Save(s.get(), ZV_SCHEME_BLOCK_CUSTOM), &rc);
    ASSERT_EQ(rc, 0u);
    // These flags name the parts that Describe leaves out, because the block has no room for them;
    // what remains is what must survive the round trip.
    const unsigned carried = kSkipSources | kSkipDefaults | kSkipPrimary;
    EXPECT_EQ(Describe(back.get(), carried), Describe(s.get(), carried));
    // Sources, defaults, primary key and primary table start afresh.
    const std::string described = Describe(back.get());
    // A source that is not carried falls back to the item's and the field's own name, here
    // orders.price.
    EXPECT_NE(described.find("field 2 price d16.5 16.5 <- orders.price default ''"),
              std::string::npos);
    EXPECT_NE(described.find("field 3 note c20 20.0 <- orders.note default ''"), std::string::npos);
    EXPECT_NE(described.find("view open_orders primary open_orders key 0"), std::string::npos);

    // Written again, the copy gives the same bytes.
    EXPECT_EQ(Save(back.get(), ZV_SCHEME_BLOCK_CUSTOM), Save(s.get(), ZV_SCHEME_BLOCK_CUSTOM));

    // Without option 2 the custom attributes stay behind.
    SchemePtr plain = Load(Save(s.get(), 0), &rc);
    ASSERT_EQ(rc, 0u);
    // The original still has its custom attributes, so they are skipped on both sides; the next
    // check then shows that the copy has none.
    EXPECT_EQ(Describe(plain.get(), carried | kSkipCustom),
              Describe(s.get(), carried | kSkipCustom));
    EXPECT_EQ(Describe(plain.get(), carried).find("custom"), std::string::npos);

    // Option 1: the view comes back as a table.
    SchemePtr tables = Load(Save(s.get(), ZV_SCHEME_BLOCK_ALL_TABLES), &rc);
    ASSERT_EQ(rc, 0u);
    uint32_t count = 0;
    ZvSchemeGetTableCount(tables.get(), &count);
    EXPECT_EQ(count, 3u);
}

TEST(SchemeBlock, TwoIndexesAndTheReplicationCopy) {
    SchemePtr s = Build(kOrdersText, "Orders");
    ZvErrCode rc = 0;
    Save(s.get(), ZV_SCHEME_BLOCK_TWO_INDEXES, &rc);
    EXPECT_EQ(rc, zverr::DB_WRONG_ITEM_TYPE);  // the view has no index
    ZvDBScheme* copy = nullptr;
    EXPECT_EQ(ZvSchemeCreateReplScheme(s.get(), &copy), zverr::DB_WRONG_ITEM_TYPE);

    // The source, default, primary key, custom attribute and third index are there to be dropped:
    // each must be absent from the replication copy described below.
    SchemePtr indexed = Build(
        "[dbscheme:R]\ntable=a\nlifenumber=3\n"
        "[table:R:a]\nfield=x,i4\nfield=y,c8,o.y,dflt\nindex=I1,x\nindex=I2,UNIQUE,y,desc\n"
        "index=I3,x,y\nprimary_key=x\nk=v\n",
        "R");
    ASSERT_TRUE(indexed);
    const Bytes block = Save(indexed.get(), ZV_SCHEME_BLOCK_TWO_INDEXES, &rc);
    ASSERT_EQ(rc, 0u);
    // Version (1), "R" (6), item count and life number (8), kind (1), "a" (6) and the field count
    // (4) put the index count at byte 26. The table has three indexes and the option writes two.
    const size_t index_count_at = 1 + 6 + 8 + 1 + 6 + 4;
    EXPECT_EQ(block[index_count_at], 2);

    ASSERT_EQ(ZvSchemeCreateReplScheme(indexed.get(), &copy), 0u);
    SchemePtr held(copy);
    EXPECT_NE(copy, indexed.get());
    // I1 and I2 stay in their order and I3 is gone. The life number 3 is kept, while y's source
    // goes from o.y to a.y and its default from dflt to empty.
    EXPECT_EQ(Describe(copy),
              "scheme R life 3\n"
              "table a primary a key 0\n"
              "  field 0 x i4 4.0 <- a.x default ''\n"
              "  field 1 y c8 8.0 <- a.y default ''\n"
              "  index I1 on a: x asc\n"
              "  index I2 on a unique: y desc\n");
    EXPECT_EQ(ZvSchemeCreateReplScheme(nullptr, &copy), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateReplScheme(indexed.get(), nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(SchemeBlock, EveryTruncationIsRefused) {
    SchemePtr s = Build(kOrdersText, "Orders");
    const Bytes block = Save(s.get(), ZV_SCHEME_BLOCK_CUSTOM);
    // With an empty block the loop below would not run once and the test would pass without
    // checking anything.
    ASSERT_FALSE(block.empty());
    // Cuts at each length from 0 up to one byte short. The last cut matters too: it removes only
    // the final byte, and the reader must still notice.
    for (size_t n = 0; n < block.size(); ++n) {
        ZvErrCode rc = 0;
        Load(Bytes(block.begin(), block.begin() + n), &rc);
        ASSERT_EQ(rc, zverr::MSG_BAD_PARSE_BLOCK) << "cut at " << n;
    }
    ZvDBScheme* out = nullptr;
    EXPECT_EQ(ZvSchemeCreateSchemeFromBlock(block.data(), block.size(), nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    // A null block with a length is an argument error, not a parse error.
    EXPECT_EQ(ZvSchemeCreateSchemeFromBlock(nullptr, 10, &out), zverr::COMMON_WRONG_ARGUMENTS);
}

// One item "t" with the field "id,i4" unless the case says otherwise.
Writer Header(int version, uint32_t items = 1, const char* name = "S") {
    // Writes only the opening of a block. The item count is a claim that the case may leave
    // unfulfilled, and the fixed life number 9 is why the expected descriptions say "life 9".
    Writer w;
    w.i1(version).c(name).u4(items).u4(9);
    return w;
}

struct MalformedCase {
    const char* what;
    // Receives an empty writer. Most cases assign Header's result to it first and then append to
    // that.
    std::function<void(Writer&)> write;
    ZvErrCode rc;
    const char* described;  // when read
};

TEST(SchemeBlock, MalformedBlocks) {
    // Writes an item's opening with kind 1. Version 4 blocks have no custom count, so it is
    // written for version 5 alone; a count too many would shift the bytes that follow.
    const auto item = [](Writer& w, int version, const char* name, int fields, int indexes,
                         int customs = 0) {
        w.i1(1).c(name).u4(fields).u4(indexes);
        if (version == 5) w.u4(customs);
    };
    const auto id_field = [](Writer& w) { w.c("id").c("i4").u4(4).u4(0); };
    const MalformedCase cases[] = {
        {"version 3", [](Writer& w) { w = Header(3); }, zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"version 6", [](Writer& w) { w = Header(6); }, zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"no items", [](Writer& w) { w = Header(5, 0); }, 0, "scheme S life 9\n"},
        {"version 4",
         [&](Writer& w) {
             w = Header(4);
             item(w, 4, "t", 1, 1);
             id_field(w);
             // The unique byte 7 is read as unique, so any non-zero test value need not be 1,
             // while the sort byte 1 means descending.
             w.c("IDX").i1(7).u4(1).c("id").i1(1);
         },
         0, "scheme S life 9\ntable t\n  field 0 id i4 4.0\n  index IDX on t unique: id desc\n"},
        {"null scheme name", [](Writer& w) { w = Header(5, 0, nullptr); },
         zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"long scheme name", [](Writer& w) { w = Header(5, 0, std::string(64, 's').c_str()); },
         zverr::COMMON_BUFFER_TOO_SMALL, nullptr},
        {"empty text",
         [&](Writer& w) {
             w = Header(5);
             // Length 0 has no bytes after it, not even a closing zero, and reads as an empty
             // name.
             w.i1(1).u4(0).u4(1).u4(0).u4(0);  // a name of length 0
             id_field(w);
         },
         0, "scheme S life 9\ntable \n  field 0 id i4 4.0\n"},
        {"item count beyond the block", [](Writer& w) { w = Header(5, 0x7FFFFFFF); },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"negative field count",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", -1, 0);
             id_field(w);
         },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"field count beyond the block",
         [&](Writer& w) {
             w = Header(5);
             // Two fields are promised and one is written, so the block ends where the second
             // field's name should start.
             item(w, 5, "t", 2, 0);
             id_field(w);
         },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"negative index count",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, -2);
             id_field(w);
         },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"index field count beyond the block",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 1);
             id_field(w);
             w.c("IDX").i1(0).u4(1000).c("id").i1(0);
         },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"negative custom count",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 0, -1);
             id_field(w);
         },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"text length beyond the block", [](Writer& w) { w.i1(5).u4(1000).bytes.push_back('S'); },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"text without its zero",
         [](Writer& w) {
             // The length 2 covers 'S' and 'x', so the text's last byte is not zero. The end
             // iterator must be taken after i1 and u4 have appended; C++17 ensures this by
             // evaluating the object before the arguments.
             w.i1(5).u4(2).bytes.insert(w.bytes.end(), {'S', 'x'});
             w.u4(0).u4(0);
         },
         zverr::MSG_BAD_PARSE_BLOCK, nullptr},
        {"kind 3",
         [&](Writer& w) {
             w = Header(5);
             // Written out by hand because the item helper fixes the kind at 1.
             w.i1(3).c("t").u4(1).u4(0).u4(0);
             id_field(w);
         },
         zverr::DB_WRONG_ITEM_TYPE, nullptr},
        {"null item name",
         [&](Writer& w) {
             w = Header(5);
             // The length 0xFFFFFFFF is a valid null text, so the block parses and the name itself
             // is refused.
             item(w, 5, nullptr, 1, 0);
             id_field(w);
         },
         zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"long item name",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, std::string(64, 't').c_str(), 1, 0);
             id_field(w);
         },
         zverr::COMMON_BUFFER_TOO_SMALL, nullptr},
        {"item without fields",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 0, 0);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"refused field",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 0);
             w.c("id").c("a").u4(5).u4(0);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"null field type",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 0);
             // A null type gives DB_WRONG_DB_SCHEME, unlike null names, which give
             // COMMON_WRONG_ARGUMENTS.
             w.c("id").c(nullptr).u4(4).u4(0);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"duplicated field, version 5",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 2, 0);
             id_field(w);
             // The second "id" has another type, so the expected i4 shows that version 5 keeps the
             // first field and drops the later one. Version 4 refuses the block.
             w.c("id").c("c").u4(3).u4(0);
         },
         0, "scheme S life 9\ntable t\n  field 0 id i4 4.0\n"},
        {"duplicated field, version 4",
         [&](Writer& w) {
             w = Header(4);
             item(w, 4, "t", 2, 0);
             id_field(w);
             id_field(w);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"duplicated index, version 5",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 2);
             id_field(w);
             w.c("IDX").i1(0).u4(1).c("id").i1(0);
             // The repeat is unique and has no fields; the result, not unique and over id, proves
             // that the first index was kept.
             w.c("IDX").i1(1).u4(0);
         },
         0, "scheme S life 9\ntable t\n  field 0 id i4 4.0\n  index IDX on t: id asc\n"},
        {"duplicated index, version 4",
         [&](Writer& w) {
             w = Header(4);
             item(w, 4, "t", 1, 2);
             id_field(w);
             w.c("IDX").i1(0).u4(0);
             w.c("IDX").i1(0).u4(0);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"index over an unknown field is read",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 1);
             id_field(w);
             // The reader does not look index fields up among the item's fields, whereas a build
             // from ini text refuses such an index.
             w.c("IDX").i1(0).u4(1).c("nope").i1(0);
         },
         0, "scheme S life 9\ntable t\n  field 0 id i4 4.0\n  index IDX on t: nope asc\n"},
        {"sort order 2",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 1);
             id_field(w);
             // Only 0 and 1 are accepted as sort order in these cases, in contrast to the unique
             // byte, where 7 passes.
             w.c("IDX").i1(0).u4(1).c("id").i1(2);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"null index name",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 1);
             id_field(w);
             w.c(nullptr).i1(0).u4(0);
         },
         zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"long index field name",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 1);
             id_field(w);
             w.c("IDX").i1(0).u4(1).c(std::string(64, 'f').c_str()).i1(0);
         },
         zverr::COMMON_BUFFER_TOO_SMALL, nullptr},
        {"null custom value",
         [&](Writer& w) {
             w = Header(5);
             item(w, 5, "t", 1, 0, 1);
             id_field(w);
             w.c("k").c(nullptr);
         },
         zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"duplicated item",
         [&](Writer& w) {
             // Items are stricter than fields and indexes: a repeated item name is refused even in
             // version 5.
             w = Header(5, 2);
             item(w, 5, "t", 1, 0);
             id_field(w);
             item(w, 5, "t", 1, 0);
             id_field(w);
         },
         zverr::DB_WRONG_DB_SCHEME, nullptr},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        c.write(w);
        ZvErrCode rc = 1;
        SchemePtr s = Load(w.bytes, &rc);
        EXPECT_EQ(rc, c.rc);
        if (c.described) {
            // The skipped parts are not in the block, which is why the expected texts show no
            // sources, defaults or primary table.
            EXPECT_EQ(Describe(s.get(), kSkipSources | kSkipDefaults | kSkipPrimary), c.described);
        }
    }
}

}  // namespace
