/*
 * Checks the binary form in which a client state is saved and loaded: a version, the scheme,
 * flags, one 64-bit revision per table, a token and a closing 4-byte check word. Most tests start
 * from ThreeTables, turn it into bytes with Bytes, and then load those bytes whole, damaged or
 * rewritten as version 1. A failed load must leave the receiving state as it was. A scheme has to
 * be set before the state can be written, and the revision count must match its tables.
 */
#include "state/binary_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "state/murmur2.h"
#include "support/test_scheme.h"
#include "zvsys/scheme_block.h"
#include "zvtest/child_process.h"
#include "zvtest/log_capture.h"

namespace {

using nm_ZvReplClient::CBinaryState;
using nm_ZvReplClient::CSchemePtr;

// Copies the data out of the compose buffer, which ends with this function.
std::vector<uint8_t> Bytes(const CBinaryState& state) {
    CZvComposeBuffer b;
    EXPECT_EQ(state.Serialise(&b), 0u);
    return std::vector<uint8_t>(b.data, b.data + b.length);
}

CBinaryState ThreeTables() {
    CSchemePtr scheme(zvrepltest::MakeScheme(3, 7));
    CBinaryState state;
    EXPECT_EQ(state.SetScheme(scheme.get()), 0u);
    // Assigned after SetScheme, which sizes the list by the tables. The third value does not fit
    // in 32 bits, so a narrowed revision would show up.
    state.Revisions() = {5, 0, 1234567890123};
    state.SetServerSchemeUsed(true);
    state.SetToken("tok-1");
    return state;
}

void ExpectSame(const CBinaryState& a, const CBinaryState& b) {
    EXPECT_EQ(ZvSchemeEqualSchemes(a.Scheme(), b.Scheme()), 1);
    EXPECT_EQ(a.Flags(), b.Flags());
    EXPECT_EQ(a.Revisions(), b.Revisions());
    EXPECT_EQ(a.Token(), b.Token());
    EXPECT_EQ(a.LifeNumber(), b.LifeNumber());
}

TEST(BinaryState, LoadsBackWhatItWrote) {
    const CBinaryState state = ThreeTables();
    const std::vector<uint8_t> bytes = Bytes(state);
    CBinaryState loaded;
    ASSERT_EQ(loaded.Load(bytes.data(), bytes.size()), 0u);
    ExpectSame(state, loaded);
    EXPECT_EQ(loaded.LifeNumber(), 7);
    EXPECT_EQ(loaded.Revisions().size(), 3u);
    // Writing the loaded state again must give the same bytes, so the form is stable and not just
    // equal in its fields.
    EXPECT_EQ(Bytes(loaded), bytes);
}

TEST(BinaryState, EmptyTokenIsOneZeroByteAndNoSchemeIsRefused) {
    CBinaryState state = ThreeTables();
    state.SetToken("");
    const std::vector<uint8_t> bytes = Bytes(state);
    // ... flags, 3 revisions, then the token: length 1 and a zero byte, then the check.
    const size_t token_at = bytes.size() - 4 - 5;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + token_at, bytes.end() - 4),
              (std::vector<uint8_t>{1, 0, 0, 0, 0}));

    CBinaryState empty;
    CZvComposeBuffer b;
    EXPECT_EQ(empty.Serialise(&b), zverr::COMMON_NOT_INITIALIZED);
    // Two revisions are now left for three tables.
    state.Revisions().pop_back();
    EXPECT_EQ(state.Serialise(&b), zverr::COMMON_WRONG_ARGUMENTS);
}

// Every byte changed, and every length cut short, is refused and changes nothing.
TEST(BinaryState, DamagedDataChangesNothing) {
    const std::vector<uint8_t> good = Bytes(ThreeTables());
    CBinaryState other;
    CSchemePtr scheme(zvrepltest::MakeScheme(2, 3));
    ASSERT_EQ(other.SetScheme(scheme.get()), 0u);
    other.Revisions() = {1, 2};
    other.SetToken("keep");
    const std::vector<uint8_t> before = Bytes(other);
    zvtest::CaptureLog();  // the scheme reader's lines about bad blocks
    // i serves as the position of the changed byte and as the length of the shortened copy.
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // XOR with a non-zero mask changes the byte whatever its value.
        bad[i] ^= 0x41;
        EXPECT_NE(other.Load(bad.data(), bad.size()), 0u) << "byte " << i;
        // Length 0 is left out because empty data is no error: it loads as a state without a
        // scheme, as the end of this test shows.
        if (i > 0) {
            EXPECT_NE(other.Load(good.data(), i), 0u) << "length " << i;
        }
    }
    zvtest::GetCapturedLog();
    EXPECT_EQ(Bytes(other), before);
    std::vector<uint8_t> bad_check = good;
    bad_check.back() ^= 1;
    EXPECT_EQ(other.Load(bad_check.data(), bad_check.size()), zverr::COMMON_NOT_OK);
    EXPECT_EQ(other.Load(nullptr, 0), 0u);
    EXPECT_FALSE(other.HoldsScheme());
}

TEST(BinaryState, VersionOneKeepsTheOldToken) {
    // Version 1: no token field; its check covers what is there.
    const CBinaryState three = ThreeTables();
    std::vector<uint8_t> v2 = Bytes(three);
    // The token field is 4 bytes of length, the text and its terminator. For "tok-1" that is 10,
    // so version 1 ends 14 bytes before the end of version 2.
    const size_t token_at = v2.size() - 4 - (4 + three.Token().size() + 1);
    std::vector<uint8_t> v1(v2.begin(), v2.begin() + static_cast<long>(token_at));
    v1[0] = 1;
    // The check word must be computed anew, since both the version byte and the length have
    // changed; the old one would be refused.
    const uint32_t hash = nm_ZvReplClient::MurmurHash2(v1.data(), v1.size(), 0xE5C9CFAC);
    // Appends the low byte first: 0x11223344 would be stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) v1.push_back(static_cast<uint8_t>(hash >> (8 * i)));

    CBinaryState state;
    // Set before the load, because data without a token field must leave this value alone.
    state.SetToken("old");
    ASSERT_EQ(state.Load(v1.data(), v1.size()), 0u);
    EXPECT_EQ(state.Token(), "old");
    EXPECT_EQ(state.Revisions(), three.Revisions());
}

// The check word is MurmurHash2 as anyone computes it: python3 recomputes it.
TEST(BinaryState, CheckWordIsMurmurHash2) {
    const std::vector<uint8_t> bytes = Bytes(ThreeTables());
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("zvrepl-state-" + std::to_string(::getpid()) + ".bin");
    // The temporary stream closes at the end of the statement, so the data is on file before
    // python3 opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    // Python integers do not wrap, so the script masks each product to 32 bits. It hashes all but
    // the last 4 bytes and compares the result with those.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "b,w=d[:-4],struct.unpack('<I',d[-4:])[0]\n"
        "m=0x5bd1e995;M=0xffffffff;h=(0xE5C9CFAC^len(b))&M;i=0\n"
        "while len(b)-i>=4:\n"
        " k=struct.unpack('<I',b[i:i+4])[0];k=(k*m)&M;k^=k>>24;k=(k*m)&M;h=(h*m)&M;h^=k;i+=4\n"
        "t=b[i:]\n"
        "if len(t)>=3: h^=t[2]<<16\n"
        "if len(t)>=2: h^=t[1]<<8\n"
        "if len(t)>=1: h^=t[0];h=(h*m)&M\n"
        "h^=h>>13;h=(h*m)&M;h^=h>>15\n"
        "print('ok' if h==w else 'bad %x %x'%(h,w))\n";
    const auto py = path.string() + ".py";
    std::ofstream(py) << script;
    std::string out;
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/python3", py, path.string()}, &out), 0);
    EXPECT_EQ(out, "ok\n");
    std::filesystem::remove(path);
    std::filesystem::remove(py);
}

TEST(BinaryState, SetSchemeKeepsRevisionsAndAddsZeros) {
    CBinaryState state;
    CSchemePtr two(zvrepltest::MakeScheme(2));
    CSchemePtr four(zvrepltest::MakeScheme(4));
    ASSERT_EQ(state.SetScheme(two.get()), 0u);
    state.Revisions() = {3, 4};
    ASSERT_EQ(state.SetScheme(four.get()), 0u);
    EXPECT_EQ(state.Revisions(), (std::vector<int64_t>{3, 4, 0, 0}));
    // Resetting zeroes the values but keeps one entry per table.
    state.ResetRevisions();
    EXPECT_EQ(state.Revisions(), (std::vector<int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(state.UpdateRevisions(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    state.Empty();
    // The same null argument now gives another error: the missing scheme is noticed before the
    // argument.
    EXPECT_EQ(state.UpdateRevisions(nullptr), zverr::COMMON_NOT_INITIALIZED);
}

}  // namespace
