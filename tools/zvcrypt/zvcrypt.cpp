// zvcrypt: a small command over the router's cryptographic provider, for
// tests and for checks against other tools.
//
//   zvcrypt enc|dec -a ALG -m MODE -k HEXKEY [-v HEXIV] [-i IN] [-o OUT]
//   zvcrypt export  -a ALG -m MODE -k HEXKEY [-v HEXIV] [-i IN] [-o OUT] -b BLOB
//            encrypts IN, then writes the context's key blob to BLOB
//   zvcrypt import  -b BLOB [-d] [-i IN] [-o OUT]
//            continues the blob's stream over IN (-d: decrypting)
//   zvcrypt hash -a md5|sha [-i IN]          the digest in hexadecimal
//   zvcrypt random -n COUNT [-o OUT]
//
// ALG: des, 3des, bf (or the numeric id); MODE: ecb, cbc, cfb, ofb. IN and
// OUT default to the standard streams. Exit status 0, or 1 with a message
// naming the provider's error code.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cryptoprov/crypto_prov.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The parsed command line. Values are keyed by the option letter without its dash, so "-k 00" is
// stored under "k", and an option given twice keeps its later value.
struct Args {
    std::string command;
    std::map<std::string, std::string> values;
    bool decrypt = false;

    std::optional<std::string> Get(const std::string& key) const {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

// Ends the process from any depth. std::exit does not unwind the callers' stack, so the provider
// is cleaned up here and not left to main. With rc 0 the message carries no error code.
[[noreturn]] void Fail(const std::string& what, ZvErrCode rc = 0) {
    std::fprintf(stderr, "zvcrypt: %s", what.c_str());
    if (rc) std::fprintf(stderr, " (0x%X %s)", rc, ZvErrGetDescrStr(rc));
    std::fprintf(stderr, "\n");
    CryptoProvCleanup();
    std::exit(1);
}

void Check(ZvErrCode rc, const std::string& what) {
    if (rc != 0) Fail(what, rc);
}

// Two digits make one byte, high half first, in either case: "1aF0" gives 0x1A, 0xF0. An empty
// text gives no bytes; judging the length is left to the provider.
Bytes Hex(const std::string& text, const char* name) {
    if (text.size() % 2 != 0) Fail(std::string(name) + ": odd number of hex digits");
    Bytes out;
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // Fail does not return, so this path needs no value.
        Fail(std::string(name) + ": not hexadecimal");
    };
    for (size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    return out;
}

// A missing path and "-" both mean standard input. The whole input is held in memory, since the
// provider is handed one buffer.
Bytes ReadAll(const std::optional<std::string>& path) {
    if (!path || *path == "-") {
        std::cin >> std::noskipws;
        return Bytes(std::istreambuf_iterator<char>(std::cin), {});
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) Fail("cannot read " + *path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::optional<std::string>& path, const Bytes& data) {
    if (!path || *path == "-") {
        std::fwrite(data.data(), 1, data.size(), stdout);
        // Flushed here so that the data is out before anything else is done with the stream.
        std::fflush(stdout);
        return;
    }
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) Fail("cannot write " + *path);
}

// A name not in the table is read as a decimal id, so the provider can be asked for algorithms
// that have no name here. Text that does not start with a number yields 0.
int32_t Algorithm(const std::string& name) {
    static const std::map<std::string, int32_t> names = {
        {"des", kCryptAlgDes},           {"3des", kCryptAlg3Des}, {"bf", kCryptAlgBlowfish},
        {"blowfish", kCryptAlgBlowfish}, {"md5", kCryptAlgMd5},   {"sha", kCryptAlgSha},
        {"sha1", kCryptAlgSha}};
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    return static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10));
}

// Unlike the algorithm, a mode has no numeric form: an unknown name ends the program.
int32_t Mode(const std::string& name) {
    static const std::map<std::string, int32_t> names = {{"ecb", kCryptModeEcb},
                                                         {"cbc", kCryptModeCbc},
                                                         {"cfb", kCryptModeCfb},
                                                         {"ofb", kCryptModeOfb}};
    auto it = names.find(name);
    if (it == names.end()) Fail("unknown mode " + name);
    return it->second;
}

// Builds a context ready for Crypt: created first, then given its key and, with -v, its vector.
// The caller owns it and must destroy it.
CryptoProvContext* CipherFromArgs(const Args& a) {
    const auto alg = a.Get("a"), mode = a.Get("m"), key = a.Get("k");
    if (!alg || !mode || !key) Fail("-a, -m and -k are needed");
    CryptoProvContext* ctx = nullptr;
    Check(CryptoProvCreateContext(&ctx, Algorithm(*alg), 0, Mode(*mode), 0), "create context");
    const Bytes k = Hex(*key, "key");
    // The key's length is passed in bits, the vector's below in bytes: 16 hex digits are 8 bytes,
    // passed as 64 for a key and as 8 for a vector.
    Check(CryptoProvSetAttribute(ctx, kCryptAttrKey, k.data(), static_cast<uint32_t>(k.size() * 8)),
          "set key");
    if (auto iv = a.Get("v")) {
        const Bytes v = Hex(*iv, "vector");
        Check(CryptoProvSetAttribute(ctx, kCryptAttrVector, v.data(),
                                     static_cast<uint32_t>(v.size())),
              "set vector");
    }
    return ctx;
}

// Works in place, so the result is as long as the input. Nothing is padded here; a length the
// provider refuses ends the program through Check.
void Crypt(CryptoProvContext* ctx, Bytes& data, bool decrypt) {
    const ZvErrCode rc =
        decrypt ? CryptoProvDecrypt(ctx, data.data(), static_cast<uint32_t>(data.size()))
                : CryptoProvEncrypt(ctx, data.data(), static_cast<uint32_t>(data.size()));
    Check(rc, decrypt ? "decrypt" : "encrypt");
}

// Carries out one command. Errors leave through Fail, so the code after each Check can rely on
// success, and the context is destroyed only on the normal path.
void Run(const Args& a) {
    const std::string& c = a.command;
    if (c == "enc" || c == "dec" || c == "export") {
        CryptoProvContext* ctx = CipherFromArgs(a);
        Bytes data = ReadAll(a.Get("i"));
        Crypt(ctx, data, c == "dec");
        WriteAll(a.Get("o"), data);
        // The blob is taken from the same context after it has encrypted IN. Exporting earlier
        // would save the state before the data, and a later import could not continue the stream.
        if (c == "export") {
            const auto blob_path = a.Get("b");
            if (!blob_path) Fail("-b is needed");
            uint32_t size = 0;
            // The first call passes no buffer and only asks for the size. Its expected answer is
            // COMMON_REAL_SIZE_RETURNED, so even a 0 counts as a failure here; the second call
            // fills a buffer of that size.
            ZvErrCode rc =
                CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, nullptr, &size);
            if (rc != zverr::COMMON_REAL_SIZE_RETURNED) Fail("export size", rc);
            Bytes blob(size);
            Check(CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, blob.data(), &size),
                  "export");
            WriteAll(blob_path, blob);
        }
        CryptoProvDestroyObject(ctx);
    } else if (c == "import") {
        const auto blob_path = a.Get("b");
        if (!blob_path) Fail("-b is needed");
        const Bytes blob = ReadAll(blob_path);
        CryptoProvContext* ctx = nullptr;
        // The context comes from the blob, so -a, -m, -k and -v are not looked at for this
        // command.
        Check(CryptoProvImportKey(&ctx, blob.data(), static_cast<uint32_t>(blob.size())), "import");
        Bytes data = ReadAll(a.Get("i"));
        Crypt(ctx, data, a.decrypt);
        WriteAll(a.Get("o"), data);
        CryptoProvDestroyObject(ctx);
    } else if (c == "hash") {
        const auto alg = a.Get("a");
        if (!alg) Fail("-a is needed");
        CryptoProvContext* ctx = nullptr;
        Check(CryptoProvCreateContext(&ctx, Algorithm(*alg), 0, 0, 0), "create context");
        const Bytes data = ReadAll(a.Get("i"));
        uint8_t digest[32];
        // On the way in size is the room in digest, on the way out the digest's length, which
        // bounds the printing loop. MD5 gives 16 bytes and so 32 digits, SHA-1 gives 20 and 40.
        uint32_t size = sizeof digest;
        Check(CryptoProvHash(ctx, digest, &size, data.data(), static_cast<uint32_t>(data.size()),
                             kCryptHashDigestOf),
              "hash");
        for (uint32_t i = 0; i < size; ++i) std::printf("%02x", digest[i]);
        std::printf("\n");
        CryptoProvDestroyObject(ctx);
    } else if (c == "random") {
        const auto n = a.Get("n");
        if (!n) Fail("-n is needed");
        const uint64_t count = std::strtoull(n->c_str(), nullptr, 10);
        Bytes out(count);
        constexpr uint64_t kChunk = 4096;
        // Filled in pieces of at most 4096 bytes, which also keeps each length within 32 bits. A
        // count of 10000 takes 4096, 4096 and 1808; a count of 0 skips the loop and writes an
        // empty output.
        for (uint64_t at = 0; at < count; at += kChunk) {
            const auto piece = static_cast<uint32_t>(std::min(kChunk, count - at));
            Check(ZvCryptGetRandomBuf(out.data() + at, piece), "random");
        }
        WriteAll(a.Get("o"), out);
    } else {
        Fail("unknown command " + c + " (enc, dec, export, import, hash, random)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: zvcrypt enc|dec|export|import|hash|random [options]");
    Args a;
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        // -d is the one option without a value, so it must be tested before the general form,
        // which would take the next argument as its value.
        if (opt == "-d") {
            a.decrypt = true;
        } else if (opt.size() == 2 && opt[0] == '-' && i + 1 < argc) {
            // The value is taken as it stands, even when it starts with a dash, so "-i -" works.
            // Letters are not checked here; one that no command asks for has no effect.
            a.values[opt.substr(1)] = argv[++i];
        } else {
            Fail("unexpected argument " + opt);
        }
    }
    Check(CryptoProvInit(), "the provider did not start");
    try {
        // Catches what the standard library throws, such as a failed allocation for a very large
        // random count. Fail exits directly and does not pass through here.
        Run(a);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    CryptoProvCleanup();
    return 0;
}
