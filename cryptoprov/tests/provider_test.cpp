// The provider's calls: start and stop, contexts, modes, digests, key blobs.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "cryptoprov/crypto_prov.h"
#include "self_tests.h"
#include "zvsys/compose.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7 * i cut to eight bits, so Pattern(4) gives 1, 8, 15, 22. The same arguments
// give the same bytes, which lets separate contexts be built with equal keys.
Bytes Pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// Each test gets one start and one matching cleanup. Contexts go into contexts_ and are destroyed
// before the cleanup, so a test body need not free them even when an ASSERT leaves it early.
class Provider : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CryptoProvInit(), 0u); }
    void TearDown() override {
        for (auto* c : contexts_) CryptoProvDestroyObject(c);
        EXPECT_EQ(CryptoProvCleanup(), 0u);
    }

    // Builds a ready cipher context with a fixed key and vector. Two calls with the same arguments
    // give contexts in the same starting state, which the tests use to compare whole and split
    // runs. The checks are EXPECT because ASSERT can't be used in a function that returns a value.
    CryptoProvContext* Cipher(int32_t alg, int32_t mode, size_t key_len = 16) {
        CryptoProvContext* ctx = nullptr;
        EXPECT_EQ(CryptoProvCreateContext(&ctx, alg, 0, mode, 0), 0u);
        const Bytes key = Pattern(key_len, 0x31);
        // The key's length is passed in bits, so 16 bytes go in as 128.
        EXPECT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrKey, key.data(),
                                         static_cast<uint32_t>(key_len * 8)),
                  0u);
        const Bytes iv = Pattern(8, 0x90);
        // Unlike the key, the vector's length is passed in bytes.
        EXPECT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrVector, iv.data(), 8), 0u);
        return Keep(ctx);
    }
    // Hands the context to the fixture for destruction in TearDown. A null from a failed create is
    // skipped. Pass a context here once, since each entry is destroyed.
    CryptoProvContext* Keep(CryptoProvContext* ctx) {
        if (ctx) contexts_.push_back(ctx);
        return ctx;
    }
    // Exports in two steps: a call with a null buffer reports the needed size through its own
    // result code, then a second call fills a buffer of that size.
    Bytes Export(CryptoProvContext* ctx) {
        uint32_t size = 0;
        EXPECT_EQ(CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, nullptr, &size),
                  zverr::COMMON_REAL_SIZE_RETURNED);
        Bytes blob(size);
        EXPECT_EQ(CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, blob.data(), &size),
                  0u);
        return blob;
    }

    std::vector<CryptoProvContext*> contexts_;
};

// One cipher setup for the table-driven tests; key_len is in bytes, as Cipher() expects.
struct CipherCase {
    int32_t alg;
    int32_t mode;
    size_t key_len;
};

// Feedback modes alone, because the test that walks this table cuts the data at 10 and 3 bytes,
// which are not whole 8-byte blocks. Triple DES appears with both of its key lengths, 16 and 24.
const CipherCase kCiphers[] = {
    {kCryptAlgDes, kCryptModeCfb, 8},       {kCryptAlgDes, kCryptModeOfb, 8},
    {kCryptAlg3Des, kCryptModeCfb, 16},     {kCryptAlg3Des, kCryptModeOfb, 24},
    {kCryptAlgBlowfish, kCryptModeCfb, 16}, {kCryptAlgBlowfish, kCryptModeOfb, 56},
};

// Starts are counted: two starts and one cleanup leave the provider up, and the second cleanup
// takes it down. The Provider fixture is not used because its SetUp would already have started it.
TEST(ProviderLifecycle, CountedStartsAndCallsWhileDown) {
    CryptoProvContext* ctx = nullptr;
    uint8_t buf[8];
    // Needs the provider to be down on entry. The count is shared by the whole process, so a test
    // that left a start unmatched would break this line.
    EXPECT_EQ(CryptoProvCleanup(), zverr::COMMON_NOT_INITIALIZED);
    EXPECT_EQ(CryptoProvCreateContext(&ctx, kCryptAlgDes, 0, kCryptModeCfb, 0),
              zverr::CRYPT_NOT_INITED);
    EXPECT_EQ(ZvCryptGetRandomBuf(buf, sizeof buf), zverr::CRYPT_NOT_INITED);

    ASSERT_EQ(CryptoProvInit(), 0u);
    ASSERT_EQ(CryptoProvInit(), 0u);
    EXPECT_EQ(CryptoProvCleanup(), 0u);  // one start still holds it up
    ASSERT_EQ(CryptoProvCreateContext(&ctx, kCryptAlgDes, 0, kCryptModeCfb, 0), 0u);
    // The last cleanup succeeds although ctx is still alive. The context stays allocated, but the
    // next call shows it can't be used for encryption.
    EXPECT_EQ(CryptoProvCleanup(), 0u);
    EXPECT_EQ(CryptoProvEncrypt(ctx, buf, sizeof buf), zverr::CRYPT_NOT_INITED);
    EXPECT_EQ(CryptoProvDestroyObject(ctx), 0u);  // freed even while down
    EXPECT_EQ(CryptoProvCleanup(), zverr::COMMON_NOT_INITIALIZED);
}

// A start that fails its self-test must not be counted: afterwards creating a context is refused,
// and a cleanup reports that there is nothing to stop.
TEST(ProviderLifecycle, FailedSelfTestKeepsProviderDown) {
    struct Case {
        int32_t which;
        ZvErrCode expected;
    };
    const Case cases[] = {{kCryptAlgDes, zverr::CRYPT_ERROR},
                          {kCryptAlg3Des, zverr::CRYPT_ERROR},
                          {kCryptAlgBlowfish, zverr::CRYPT_ERROR},
                          {kCryptAlgMd5, zverr::CRYPT_ERROR},
                          {kCryptAlgSha, zverr::CRYPT_ERROR},
                          {0, zverr::COMMON_INTERNAL_ERROR}};  // the generator's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        NS_CryptoProv::BreakSelfTestForTesting(c.which);
        EXPECT_EQ(CryptoProvInit(), c.expected);
        CryptoProvContext* ctx = nullptr;
        // A digest context is asked for whichever self-test was broken, so one failing algorithm
        // keeps the others unavailable too.
        EXPECT_EQ(CryptoProvCreateContext(&ctx, kCryptAlgSha, 0, 0, 0), zverr::CRYPT_NOT_INITED);
        EXPECT_EQ(CryptoProvCleanup(), zverr::COMMON_NOT_INITIALIZED);
    }
    // Zero already selects the generator's test, so -1 is passed to break none. The start that
    // follows shows that earlier failures do not stick.
    NS_CryptoProv::BreakSelfTestForTesting(-1);
    ASSERT_EQ(CryptoProvInit(), 0u);
    EXPECT_EQ(CryptoProvCleanup(), 0u);
}

TEST_F(Provider, CreateRefusals) {
    struct Case {
        int32_t alg;
        uint32_t key_bits;
        int32_t mode;
        uint32_t flags;
        ZvErrCode expected;
    };
    // Rows with a random-key flag test the length in bits: 57 * 8 = 456 is one byte over the
    // 56-byte Blowfish key that GeneratedKeySizes accepts. The ECB row is refused for asking for a
    // random vector. Unusable algorithm numbers give two different codes, so keep 105 apart from 0
    // and 203.
    const Case cases[] = {
        {105, 0, kCryptModeCfb, 0, zverr::CRYPT_NOTAVAIL},
        {0, 0, kCryptModeCfb, 0, zverr::COMMON_WRONG_ARGUMENTS},
        {203, 0, kCryptModeCfb, 0, zverr::COMMON_WRONG_ARGUMENTS},
        {kCryptAlgDes, 0, 0, 0, zverr::CRYPT_NOTAVAIL},
        {kCryptAlgDes, 0, 5, 0, zverr::CRYPT_NOTAVAIL},
        {kCryptAlgBlowfish, 0, kCryptModeEcb, kCryptFlagRandomVector, zverr::CRYPT_NOTAVAIL},
        {kCryptAlgBlowfish, 32, kCryptModeCfb, kCryptFlagRandomKey, zverr::COMMON_WRONG_ARGUMENTS},
        {kCryptAlgBlowfish, 57 * 8, kCryptModeCfb, kCryptFlagRandomKey,
         zverr::COMMON_WRONG_ARGUMENTS},
        {kCryptAlg3Des, 64, kCryptModeCfb, kCryptFlagRandomKey, zverr::COMMON_WRONG_ARGUMENTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alg);
        // Starts as a non-null dummy that is not dereferenced, so the null check below proves that
        // a refused create overwrites the caller's pointer.
        CryptoProvContext* ctx = reinterpret_cast<CryptoProvContext*>(0x1);
        EXPECT_EQ(CryptoProvCreateContext(&ctx, c.alg, c.key_bits, c.mode, c.flags), c.expected);
        EXPECT_EQ(ctx, nullptr);
    }
}

// Asks for random keys and reads the resulting length from an exported blob. A request of 0 bits
// means the largest size for the algorithm, subject to the 32-byte cap: Blowfish at 56 * 8 bits
// still yields 32 bytes.
TEST_F(Provider, GeneratedKeySizes) {
    struct Case {
        int32_t alg;
        uint32_t key_bits;
        size_t expected_bytes;
    };
    const Case cases[] = {
        {kCryptAlgBlowfish, 0, 32},  // maximum 56, capped at 32
        {kCryptAlgBlowfish, 40, 5}, {kCryptAlgBlowfish, 56 * 8, 32}, {kCryptAlgDes, 0, 8},
        {kCryptAlg3Des, 0, 24},     {kCryptAlg3Des, 128, 16},
    };
    for (const Case& c : cases) {
        // Bit counts here stay below 1000, so the label tells apart rows that share an algorithm.
        SCOPED_TRACE(c.alg * 1000 + c.key_bits);
        CryptoProvContext* ctx = nullptr;
        ASSERT_EQ(CryptoProvCreateContext(&ctx, c.alg, c.key_bits, kCryptModeCfb,
                                          kCryptFlagRandomKey | kCryptFlagRandomVector),
                  0u);
        Keep(ctx);
        const Bytes blob = Export(ctx);
        // kind, version, context kind, id, mode, then the key's length word
        uint32_t key_len;
        // Five 4-byte fields come first, which puts the key's length at offset 5 * 4 = 20. This
        // offset must change if the blob layout does.
        std::memcpy(&key_len, blob.data() + 20, 4);
        EXPECT_EQ(key_len, c.expected_bytes);
    }
}

TEST_F(Provider, Attributes) {
    CryptoProvContext* bf = Cipher(kCryptAlgBlowfish, kCryptModeCfb);
    // Longer than the largest accepted key, 2048 bits or 256 bytes, so the call with 2049 bits,
    // which reaches into byte 257, still names memory inside the buffer.
    const Bytes key = Pattern(300);
    const int32_t mode = kCryptModeOfb;
    // A 32-bit key is accepted when set by hand, although CreateRefusals shows that generating one
    // of that size is refused.
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrKey, key.data(), 32), 0u);  // 4 bytes
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrKey, key.data(), 2048), 0u);
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrKey, key.data(), 2049),
              zverr::COMMON_WRONG_ARGUMENTS);
    // The vector's limit is 32 bytes, more than the 8-byte cipher block. One byte more, zero bytes
    // or a null pointer are refused.
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrVector, key.data(), 32), 0u);
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrVector, key.data(), 33),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrVector, key.data(), 0),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrVector, nullptr, 8),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CryptoProvSetAttribute(bf, 3, key.data(), 8), zverr::CRYPT_NOTAVAIL);
    // The mode is fixed when the context is created; setting it later is refused even with a valid
    // value.
    EXPECT_EQ(CryptoProvSetAttribute(bf, kCryptAttrMode, &mode, sizeof mode),
              zverr::COMMON_NOT_IMPLEMENTED);

    uint32_t size = 0;
    EXPECT_EQ(CryptoProvGetAttribute(bf, kCryptAttrBlockSize, &size), 0u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(CryptoProvGetAttribute(bf, 1, &size), zverr::COMMON_WRONG_ARGUMENTS);
    CryptoProvContext* md5 = nullptr;
    ASSERT_EQ(CryptoProvCreateContext(&md5, kCryptAlgMd5, 0, 0, 0), 0u);
    Keep(md5);
    EXPECT_EQ(CryptoProvGetAttribute(md5, kCryptAttrBlockSize, &size), 0u);
    // For a digest the reported size is its output length, 16 bytes for MD5, not the 64-byte block
    // the algorithm works through internally.
    EXPECT_EQ(size, 16u);
}

// A stream cut anywhere gives the same bytes as the whole; decrypting
// restores the plaintext.
TEST_F(Provider, StreamModesContinueAcrossCalls) {
    const Bytes plain = Pattern(16);
    for (const CipherCase& c : kCiphers) {
        SCOPED_TRACE(c.alg * 10 + c.mode);
        // Encryption overwrites its buffer, so each run needs its own copy of the plaintext.
        Bytes whole = plain, split = plain;
        ASSERT_EQ(CryptoProvEncrypt(Cipher(c.alg, c.mode, c.key_len), whole.data(), 16), 0u);
        CryptoProvContext* ctx = Cipher(c.alg, c.mode, c.key_len);
        // Ten bytes end two bytes into the second 8-byte block. The next call must resume at that
        // position with the same feedback state, or split would differ from whole.
        ASSERT_EQ(CryptoProvEncrypt(ctx, split.data(), 10), 0u);
        ASSERT_EQ(CryptoProvEncrypt(ctx, split.data() + 10, 6), 0u);
        EXPECT_EQ(split, whole);
        EXPECT_NE(whole, plain);
        // Decryption needs a fresh context because ctx has already moved on by 16 bytes. The cut
        // at 3 differs from the encryption cut, so the two sides need not agree on call sizes.
        CryptoProvContext* dec = Cipher(c.alg, c.mode, c.key_len);
        ASSERT_EQ(CryptoProvDecrypt(dec, whole.data(), 3), 0u);
        ASSERT_EQ(CryptoProvDecrypt(dec, whole.data() + 3, 13), 0u);
        EXPECT_EQ(whole, plain);
    }
}

// Contrasts how the block modes treat a length that is not a multiple of 8: ECB succeeds and works
// on whole blocks, CBC refuses the call.
TEST_F(Provider, BlockModes) {
    const Bytes plain = Pattern(12);
    Bytes data = plain;
    ASSERT_EQ(CryptoProvEncrypt(Cipher(kCryptAlgBlowfish, kCryptModeEcb), data.data(), 12), 0u);
    EXPECT_NE(Bytes(data.begin(), data.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
    // Of 12 bytes, 8 form a block and are encrypted; the last 4 stay as plaintext although the
    // call reports success.
    EXPECT_EQ(Bytes(data.begin() + 8, data.end()), Bytes(plain.begin() + 8, plain.end()));

    for (int32_t alg : {kCryptAlgDes, kCryptAlg3Des, kCryptAlgBlowfish}) {
        SCOPED_TRACE(alg);
        Bytes cbc = plain;
        EXPECT_EQ(CryptoProvEncrypt(Cipher(alg, kCryptModeCbc), cbc.data(), 12),
                  zverr::COMMON_WRONG_ARGUMENTS);
        EXPECT_EQ(cbc, plain);  // refused whole, nothing touched
        const Bytes plain24 = Pattern(24);
        Bytes whole = plain24, split = plain24;
        ASSERT_EQ(CryptoProvEncrypt(Cipher(alg, kCryptModeCbc), whole.data(), 24), 0u);
        CryptoProvContext* ctx = Cipher(alg, kCryptModeCbc);
        // The split falls on a block boundary, 8 + 16, so this checks that the last ciphertext
        // block is kept as the chaining value for the next call.
        ASSERT_EQ(CryptoProvEncrypt(ctx, split.data(), 8), 0u);
        ASSERT_EQ(CryptoProvEncrypt(ctx, split.data() + 8, 16), 0u);
        EXPECT_EQ(split, whole);
        ASSERT_EQ(CryptoProvDecrypt(Cipher(alg, kCryptModeCbc), whole.data(), 24), 0u);
        EXPECT_EQ(whole, plain24);
    }
}

// A 16-byte Triple DES key is two 8-byte keys, with the first used again as the third. The same
// key written out as 24 bytes must therefore give the same ciphertext.
TEST_F(Provider, TripleDesSixteenByteKeyReusesFirstKey) {
    Bytes k16 = Pattern(16, 0x31), k24 = k16;
    k24.insert(k24.end(), k16.begin(), k16.begin() + 8);
    Bytes a = Pattern(32), b = a;
    CryptoProvContext* c16 = Cipher(kCryptAlg3Des, kCryptModeCfb, 16);
    CryptoProvContext* c24 = Cipher(kCryptAlg3Des, kCryptModeCfb, 24);
    // Cipher() gave c24 a running 24-byte pattern whose last 8 bytes do not repeat the first 8, so
    // the key is replaced. The vector set earlier must survive this, or the outputs would differ.
    ASSERT_EQ(CryptoProvSetAttribute(c24, kCryptAttrKey, k24.data(), 24 * 8), 0u);
    ASSERT_EQ(CryptoProvEncrypt(c16, a.data(), 32), 0u);
    ASSERT_EQ(CryptoProvEncrypt(c24, b.data(), 32), 0u);
    EXPECT_EQ(a, b);
}

// Both a blob and a copied context must carry the running state, not just the key: each has to
// continue where the source stood when it was taken.
TEST_F(Provider, ExportedKeyContinuesTheStream) {
    const CipherCase cases[] = {
        {kCryptAlgDes, kCryptModeCfb, 8},       {kCryptAlg3Des, kCryptModeOfb, 24},
        {kCryptAlgBlowfish, kCryptModeCfb, 16}, {kCryptAlgBlowfish, kCryptModeOfb, 5},
        {kCryptAlgBlowfish, kCryptModeCbc, 56}, {kCryptAlgDes, kCryptModeEcb, 8},
    };
    for (const CipherCase& c : cases) {
        SCOPED_TRACE(c.alg * 10 + c.mode);
        const bool blocks = c.mode == kCryptModeCbc || c.mode == kCryptModeEcb;
        CryptoProvContext* source = Cipher(c.alg, c.mode, c.key_len);
        // Thirteen bytes leave a feedback mode 5 bytes into its second block, so the saved
        // position matters. Block modes get 16, since CBC would refuse 13.
        Bytes head = Pattern(blocks ? 16 : 13);
        ASSERT_EQ(CryptoProvEncrypt(source, head.data(), static_cast<uint32_t>(head.size())), 0u);
        const Bytes blob = Export(source);
        CryptoProvContext* imported = nullptr;
        ASSERT_EQ(CryptoProvImportKey(&imported, blob.data(), static_cast<uint32_t>(blob.size())),
                  0u);
        Keep(imported);
        Bytes a = Pattern(24, 9), b = a;
        // The source runs on after the export, and the imported context must then match it. That
        // shows the two do not share state and that exporting did not disturb the source.
        ASSERT_EQ(CryptoProvEncrypt(source, a.data(), 24), 0u);
        ASSERT_EQ(CryptoProvEncrypt(imported, b.data(), 24), 0u);
        EXPECT_EQ(a, b);

        CryptoProvContext* copy = nullptr;
        ASSERT_EQ(CryptoProvCopyContext(source, &copy), 0u);
        Keep(copy);
        // In the feedback modes the source has now passed 13 + 24 = 37 bytes, so the copy too was
        // taken 5 bytes into a block.
        Bytes x = Pattern(16, 3), y = x;
        ASSERT_EQ(CryptoProvEncrypt(source, x.data(), 16), 0u);
        ASSERT_EQ(CryptoProvEncrypt(copy, y.data(), 16), 0u);
        EXPECT_EQ(x, y);
    }
}

TEST_F(Provider, ExportRefusals) {
    CryptoProvContext* ctx = Cipher(kCryptAlgBlowfish, kCryptModeCfb);
    uint8_t one[1];
    uint32_t size = 1;
    // A buffer that is too small is answered like a null one: the needed size is stored in size,
    // replacing the 1 passed in.
    EXPECT_EQ(CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, one, &size),
              zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, Export(ctx).size());
    EXPECT_EQ(CryptoProvExportKey(ctx, 1, kCryptBlobVersion, one, &size),
              zverr::CRYPT_UNKNOWN_CTX_TYPE);
    EXPECT_EQ(CryptoProvExportKey(ctx, kCryptBlobKind, 255, one, &size),
              zverr::CRYPT_UNSUPPORTED_CTX_VERSION);
    CryptoProvContext* sha = nullptr;
    ASSERT_EQ(CryptoProvCreateContext(&sha, kCryptAlgSha, 0, 0, 0), 0u);
    Keep(sha);
    // Digest contexts hold no key to export and are refused with a code of their own, even for a
    // valid kind and version.
    EXPECT_EQ(CryptoProvExportKey(sha, kCryptBlobKind, kCryptBlobVersion, one, &size),
              zverr::COMMON_NOT_IMPLEMENTED);
}

// The defaults describe a blob that imports successfully, so a test can spoil one field and know
// that it caused the refusal. Keep them valid when the format changes.
struct BlobFields {
    int32_t kind = 0;
    // The accepted version; its neighbours 255 on export and 257 on import are both refused.
    uint32_t version = 256;
    int32_t context_kind = 1;
    int32_t alg = kCryptAlgBlowfish;
    int32_t mode = kCryptModeCfb;
    Bytes key = Pattern(16);
    Bytes iv = Pattern(8);
    Bytes cur = Pattern(8, 5);
    // Offset inside the current 8-byte block: the import table refuses -1 and 8.
    int32_t position = 3;
};

// Writes the fields in the order the import reads them. Each b in the format takes two arguments,
// a pointer and a 64-bit length, so nine format items use twelve arguments; both must be changed
// together.
Bytes Compose(const BlobFields& f) {
    CZvComposeBuffer b;
    EXPECT_EQ(
        ZvMsgCompose(&b, "i4u4i4i4i4bbbi4", f.kind, f.version, f.context_kind, f.alg, f.mode,
                     static_cast<const void*>(f.key.data()), uint64_t{f.key.size()},
                     static_cast<const void*>(f.iv.data()), uint64_t{f.iv.size()},
                     static_cast<const void*>(f.cur.data()), uint64_t{f.cur.size()}, f.position),
        0u);
    return Bytes(b.data, b.data + b.length);
}

// A blob comes from another program: each bad field is refused before a
// context is made.
TEST_F(Provider, ImportChecksTheBlob) {
    struct Case {
        const char* what;
        void (*change)(BlobFields&);
        ZvErrCode expected;
    };
    // The good row proves the defaults, without which the refusals would mean little. Limits are
    // probed closely: a 257-byte key is one over the 256 that SetAttribute takes, and position 8
    // is one past the block. A 32-byte current vector is refused here although a 32-byte vector
    // can be set as an attribute.
    const Case cases[] = {
        {"good", [](BlobFields&) {}, 0},
        {"kind", [](BlobFields& f) { f.kind = 1; }, zverr::CRYPT_UNKNOWN_CTX_TYPE},
        {"version", [](BlobFields& f) { f.version = 257; }, zverr::CRYPT_UNSUPPORTED_CTX_VERSION},
        {"hash algorithm", [](BlobFields& f) { f.alg = kCryptAlgSha; }, 2},
        {"unknown algorithm", [](BlobFields& f) { f.alg = 7; }, 2},
        {"context kind", [](BlobFields& f) { f.context_kind = 3; }, 2},
        {"mode 0", [](BlobFields& f) { f.mode = 0; }, 2},
        {"mode 5", [](BlobFields& f) { f.mode = 5; }, 2},
        {"empty key", [](BlobFields& f) { f.key.clear(); }, 2},
        {"long key", [](BlobFields& f) { f.key = Pattern(257); }, 2},
        {"short vector", [](BlobFields& f) { f.iv = Pattern(7); }, 2},
        {"long current vector", [](BlobFields& f) { f.cur = Pattern(32); }, 2},
        {"position 8", [](BlobFields& f) { f.position = 8; }, 2},
        {"negative position", [](BlobFields& f) { f.position = -1; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made afresh for each row, so one row's change can't leak into the next.
        BlobFields f;
        c.change(f);
        const Bytes blob = Compose(f);
        CryptoProvContext* ctx = reinterpret_cast<CryptoProvContext*>(0x1);
        EXPECT_EQ(CryptoProvImportKey(&ctx, blob.data(), static_cast<uint32_t>(blob.size())),
                  c.expected);
        if (c.expected == 0)
            Keep(ctx);
        else
            EXPECT_EQ(ctx, nullptr);
    }
    CryptoProvContext* missing = reinterpret_cast<CryptoProvContext*>(0x1);
    EXPECT_EQ(CryptoProvImportKey(&missing, nullptr, 10), 2u);
    EXPECT_EQ(missing, nullptr);
    const Bytes good = Compose(BlobFields{});
    // The cuts leave nothing, the first field alone, the five fixed fields without the key, and
    // everything but the final byte. A truncated blob must be refused at each point.
    for (size_t cut : {size_t{0}, size_t{4}, size_t{20}, good.size() - 1}) {
        SCOPED_TRACE(cut);
        CryptoProvContext* ctx = nullptr;
        EXPECT_EQ(CryptoProvImportKey(&ctx, good.data(), static_cast<uint32_t>(cut)), 2u);
        EXPECT_EQ(ctx, nullptr);
    }
}

TEST_F(Provider, HashSteps) {
    CryptoProvContext* sha = nullptr;
    ASSERT_EQ(CryptoProvCreateContext(&sha, kCryptAlgSha, 0, 0, 0), 0u);
    Keep(sha);
    uint8_t want[20], got[20];
    // The expected digest comes from OpenSSL's one-shot SHA1, so the stepwise result is compared
    // with a separate computation.
    SHA1(reinterpret_cast<const unsigned char*>("abc"), 3, want);
    uint32_t size = sizeof got;
    ASSERT_EQ(CryptoProvHash(sha, nullptr, nullptr, "zz", 2, kCryptHashAdd), 0u);
    // Drops the "zz" added before it; otherwise the final digest would cover "zzabc".
    ASSERT_EQ(CryptoProvHash(sha, nullptr, nullptr, nullptr, 0, kCryptHashRestart), 0u);
    ASSERT_EQ(CryptoProvHash(sha, nullptr, nullptr, "ab", 2, kCryptHashAdd), 0u);
    uint32_t short_size = 19;
    // One byte short of the 20 needed. The refusal must come before "c" is added, because the
    // retry below passes "c" again and would otherwise digest "abcc".
    EXPECT_EQ(CryptoProvHash(sha, got, &short_size, "c", 1, kCryptHashFinish),
              zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(short_size, 20u);
    ASSERT_EQ(CryptoProvHash(sha, got, &size, "c", 1, kCryptHashFinish), 0u);
    EXPECT_EQ(0, std::memcmp(got, want, 20));
    // Leaves an unfinished "x" behind, so the next call shows that DigestOf covers its own input
    // alone and ignores what was pending.
    ASSERT_EQ(CryptoProvHash(sha, nullptr, nullptr, "x", 1, kCryptHashAdd), 0u);
    ASSERT_EQ(CryptoProvHash(sha, got, &size, "abc", 3, kCryptHashDigestOf), 0u);
    EXPECT_EQ(0, std::memcmp(got, want, 20));
    EXPECT_EQ(CryptoProvHash(sha, got, &size, nullptr, 0, 4), zverr::COMMON_WRONG_ARGUMENTS);

    CryptoProvContext* cipher = Cipher(kCryptAlgDes, kCryptModeCfb, 8);
    // Cipher and digest contexts share one type, so each call has to check which kind it was
    // given. These lines cross them both ways.
    EXPECT_EQ(CryptoProvHash(cipher, got, &size, "abc", 3, kCryptHashDigestOf),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CryptoProvEncrypt(sha, got, 8), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CryptoProvRekey(sha, true, true), zverr::CRYPT_NOTAVAIL);
}

// With both flags false, Rekey returns to the starting state under the same key and vector, so the
// same plaintext encrypts to the same bytes. With both true, new random values make the output
// differ.
TEST_F(Provider, RekeyRestartsOrRenews) {
    CryptoProvContext* ctx = Cipher(kCryptAlgBlowfish, kCryptModeCfb);
    const Bytes plain = Pattern(20);
    Bytes first = plain, again = plain, renewed = plain;
    ASSERT_EQ(CryptoProvEncrypt(ctx, first.data(), 20), 0u);
    ASSERT_EQ(CryptoProvRekey(ctx, false, false), 0u);
    ASSERT_EQ(CryptoProvEncrypt(ctx, again.data(), 20), 0u);
    EXPECT_EQ(first, again);
    ASSERT_EQ(CryptoProvRekey(ctx, true, true), 0u);
    ASSERT_EQ(CryptoProvEncrypt(ctx, renewed.data(), 20), 0u);
    EXPECT_NE(first, renewed);
}

}  // namespace
