// Lists as blocks: exact headers, the round trips, every refusal of a
// damaged or hostile block, and blocks read and written by an outside
// program (python3 with python3-snappy).
#include <gtest/gtest.h>
#include <snappy.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zvtest/log_capture.h"
#include "acl_test_util.h"
#include "zvsys/composer.h"

// Checks that lists survive being written as blocks and that damaged blocks are refused with the
// expected code. Blocks come either from the library's writers, through Compose, or from U4, U2,
// C, Header and Compressed, which build them by hand so that a single field can be wrong. Read and
// ReadAdm put the bytes through a fresh parser and return the list, or null, with the code. Lists
// are then compared as text of users and rights. OutsideProgram repeats the exchange with a Python
// script on the other side, through files in a directory of its own.
extern char** environ;

namespace {

using zvtest::AclPtr;
using zvtest::AdmPtr;
using zvtest::MakeAdm;
using zvtest::Text;

// Deleter for both kinds of object; the overload picks the matching free function by pointer type.
struct ObjFree {
    void operator()(IZvSysComposer* c) const { ZvSysFreeComposer(c); }
    void operator()(IZvSysParser* p) const { ZvSysFreeParser(p); }
};

// Returns a copy, because the buffer belongs to the composer and Compose frees that on return.
// With size 0 the data pointer is not used, as it may be null.
std::string Composed(IZvSysComposer* c) {
    void* data = nullptr;
    uint64_t size = 0;
    ZvSysComposeGetBuffer(c, &data);
    ZvSysComposeGetSize(c, &size);
    return size ? std::string(static_cast<char*>(data), size) : std::string();
}

// Composes with the binary composer: a lambda receives it.
template <class Fn>
std::string Compose(Fn&& fn, ZvErrCode expected = 0) {
    IZvSysComposer* c = nullptr;
    EXPECT_EQ(ZvSysCreateBinaryComposer(&c), 0u);
    std::unique_ptr<IZvSysComposer, ObjFree> owned(c);
    // A failed expectation does not stop the helper: what was composed is returned either way, so
    // a test can compare it with "" to show that a refused save left nothing behind.
    EXPECT_EQ(fn(c), expected);
    return Composed(c);
}

std::string Block(NS_ZvACL::ZvACL* acl, ZvErrCode expected = 0) {
    return Compose([&](IZvSysComposer* c) { return ZvACLSaveToBlock(acl, c); }, expected);
}

// Reads a compiled-list block; the list, or null with the code.
AclPtr Read(const std::string& bytes, ZvErrCode* code, uint64_t* position = nullptr) {
    IZvSysParser* p = nullptr;
    EXPECT_EQ(ZvSysCreateBinaryParser(&p), 0u);
    std::unique_ptr<IZvSysParser, ObjFree> owned(p);
    // Starts as null so that the check below can tell whether a failed read stored something.
    NS_ZvACL::ZvACL* acl = nullptr;
    if (bytes.empty())
        *code = ZvACLCreateFromBlock(&acl, p);  // a parser without data
    else if ((*code = ZvSysInitParser(p, bytes.data(), bytes.size())) == 0)
        *code = ZvACLCreateFromBlock(&acl, p);
    // Read after failures too. On success it shows how many bytes the block took, which matters
    // when others follow it.
    if (position) ZvSysGetIndex(p, position);
    // A read that fails must not hand out a list. The check sits here so that each test going
    // through Read or ReadCode makes it.
    if (*code != 0) {
        EXPECT_EQ(acl, nullptr);
    }
    return AclPtr(acl);
}

// The list itself is dropped at the end of the Read statement; just the code matters to the
// callers.
ZvErrCode ReadCode(const std::string& bytes) {
    ZvErrCode code;
    Read(bytes, &code);
    return code;
}

AdmPtr ReadAdm(const std::string& bytes, ZvErrCode* code) {
    IZvSysParser* p = nullptr;
    EXPECT_EQ(ZvSysCreateBinaryParser(&p), 0u);
    std::unique_ptr<IZvSysParser, ObjFree> owned(p);
    ZvACLAdm* adm = nullptr;
    // Here the init has to succeed, so callers pass at least one byte; the truncation loop puts in
    // a single byte where the cut would be empty.
    EXPECT_EQ(ZvSysInitParser(p, bytes.data(), bytes.size()), 0u);
    *code = ZvACLAdmCreateFromBlock(&adm, p);
    return AdmPtr(adm);
}

// The pieces blocks are made of, written by hand.
std::string U4(uint32_t v) {
    return std::string(reinterpret_cast<char*>(&v), 4);
}
std::string U2(uint16_t v) {
    return std::string(reinterpret_cast<char*>(&v), 2);
}
// A counted string, its length including the zero: C("R") is 02 00 00 00, then R and 00, six bytes
// in all.
std::string C(const std::string& text) {
    return U4(static_cast<uint32_t>(text.size() + 1)) + text + std::string(1, '\0');
}
// With the usual signature the header takes 4 + 4 + 4 = 12 bytes.
std::string Header(uint32_t version, const std::string& signature = ":-/") {
    return U4(version) + C(signature);
}
// A compressed block around a body, with the sizes of the header as given
// (by default the true ones).
std::string Compressed(uint32_t version, const std::string& body, int64_t body_size = -1,
                       int64_t compressed_size = -1) {
    std::string packed;
    snappy::Compress(body.data(), body.size(), &packed);
    // The header ends at 12, the compressed flag is at 12, the body size at 16, the compressed
    // size at 20 and the length word of the counted bytes at 24, so the snappy stream starts at
    // 28. The length word is the true one even when the sizes before it are forged, which lets a
    // case set them against each other.
    return Header(version) + U4(1) +
           U4(body_size < 0 ? body.size() : static_cast<uint32_t>(body_size)) +
           U4(compressed_size < 0 ? packed.size() : static_cast<uint32_t>(compressed_size)) +
           U4(packed.size()) + packed;
}

// Each test runs between the start of a log capture and its end, and the captured text is dropped,
// as these tests judge by codes and not by log lines.
class AclBlocks : public testing::Test {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override { zvtest::GetCapturedLog(); }
};

TEST_F(AclBlocks, EmptyListHeaderAndRoundTrip) {
    NS_ZvACL::ZvACL* empty = nullptr;
    ASSERT_EQ(ZvACLCreate(&empty), 0u);
    AclPtr owned(empty);
    const std::string block = Block(empty);
    // The 16 bytes are the version 3, the counted signature (4 + 4) and the flag 1: even an empty
    // list is written compressed.
    EXPECT_EQ(block.substr(0, 16), U4(3) + C(":-/") + U4(1));
    std::string body;
    // The stream starts after the 28 bytes that Compressed lays out by hand.
    ASSERT_TRUE(snappy::Uncompress(block.data() + 28, block.size() - 28, &body));
    // Two counts of zero: no rights in the table and no users.
    EXPECT_EQ(body, U4(0) + U4(0));
    ZvErrCode code;
    uint64_t position = 0;
    // The eight extra bytes stand for whatever follows a block in a larger message; the reader
    // must leave them unread.
    AclPtr back = Read(block + "trailing", &code, &position);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(position, block.size());  // the block ends where it says
    EXPECT_EQ(Text(back.get()), "");
}

// 40000 rights need numbers beyond 0x7FFF and must survive the round trip; one right more than a
// 16-bit count can state must be refused.
TEST_F(AclBlocks, RightNumbersAboveFifteenBitsAndTheLimit) {
    ZvACLAdm* raw = nullptr;
    ASSERT_EQ(ZvACLAdmCreate(&raw), 0u);
    AdmPtr adm(raw);
    ASSERT_EQ(ZvACLAdmAddUser(raw, "many"), 0u);
    ASSERT_EQ(ZvACLAdmAddUser(raw, "one"), 0u);
    ASSERT_EQ(ZvACLAdmUserGrantRight(raw, "one", "r39999"), 0u);
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(ZvACLAdmUserGrantRight(raw, "many", ("r" + std::to_string(i)).c_str()), 0u);
    AclPtr acl = zvtest::Compile(raw);
    ZvErrCode code;
    AclPtr back = Read(Block(acl.get()), &code);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(Text(back.get()), Text(acl.get()));
    // Starts at 0, so the 1 below has to come from the check on the list that was read back.
    uint32_t granted = 0;
    ZvACLCheckRight(back.get(), "one", "r39999", &granted);
    EXPECT_EQ(granted, 1u);

    // Brings "many" to 65536 rights. A user's number of rights is a 16-bit word in the block, and
    // its largest value is 65535.
    for (int i = 40000; i < 65536; ++i)
        ASSERT_EQ(ZvACLAdmUserGrantRight(raw, "many", ("r" + std::to_string(i)).c_str()), 0u);
    AclPtr too_many = zvtest::Compile(raw);
    // The empty result shows that the refusal comes before anything is left in the composer.
    EXPECT_EQ(Block(too_many.get(), zverr::COMMON_BUFFER_TOO_SMALL), "");
    // A copy meets the same limit with the same code and leaves the pointer null.
    NS_ZvACL::ZvACL* copy = nullptr;
    EXPECT_EQ(ZvACLCopyACL(&copy, too_many.get()), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(AclBlocks, RefusedHeadersAndBodies) {
    const std::string a_body = C("R") + U4(1) + C("u") + U2(1) + U2(0);  // layout B, one right
    std::string bad_stream = Compressed(3, a_body);
    bad_stream[bad_stream.size() - 1] = '\x7F';
    // A snappy stream opens with its uncompressed length. 0x7F claims 127 bytes, while the body
    // packed here has 20.
    bad_stream[28] = '\x7F';  // a length the stream cannot have
    // The name is printed with a failed expectation, as the bytes alone would not tell which case
    // it was.
    struct Case {
        const char* name;
        std::string bytes;
        ZvErrCode code;
    };
    // The expected code tells which stage refuses. A wrong version or signature has its own code,
    // a signature too long for its field fails in the parser, and sizes that disagree with the
    // stream are ACL_COMPRESS. Sizes above 64 MiB are ACL_BAD_BLOCK on the header's word alone,
    // since the real body is eight bytes. Once unpacked, a count or name that does not fit is a
    // parser failure, while a repeated or out-of-range entry is ACL_BAD_BLOCK again.
    const Case cases[] = {
        {"version 4", Header(4) + U4(0) + U4(0), zverr::ACL_VERSION_MISMATCH},
        {"version 0", Header(0) + U4(0) + U4(0), zverr::ACL_VERSION_MISMATCH},
        {"last signature byte", Header(3, ":-?") + U4(0) + U4(0), zverr::ACL_BAD_SIGNATURE},
        {"short signature", Header(3, ":-") + U4(0) + U4(0), zverr::ACL_BAD_SIGNATURE},
        {"null signature", U4(3) + U4(0xFFFFFFFF) + U4(0), zverr::COMMON_WRONG_ARGUMENTS},
        {"long signature", Header(3, ":-/x") + U4(0), zverr::MSG_BAD_PARSE_BLOCK},
        {"index equal to R", Compressed(3, U4(1) + C("R") + U4(1) + C("u") + U2(1) + U2(1)),
         zverr::ACL_BAD_BLOCK},
        {"index repeated",
         Compressed(3, U4(2) + C("R") + C("S") + U4(1) + C("u") + U2(2) + U2(1) + U2(1)),
         zverr::ACL_BAD_BLOCK},
        {"two-part index past R",
         Compressed(3, U4(1) + C("R") + U4(1) + C("u") + U2(1) + U2(0x8000) + U2(1)),
         zverr::ACL_BAD_BLOCK},
        {"user twice", Compressed(3, U4(0) + U4(2) + C("u") + U2(0) + C("u") + U2(0)),
         zverr::ACL_BAD_BLOCK},
        {"layout A user twice", Header(3) + U4(0) + U4(2) + C("u") + U4(0) + C("u") + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"layout A right twice", Header(3) + U4(0) + U4(1) + C("u") + U4(2) + C("R") + C("R"),
         zverr::ACL_BAD_BLOCK},
        {"name of 129 bytes", Header(3) + U4(0) + U4(1) + C(std::string(129, 'n')) + U4(0),
         zverr::MSG_BAD_PARSE_BLOCK},
        {"body size above 64 MiB", Compressed(3, U4(0) + U4(0), 64 * 1048576 + 1),
         zverr::ACL_BAD_BLOCK},
        {"compressed size above 64 MiB", Compressed(3, U4(0) + U4(0), -1, 64 * 1048576 + 1),
         zverr::ACL_BAD_BLOCK},
        {"b longer than the header says", Compressed(3, a_body, -1, 3), zverr::ACL_COMPRESS},
        {"compressed size 0", Compressed(3, a_body, -1, 0), zverr::ACL_COMPRESS},
        {"stream snappy refuses", bad_stream, zverr::ACL_COMPRESS},
        {"body longer than the header says", Compressed(3, a_body, 4), zverr::ACL_COMPRESS},
        {"version 1 body: no codec", Compressed(1, U4(0)), zverr::ACL_COMPRESS},
        {"right count beyond the body", Compressed(3, U4(1000) + C("R")),
         zverr::MSG_BAD_PARSE_BLOCK},
        {"user count beyond the body", Compressed(3, U4(0) + U4(0x40000000)),
         zverr::MSG_BAD_PARSE_BLOCK},
        {"right number count beyond the body", Compressed(3, U4(0) + U4(1) + C("u") + U2(9)),
         zverr::MSG_BAD_PARSE_BLOCK},
        {"empty body", Compressed(3, ""), zverr::MSG_BAD_PARSE_BLOCK},
    };
    for (const auto& tc : cases) EXPECT_EQ(ReadCode(tc.bytes), tc.code) << tc.name;
}

// Layout A spells out the names of each user's rights, while layout B, used by version 3 when
// compressed, has a table of names first and 16-bit numbers per user.
TEST_F(AclBlocks, UncompressedAndOlderLayoutsRead) {
    // Flag 0: layout A straight from the caller's parser, whatever the version.
    ZvErrCode code;
    AclPtr a = Read(
        Header(3) + U4(0) + U4(2) + C("bob") + U4(0) + C("amy") + U4(2) + C("Y") + C("X"), &code);
    ASSERT_EQ(code, 0u);
    // bob is read but has no rights and so does not show in the text; the rights of amy come out
    // sorted although the block has Y first.
    EXPECT_EQ(Text(a.get()), "amy:X,Y");
    // Version 2: layout A compressed. A right table that repeats a name is
    // read as it stands.
    AclPtr b = Read(Compressed(2, U4(1) + C("amy") + U4(1) + C("X")), &code);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(Text(b.get()), "amy:X");
    // Both numbers of amy, 0 and 1, lead to the name X, which the text shows once.
    AclPtr c = Read(
        Compressed(3, U4(2) + C("X") + C("X") + U4(1) + C("amy") + U2(2) + U2(0) + U2(1)), &code);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(Text(c.get()), "amy:X");
}

TEST_F(AclBlocks, EveryTruncationFailsWithACode) {
    AdmPtr adm = MakeAdm({"user alice", "user bob", "user-grant alice TRADE",
                          "user-grant alice VIEW", "user-grant bob VIEW"});
    AclPtr acl = zvtest::Compile(adm.get());
    const std::string block = Block(acl.get());
    // Takes each proper prefix from one byte up to all but the last, so a cut inside any field of
    // the block is covered.
    for (size_t n = 1; n < block.size(); ++n) {
        const std::string cut = block.substr(0, n);
        EXPECT_NE(ReadCode(cut), 0u) << n;
    }
    // The whole block must still be read, or the failures above could have another cause than the
    // cut.
    ZvErrCode code;
    Read(block, &code);
    EXPECT_EQ(code, 0u);
}

// The readers refuse a name of 129 bytes, so the writers must as well; otherwise a saved list
// could not be loaded again.
TEST_F(AclBlocks, WritersRefuseNamesNoReaderTakes) {
    const std::string long_name(129, 'n');
    // The long name is tried as a user and as a right, because the two are written to different
    // places in the block.
    for (const auto& lines : std::vector<std::vector<std::string>>{
             {"user " + long_name}, {"user u", "user-grant u " + long_name}}) {
        AdmPtr adm = MakeAdm(lines);
        AclPtr acl = zvtest::Compile(adm.get());
        EXPECT_EQ(Block(acl.get(), zverr::COMMON_BUFFER_TOO_LARGE), "");
        NS_ZvACL::ZvACL* copy = nullptr;
        EXPECT_EQ(ZvACLCopyACL(&copy, acl.get()), zverr::COMMON_BUFFER_TOO_LARGE);
        // The editable list has a writer of its own, which must keep the same limit as the
        // compiled one.
        EXPECT_EQ(Compose([&](IZvSysComposer* c) { return ZvACLAdmSaveToBlock(adm.get(), c); },
                          zverr::COMMON_BUFFER_TOO_LARGE),
                  "");
    }
    // Role names are not part of a compiled list's block, so this limit is tried on the editable
    // list alone.
    AdmPtr role = MakeAdm({"role " + long_name});
    EXPECT_EQ(Compose([&](IZvSysComposer* c) { return ZvACLAdmSaveToBlock(role.get(), c); },
                      zverr::COMMON_BUFFER_TOO_LARGE),
              "");
    // 128 bytes still go both ways.
    AdmPtr fits =
        MakeAdm({"user " + std::string(128, 'n'), "user-grant " + std::string(128, 'n') + " X"});
    AclPtr acl = zvtest::Compile(fits.get());
    ZvErrCode code;
    // The user name here is exactly at the limit: 128 characters, 129 bytes with the zero.
    AclPtr back = Read(Block(acl.get()), &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(AclBlocks, EditableListRoundTripCompilesTheSame) {
    // The roles form a ring, desk to risk to loop and back to desk, and loop also holds itself, so
    // both saving and compiling have to cope with cycles. Grants, denials and a revoked right are
    // mixed in so that a lost flag or link would change the compiled text.
    AdmPtr adm = MakeAdm({"user alice",
                          "user bob",
                          "user carol",
                          "role desk",
                          "role risk",
                          "role loop",
                          "role-role desk risk",
                          "role-role risk loop",
                          "role-role loop desk",
                          "role-role loop loop",
                          "user-role alice desk",
                          "user-role bob risk",
                          "role-grant desk TRADE",
                          "role-deny risk TRADE",
                          "role-grant loop VIEW",
                          "user-grant carol TRADE",
                          "user-deny bob VIEW",
                          "user-grant alice ADMIN",
                          "user-grant bob DROP",
                          "user-revoke bob DROP",
                          "user-grant carol SPARE"});
    const std::string block =
        Compose([&](IZvSysComposer* c) { return ZvACLAdmSaveToBlock(adm.get(), c); });
    ZvErrCode code;
    AdmPtr back = ReadAdm(block, &code);
    ASSERT_EQ(code, 0u);
    // Compiling both sides compares what the lists grant. The temporary lists live until the end
    // of the statement, so the raw pointers stay valid for Text.
    EXPECT_EQ(Text(zvtest::Compile(back.get()).get()), Text(zvtest::Compile(adm.get()).get()));
    // Through desk alice reaches all three roles: TRADE is granted by desk but denied by risk, and
    // the denial wins, which leaves VIEW from loop and her own ADMIN. bob is denied both and his
    // DROP was revoked, so he is absent. carol has just her own two grants.
    EXPECT_EQ(Text(zvtest::Compile(back.get()).get()), "alice:ADMIN,VIEW;carol:SPARE,TRADE");
    // Every truncation fails.
    for (size_t n = 0; n < block.size(); ++n) {
        // At n = 0 a single byte replaces the empty cut, because ReadAdm expects the parser to
        // accept its data. One byte cannot hold the four-byte count that comes first.
        ReadAdm(block.substr(0, n) + (n == 0 ? std::string("\x01", 1) : ""), &code);
        EXPECT_NE(code, 0u) << n;
    }
}

TEST_F(AclBlocks, EditableListRefusals) {
    // Table sizes R = 1 and L = 1, so 0 is the one valid number for a right and for a role.
    const std::string tables = U4(1) + C("R") + U4(1) + C("role");
    const std::string none = U4(0) + U4(0);  // an empty rights list and roles list
    struct Case {
        const char* name;
        std::string bytes;
        ZvErrCode code;
    };
    // After the tables come D role definitions and then the users, each with a rights list and a
    // roles list. An entry of the rights list is a u32 number and a flag byte, an entry of the
    // roles list just a number. "right twice at a holder" gives number 0 with flag 1 and again
    // with flag 0, so a repeat is refused even when the flags differ. That zero flag is a
    // std::string of length 1, since the literal "\0" would append nothing.
    const Case cases[] = {
        {"D greater than L", tables + U4(2) + none + none + U4(0), zverr::ACL_BAD_BLOCK},
        {"right twice in the table", U4(2) + C("R") + C("R") + U4(0) + U4(0) + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"role twice in the table", U4(0) + U4(2) + C("a") + C("a") + U4(0) + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"right number past R", tables + U4(1) + U4(1) + U4(1) + "\x01" + U4(0) + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"right twice at a holder",
         tables + U4(1) + U4(2) + U4(0) + "\x01" + U4(0) + std::string(1, '\0') + U4(0) + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"role number past L", tables + U4(1) + U4(0) + U4(1) + U4(1) + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"role twice at a holder", tables + U4(1) + U4(0) + U4(2) + U4(0) + U4(0) + U4(0),
         zverr::ACL_BAD_BLOCK},
        {"user twice", tables + U4(0) + U4(2) + C("u") + none + C("u") + none,
         zverr::ACL_BAD_BLOCK},
        {"long name", U4(1) + C(std::string(129, 'x')), zverr::MSG_BAD_PARSE_BLOCK},
    };
    for (const auto& tc : cases) {
        ZvErrCode code;
        AdmPtr adm = ReadAdm(tc.bytes, &code);
        EXPECT_EQ(code, tc.code) << tc.name;
        // A refusal must leave no list behind, whichever stage it came from.
        EXPECT_EQ(adm, nullptr) << tc.name;
    }
    // Fewer definitions than roles, a non-zero flag as a grant.
    ZvErrCode code;
    // D is 0 although the table has one role. u holds right 0 with flag 7 and role 0; the role has
    // no definition and adds nothing, so R comes from the flag counting as a grant.
    AdmPtr adm =
        ReadAdm(tables + U4(0) + U4(1) + C("u") + U4(1) + U4(0) + "\x07" + U4(1) + U4(0), &code);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(Text(zvtest::Compile(adm.get()).get()), "u:R");
}

// --- An outside program reads and writes our blocks -------------------------

class OutsideProgram : public AclBlocks {
  protected:
    void SetUp() override {
        AclBlocks::SetUp();
        m_python = ZV_PYTHON3;
        // Both skips come before m_dir is set. TearDown still runs after a skip in SetUp, and the
        // empty path tells it that there is nothing to remove.
        if (m_python.empty() || ::access(m_python.c_str(), X_OK) != 0)
            GTEST_SKIP() << "python3 is not on this machine";
        if (Python({"-c", "import snappy"}) != 0)
            GTEST_SKIP() << "python3-snappy is not installed (scripts/setup installs it)";
        // The process number keeps test processes that run at the same time out of each other's
        // files.
        m_dir =
            std::filesystem::temp_directory_path() / ("zvacl-blocks-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
        AclBlocks::TearDown();
    }

    // Runs the interpreter without a shell, so paths need no quoting, and waits for it. A failed
    // start and a death by signal both give -1, so callers need to compare with 0 alone. The
    // arguments are taken by value because argv needs writable strings that live through the call.
    int Python(std::vector<std::string> args) {
        std::vector<char*> argv{m_python.data()};
        for (auto& a : args) argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null.
        argv.push_back(nullptr);
        pid_t pid;
        if (::posix_spawn(&pid, m_python.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    // The list as the script's text: one line per user, tab before each right.
    static std::string Lines(NS_ZvACL::ZvACL* acl) {
        // Counts on the enumeration giving the rights of one user in a row: a new line starts
        // whenever the user changes. For amy with X and Y the line is amy, tab, X, tab, Y. Users
        // without rights have no line.
        std::string text;
        std::string current;
        // Tells the first call from the later ones, as current is empty before it and could not be
        // told from an empty name.
        bool any = false;
        auto cb = [&](const char* user, const char* right) {
            if (!any || current != user) {
                if (any) text += "\n";
                text += user;
                current = user;
                any = true;
            }
            text += std::string("\t") + right;
        };
        // A lambda with captures does not convert to a function pointer, so this one without
        // captures gets cb through the data argument.
        auto trampoline = [](const char* u, const char* r, void* data) -> ZvErrCode {
            (*static_cast<decltype(cb)*>(data))(u, r);
            return 0;
        };
        ZvACLEnumRights(acl, nullptr, nullptr, trampoline, &cb);
        return any ? text + "\n" : text;
    }

    std::string m_python;
    std::filesystem::path m_dir;
};

// Opened as binary, as blocks hold arbitrary bytes and the text is compared byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the script starts.
    std::ofstream(path, std::ios::binary) << bytes;
}

AclPtr Lists(int users, int rights_each, int names, uint64_t seed) {
    // The fixed seed gives the same draws on each run, so a failure can be repeated.
    std::mt19937_64 rng(seed);
    ZvACLAdm* raw = nullptr;
    EXPECT_EQ(ZvACLAdmCreate(&raw), 0u);
    AdmPtr adm(raw);
    for (int u = 0; u < users; ++u) {
        const std::string user = "user" + std::to_string(u);
        ZvACLAdmAddUser(raw, user.c_str());
        // Names are drawn with repeats, so a user may end up with fewer than rights_each distinct
        // rights.
        for (int r = 0; r < rights_each; ++r)
            ZvACLAdmUserGrantRight(raw, user.c_str(),
                                   ("right" + std::to_string(rng() % names)).c_str());
    }
    return zvtest::Compile(raw);
}

TEST_F(OutsideProgram, DecodesOurBlocks) {
    // The elements of a braced list cannot be moved from, so raw pointers are released into it and
    // each one gets an owner again as the first step of the loop.
    for (auto* acl : {Lists(10000, 20, 500, 1).release(), Lists(1, 40000, 40000, 2).release()}) {
        AclPtr owned(acl);
        // Every right in the second list: one user with 40000 distinct ones.
        WriteFile(Path("block"), Block(acl));
        ASSERT_EQ(Python({ZV_ACL_SCRIPT, "decode", Path("block"), Path("text")}), 0);
        // The script's text must equal the library's own enumeration, byte for byte, including the
        // order of users and rights.
        EXPECT_EQ(ReadFile(Path("text")), Lines(acl));
    }
}

TEST_F(OutsideProgram, WritesBlocksWeRead) {
    AclPtr acl = Lists(300, 10, 40000, 3);  // numbers above 0x7FFF in the table
    const std::string lines = Lines(acl.get());
    WriteFile(Path("text"), lines);
    // The script writes the same text as version 2 and as version 3, and both must be read back to
    // the same list.
    for (const char* version : {"2", "3"}) {
        ASSERT_EQ(Python({ZV_ACL_SCRIPT, "encode", Path("text"), version, Path("block")}), 0);
        ZvErrCode code;
        AclPtr back = Read(ReadFile(Path("block")), &code);
        ASSERT_EQ(code, 0u) << version;
        EXPECT_EQ(Lines(back.get()), lines) << version;
    }
}

}  // namespace
