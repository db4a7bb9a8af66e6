// Request bodies composed by their formats, reply bodies read back, the
// exception of an unexpected reply, and the catalogue held against the
// stand-in exchange's.
#include "ext/tx_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/tx_catalogue.h"
#include "testing/ext_fixture.h"
#include "trade/tx_catalogue.h"
#include "zvsys/msg.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compose(const char* format, std::vector<ext::TxValue> values, ZvErrCode* rc,
              const ZvTIME& stamp = {}) {
    CZvComposeBuffer buffer;
    *rc = ext::ComposeTxBody(format, values, stamp, &buffer);
    return Bytes(buffer.data, buffer.data + buffer.length);
}

Bytes Hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(TxBody, ComposesEachLetterInItsForm) {
    ZvErrCode rc = 0;
    const ZvTIME stamp = {2026, 3, 19, 18, 45, 7, 0, 250};
    const Bytes body =
        Compose("c4i4c3i8t", {"FZ00", int32_t{-2}, "", int64_t{1} << 40}, &rc, stamp);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(body, Hex("05000000"
                        "465a303000"             // c4 "FZ00"
                        "feffffff"               // i4 -2
                        "0100000000"             // c3 "", its terminator only
                        "0000000000010000"       // i8 2^40
                        "ea070313122d07fa00"));  // t
}

TEST(TxBody, RefusesWhatWouldNotGoOutWhole) {
    const struct {
        const char* what;
        const char* format;
        std::vector<ext::TxValue> values;
        ZvErrCode rc;
    } cases[] = {
        {"a text longer than its field", "c3", {"0001"}, zverr::COMMON_WRONG_ARGUMENTS},
        {"a text holding a zero byte",
         "c20",
         {std::string_view("ab\0cd", 5)},
         zverr::COMMON_WRONG_ARGUMENTS},
        {"a number for a text", "c4", {int32_t{1}}, zverr::COMMON_WRONG_ARGUMENTS},
        {"a 64-bit number for i4", "i4", {int64_t{1}}, zverr::COMMON_WRONG_ARGUMENTS},
        {"a text for i8", "i8", {"1"}, zverr::COMMON_WRONG_ARGUMENTS},
        {"too few values", "c4i4", {"FZ00"}, zverr::COMMON_WRONG_ARGUMENTS},
        {"too many values", "c4", {"FZ00", int32_t{1}}, zverr::COMMON_WRONG_ARGUMENTS},
        {"a letter no transaction uses", "u2", {int32_t{1}}, zverr::COMMON_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        ZvErrCode rc = 0;
        Compose(c.format, c.values, &rc);
        EXPECT_EQ(rc, c.rc) << c.what;
    }
    ZvErrCode rc = 0;
    Compose("c20", {"exactly twenty chars"}, &rc);
    EXPECT_EQ(rc, 0u) << "a text as long as its field";
}

// Texts go out in CP1251, one byte a letter, so a 20-byte field takes 20
// Cyrillic letters; a character CP1251 has no byte for, or text that is not
// UTF-8, is refused by name and nothing is replaced. Reply texts come back
// as UTF-8.
TEST(TxBody, TextsTravelInCp1251) {
    const std::string twenty = "Двадцать букв кирилл";  // 20 letters, 38 bytes of UTF-8
    std::vector<std::string> texts;
    std::vector<ext::TxValue> wire;
    std::string refusal;
    const std::vector<ext::TxValue> given = {std::string_view(twenty), int32_t{7}};
    ASSERT_TRUE(ext::ToWireValues(given, &texts, &wire, &refusal));
    ZvErrCode rc = 0;
    const Bytes body = Compose("c20i4", wire, &rc);
    ASSERT_EQ(rc, 0u);
    const Bytes expected_text = Hex("C4E2E0E4F6E0F2FC20E1F3EAE220EAE8F0E8EBEB");
    ASSERT_EQ(expected_text.size(), 20u);
    EXPECT_NE(std::search(body.begin(), body.end(), expected_text.begin(), expected_text.end()),
              body.end());

    const struct {
        const char* text;
        const char* refusal;
    } refused[] = {
        {"Цена α", "holds \"α\""},          // Greek
        {"ok ✓", "holds \"✓\""},            // a sign CP1251 lacks
        {"abc\xFF", "is not well-formed UTF-8"},
    };
    for (const auto& c : refused) {
        const std::vector<ext::TxValue> values = {int32_t{1}, std::string_view(c.text)};
        refusal.clear();
        EXPECT_FALSE(ext::ToWireValues(values, &texts, &wire, &refusal)) << c.text;
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
    // What CP1251 does hold goes: Ё, №, the euro sign and '?' itself.
    EXPECT_TRUE(ext::ToWireValues({{std::string_view("Ё№€?")}}, &texts, &wire, &refusal));
    EXPECT_EQ(texts.at(0), "\xA8\xB9\x88?");

    // A reply's text in CP1251 is read as UTF-8.
    CZvComposeBuffer reply;
    ASSERT_EQ(ZvMsgCompose(&reply, "i4", 0), 0u);
    ASSERT_EQ(ZvMsgCompose(&reply, "c255", "\xCF\xF0\xE8\xED\xFF\xF2\xE0"), 0u);
    ext::TxReply parsed;
    ASSERT_EQ(ext::ParseTxReply("i4c255", reply.data, reply.length, &parsed), 0u);
    EXPECT_EQ(parsed.Text(1), "Принята");
}

TEST(TxBody, ReadsRepliesInPlaceAndStopsAtTheFirstValueThatDoesNotRead) {
    ZvErrCode rc = 0;
    const Bytes good = Compose("i4c255i8", {int32_t{14}, "no such order", int64_t{-7}}, &rc);
    ASSERT_EQ(rc, 0u);
    ext::TxReply r;
    ASSERT_EQ(ext::ParseTxReply("i4c255i8", good.data(), good.size(), &r), 0u);
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(r.Int(0), 14);
    EXPECT_EQ(r.Text(1), "no such order");
    EXPECT_EQ(r.Int64(2), -7);

    // A text is copied with its stored length, a zero byte inside it too.
    const Bytes inner =
        Hex("00000000"
            "04000000"
            "61006200");
    ASSERT_EQ(ext::ParseTxReply("i4c255", inner.data(), inner.size(), &r), 0u);
    EXPECT_EQ(r.Text(1), std::string("a\0b", 3));

    const struct {
        const char* what;
        Bytes body;
        ZvErrCode rc;
        size_t read;
    } cases[] = {
        {"ends inside the code", Hex("0e00"), zverr::MSG_BAD_PARSE_BLOCK, 0},
        {"ends before the number",
         Hex("0e000000"
             "0100000000"),
         zverr::MSG_BAD_PARSE_BLOCK, 2},
        {"a text longer than its field",
         [] {
             Bytes b =
                 Hex("00000000"
                     "01010000");  // length 257: 256 bytes and the zero
             b.resize(b.size() + 256, 'x');
             b.push_back(0);
             return b;
         }(),
         zverr::MSG_BAD_PARSE_BLOCK, 1},
        {"a text without its terminator",
         Hex("00000000"
             "02000000"
             "6161"),
         zverr::MSG_BAD_PARSE_BLOCK, 1},
        {"an empty body", Bytes(), zverr::MSG_BAD_PARSE_BLOCK, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ext::ParseTxReply("i4c255i8", c.body.data(), c.body.size(), &r), c.rc) << c.what;
        EXPECT_EQ(r.size(), c.read) << c.what;
        EXPECT_EQ(r.Int64(2), 0) << c.what;
    }

    // A null text (length 0xFFFFFFFF) and one of length 0 read as empty;
    // bytes after the last value are left alone.
    const Bytes nulls =
        Hex("05000000"
            "ffffffff"
            "00000000"
            "00000000"
            "abcd");
    ASSERT_EQ(ext::ParseTxReply("i4c255c7i4", nulls.data(), nulls.size(), &r), 0u);
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r.Text(1), "");
    EXPECT_EQ(r.Text(2), "");
}

ext::ZvTransactionError Raised(uint32_t type, const Bytes& body) {
    try {
        CZvMQConnection::CheckReplyType(type, body.data(), body.size());
    } catch (const ext::ZvTransactionError& e) {
        return e;
    }
    return ext::ZvTransactionError(-1, "returned");
}

class TxReplyCheck : public exttest::ExtTest {};

TEST_F(TxReplyCheck, AnUnexpectedReplyRaisesItsCodeAndText) {
    ZvErrCode rc = 0;
    const struct {
        uint32_t type;
        Bytes body;
        int32_t code;
        std::string text;
    } cases[] = {
        {99, Compose("i4i4c128", {int32_t{3}, int32_t{-1500}, "slow down %s %n"}, &rc), 1,
         "Flood restriction message received: slow down %s %n iQueueSize: 3 iPenaltyRemain: "
         "-1500"},
        {99, Compose("i4i4", {int32_t{3}, int32_t{1500}}, &rc), 1,
         "Flood restriction message received:  iQueueSize: 3 iPenaltyRemain: 1500"},
        {99, Bytes(), 1, "Flood restriction message received:  iQueueSize: 0 iPenaltyRemain: 0"},
        {100, Compose("i4c255", {int32_t{0x1003}, "bad block"}, &rc), 2,
         "System error message received: bad block error_code: 4099"},
        {100, Compose("i4c255", {int32_t{-1}, ""}, &rc), 2,
         "System error message received:  error_code: 4294967295"},
        {0, Hex("04600000"), 3, ""},
        {7, Bytes(), 4, "Reply message type is invalid (7)"},
        {4000000000u, Bytes(), 4, "Reply message type is invalid (4000000000)"},
    };
    for (const auto& c : cases) {
        const ext::ZvTransactionError e = Raised(c.type, c.body);
        EXPECT_EQ(e.code(), c.code) << c.type;
        EXPECT_EQ(std::string(e.what()), c.text) << c.type;
        const ext::ZvTransactionError copy = e;
        EXPECT_EQ(copy.code(), c.code);
        EXPECT_STREQ(copy.what(), e.what());
    }
    // The reply's text reaches the log as a value.
    EXPECT_NE(Log().find("Flood restriction message received: slow down %s %n iQueueSize: 3"),
              std::string::npos);
    EXPECT_NE(Log().find("ZvMQSendMsg() timeout expired"), std::string::npos);
}

// The terminal's formats and reply types are the ones the stand-in
// exchange reads and answers with, row by row.
TEST(TxCatalogue, AgreesWithTheStandInExchange) {
    const auto rows = ext::TxCatalogue();
    ASSERT_EQ(rows.size(), exchsim::TxCatalogue::Rows().size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ext::TxRow& ours = rows[i];
        EXPECT_EQ(&ext::TxCatalogueRow(static_cast<ext::TxId>(i)), &ours);
        const exchsim::TxRow* theirs = exchsim::TxCatalogue::Find(ours.name);
        ASSERT_NE(theirs, nullptr) << ours.name;
        EXPECT_EQ(ours.type, theirs->type) << ours.name;
        EXPECT_STREQ(ours.format, theirs->format) << ours.name;
        EXPECT_EQ(ours.reply_type, theirs->reply_type) << ours.name;
        EXPECT_STREQ(ours.reply_format, theirs->reply_format) << ours.name;
        // Only the order transactions carry a time stamp, and they are the
        // ones that may wait through a send job.
        const bool stamped = std::string(ours.format).back() == 't';
        const bool order = i < 8;
        EXPECT_EQ(stamped, order && ours.type != 1012) << ours.name;
        EXPECT_EQ(ours.wait != ext::TxWait::kDirect, order) << ours.name;
    }
}

}  // namespace
