// The provider against other implementations: zvcrypt beside `openssl enc`
// and `openssl dgst`, Blowfish beside python3-cryptography, key blobs carried
// between two zvcrypt runs, and random output through rngtest. A test whose
// outside tool is missing skips with a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cryptoprov/crypto_prov.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kRngtest = "/usr/bin/rngtest";

bool Executable(const char* path) {
    return access(path, X_OK) == 0;
}

// Runs a program by absolute path, no shell; the standard streams are files.
int RunProgram(const std::vector<std::string>& argv, const fs::path& in, const fs::path& out,
               const fs::path& err = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input file the child reads /dev/null and gets end of file at once instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                     0);
    // Truncating matters because the tests reuse names such as zv.out: a shorter result must not
    // keep the end of a longer one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers lead into argv's strings, so those must stay in place until the spawn; the list
    // has to end in a null.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1, as a failed spawn does, so neither can be taken for an
    // exit code of 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Text(const fs::path& p) {
    const Bytes b = ReadFile(p);
    return std::string(b.begin(), b.end());
}

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[3];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02x", v);
        s += buf;
    }
    return s;
}

// Gives each test its own directory and random generator. The directory name holds the process id
// and the test name, so runs side by side do not overwrite each other's files; TearDown removes
// it, also after a failed assertion.
class Interop : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zvcrypt-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        const unsigned seed = std::random_device{}();
        rng_.seed(seed);
        // The property is a signed int, so a seed above 2147483647 is recorded as a negative
        // number; converted back to unsigned it gives the same data.
        RecordProperty("seed", static_cast<int>(seed));
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path File(const std::string& name) const { return dir_ / name; }
    Bytes Random(size_t n) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<uint8_t>(rng_());
        return b;
    }
    // A non-zero length up to max: Length(300, 8) picks 1 to 37 and multiplies by 8, giving 8 to
    // 296.
    size_t Length(size_t max, size_t multiple) {
        return std::uniform_int_distribution<size_t>(1, max / multiple)(rng_) * multiple;
    }
    // Runs the tool on input and returns its standard output. The files are reused by each call,
    // so the result is read before returning. A bad exit is reported with EXPECT, since ASSERT
    // cannot be used in a function that returns a value, and the test goes on with whatever was
    // written.
    Bytes Zvcrypt(std::vector<std::string> args, const Bytes& input) {
        WriteFile(File("zv.in"), input);
        args.insert(args.begin(), ZVCRYPT_PATH);
        EXPECT_EQ(RunProgram(args, File("zv.in"), File("zv.out"), File("zv.err")), 0)
            << Text(File("zv.err"));
        return ReadFile(File("zv.out"));
    }

    fs::path dir_;
    std::mt19937 rng_;
};

TEST_F(Interop, CiphersAgreeWithOpensslEnc) {
    if (!Executable(kOpenssl)) GTEST_SKIP() << "openssl is not installed (Debian: openssl)";
    // The probe encrypts one whole block of eight zero bytes, as -nopad accepts no partial block
    // in ECB.
    WriteFile(File("probe"), Bytes(8));
    if (RunProgram({kOpenssl, "enc", "-provider", "legacy", "-provider", "default", "-bf-ecb",
                    "-nopad", "-K", "00112233445566778899aabbccddeeff", "-in", File("probe")},
                   {}, File("probe.out")) != 0)
        GTEST_SKIP() << "openssl has no legacy provider: Blowfish and DES cannot be compared";
    struct Case {
        const char* cipher;  // openssl's name
        const char* alg;
        const char* mode;
        size_t key_len;
        size_t multiple;  // lengths are multiples of this
    };
    // Key lengths are in bytes: -des-ede takes two DES keys, 16 bytes, and -des-ede3 three, 24.
    // CFB and OFB take input of any length, while CBC and ECB without padding need multiples of 8.
    const Case cases[] = {
        {"-bf-cfb", "bf", "cfb", 16, 1},         {"-bf-ofb", "bf", "ofb", 16, 1},
        {"-bf-cbc", "bf", "cbc", 16, 8},         {"-bf-ecb", "bf", "ecb", 16, 8},
        {"-des-cfb", "des", "cfb", 8, 1},        {"-des-ede-cfb", "3des", "cfb", 16, 1},
        {"-des-ede3-cfb", "3des", "cfb", 24, 1}, {"-des-ede3-cbc", "3des", "cbc", 24, 8},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const Bytes plain = Random(Length(300, c.multiple));
            const std::string key = Hex(Random(c.key_len)), iv = Hex(Random(8));
            SCOPED_TRACE(std::string(c.cipher) + " key " + key + " iv " + iv + " length " +
                         std::to_string(plain.size()));
            WriteFile(File("plain"), plain);
            std::vector<std::string> args = {kOpenssl,    "enc",     "-provider", "legacy",
                                             "-provider", "default", c.cipher,    "-nopad",
                                             "-K",        key,       "-in",       File("plain")};
            // ECB has no vector, so openssl gets none; zvcrypt is given one in every mode.
            if (std::string(c.mode) != "ecb") args.insert(args.end(), {"-iv", iv});
            ASSERT_EQ(RunProgram(args, {}, File("openssl.out"), File("openssl.err")), 0)
                << Text(File("openssl.err"));
            const Bytes theirs = ReadFile(File("openssl.out"));
            const Bytes ours =
                Zvcrypt({"enc", "-a", c.alg, "-m", c.mode, "-k", key, "-v", iv}, plain);
            EXPECT_EQ(Hex(ours), Hex(theirs));
            EXPECT_EQ(Zvcrypt({"dec", "-a", c.alg, "-m", c.mode, "-k", key, "-v", iv}, ours),
                      plain);
        }
    }
}

// Every Blowfish key length of the table, in every mode, against the Python
// library (one run for all the cases: a line of mode, key, vector and data
// in, a line of hexadecimal out).
TEST_F(Interop, BlowfishKeysAgreeWithPythonCryptography) {
    if (!Executable(kPython) ||
        RunProgram({kPython, "-c", "import cryptography"}, {}, File("py.out")) != 0)
        GTEST_SKIP() << "python3-cryptography is not installed";
    const char* script = R"(
import sys, warnings
warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
for line in sys.stdin:
    mode, key, iv, data = line.split()
    m = {"cfb": modes.CFB, "ofb": modes.OFB, "cbc": modes.CBC}.get(mode)
    m = m(bytes.fromhex(iv)) if m else modes.ECB()
    e = Cipher(algorithms.Blowfish(bytes.fromhex(key)), m).encryptor()
    print((e.update(bytes.fromhex(data)) + e.finalize()).hex())
)";
    // This test calls the library in its own process instead of the tool, so the provider has to
    // be up before the first context and is brought down after the last.
    ASSERT_EQ(CryptoProvInit(), 0u);
    const std::pair<const char*, int32_t> modes[] = {{"cfb", kCryptModeCfb},
                                                     {"ofb", kCryptModeOfb},
                                                     {"cbc", kCryptModeCbc},
                                                     {"ecb", kCryptModeEcb}};
    std::ostringstream jobs;
    std::vector<std::string> ours;
    // 52 key lengths in 4 modes make 208 cases, each one a line of the job file and an entry of
    // ours at the same position.
    for (size_t key_len = 5; key_len <= 56; ++key_len) {
        for (const auto& [name, mode] : modes) {
            const Bytes key = Random(key_len), iv = Random(8);
            // 61 bytes leave a last piece of 5 after seven blocks, which tests the partial block
            // in CFB and OFB; CBC and ECB get 64, eight whole blocks.
            Bytes data = Random(mode == kCryptModeCbc || mode == kCryptModeEcb ? 64 : 61);
            // Has to come before the encryption, which overwrites data in place.
            jobs << name << ' ' << Hex(key) << ' ' << Hex(iv) << ' ' << Hex(data) << '\n';
            CryptoProvContext* ctx = nullptr;
            ASSERT_EQ(CryptoProvCreateContext(&ctx, kCryptAlgBlowfish, 0, mode, 0), 0u);
            // The key's size goes in as bits, 40 for 5 bytes and 448 for 56, while the vector's 8
            // is its byte count.
            ASSERT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrKey, key.data(),
                                             static_cast<uint32_t>(key_len * 8)),
                      0u);
            ASSERT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrVector, iv.data(), 8), 0u);
            ASSERT_EQ(CryptoProvEncrypt(ctx, data.data(), static_cast<uint32_t>(data.size())), 0u);
            CryptoProvDestroyObject(ctx);
            ours.push_back(Hex(data));
        }
    }
    EXPECT_EQ(CryptoProvCleanup(), 0u);
    const std::string all = jobs.str();
    WriteFile(File("jobs"), Bytes(all.begin(), all.end()));
    // With no shell between, the script is one argument and its quotes and newlines arrive as they
    // are.
    ASSERT_EQ(RunProgram({kPython, "-c", script}, File("jobs"), File("py.out"), File("py.err")), 0)
        << Text(File("py.err"));
    std::istringstream theirs(Text(File("py.out")));
    std::string line;
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_TRUE(std::getline(theirs, line)) << "case " << i;
        EXPECT_EQ(ours[i], line) << "case " << i << " (key length " << 5 + i / 4 << ")";
    }
}

TEST_F(Interop, DigestsAgreeWithOpensslDgst) {
    if (!Executable(kOpenssl)) GTEST_SKIP() << "openssl is not installed (Debian: openssl)";
    // 55 bytes are the most that fit one 64-byte block with the padding byte and the 8-byte
    // length; 64 fill a block and push the padding into a second. 0 and 1 cover the short end.
    for (size_t n : {size_t{0}, size_t{1}, size_t{55}, size_t{64}, Length(5000, 1)}) {
        const Bytes data = Random(n);
        WriteFile(File("data"), data);
        for (const auto& [ours, theirs] : {std::pair{"md5", "-md5"}, std::pair{"sha", "-sha1"}}) {
            SCOPED_TRACE(std::string(ours) + " of " + std::to_string(n) + " bytes");
            const Bytes mine = Zvcrypt({"hash", "-a", ours, "-i", File("data")}, {});
            ASSERT_EQ(RunProgram({kOpenssl, "dgst", theirs, "-r", File("data")}, {}, File("dgst")),
                      0);
            const std::string dgst = Text(File("dgst"));
            // With -r openssl prints the digest, a space and the file name, so only the text up to
            // the first space is compared; the tool has to print the digest and a newline.
            EXPECT_EQ(std::string(mine.begin(), mine.end()), dgst.substr(0, dgst.find(' ')) + "\n");
        }
    }
}

// A key blob written by one zvcrypt run lets another continue the stream.
TEST_F(Interop, ExportedKeyContinuesInAnotherProcess) {
    for (const char* mode : {"cfb", "ofb"}) {
        SCOPED_TRACE(mode);
        // The lengths need not be multiples of 8, so the blob has to carry the place within a
        // block: a head of 13 bytes ends 5 bytes into the second one.
        const Bytes head = Random(Length(100, 1)), tail = Random(Length(100, 1));
        Bytes whole = head;
        whole.insert(whole.end(), tail.begin(), tail.end());
        const std::string key = Hex(Random(16)), iv = Hex(Random(8));
        const Bytes expected = Zvcrypt({"enc", "-a", "bf", "-m", mode, "-k", key, "-v", iv}, whole);
        Bytes got = Zvcrypt(
            {"export", "-a", "bf", "-m", mode, "-k", key, "-v", iv, "-b", File("blob")}, head);
        const Bytes rest = Zvcrypt({"import", "-b", File("blob")}, tail);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(Hex(got), Hex(expected));
        // Loads the same blob a second time, to check that the saved state also serves for
        // decrypting the tail.
        const Bytes back = Zvcrypt({"import", "-d", "-b", File("blob")}, rest);
        EXPECT_EQ(back, tail);
    }
}

int RngtestFailures(const fs::path& data, const fs::path& report) {
    RunProgram({kRngtest}, data, "/dev/null", report);  // exits non-zero when any block fails
    std::smatch m;
    // The string needs a name, since the matches hold iterators into it.
    const std::string text = Text(report);
    static const std::regex failures("FIPS 140-2 failures: ([0-9]+)");
    if (!std::regex_search(text, m, failures)) return -1;
    return std::stoi(m[1]);
}

// 2.5 MB (1000 blocks of the FIPS 140-2 tests) from the provider, beside as
// much from the kernel. Good generators fail about one block in a thousand
// by chance, so the counts are compared with an allowance: with about 0.8
// chance failures on each side, ours exceeds the kernel's by more than 6
// about once in ten thousand runs, while a broken generator fails hundreds.
TEST_F(Interop, RandomOutputPassesRngtest) {
    if (!Executable(kRngtest)) GTEST_SKIP() << "rngtest is not installed (Debian: rng-tools5)";
    constexpr size_t kBytes = 2'500'000;
    ASSERT_EQ(RunProgram({ZVCRYPT_PATH, "random", "-n", std::to_string(kBytes), "-o", File("ours")},
                         {}, "/dev/null"),
              0);
    // A short file would hold fewer blocks and so fewer chances to fail.
    ASSERT_EQ(fs::file_size(File("ours")), kBytes);
    Bytes kernel(kBytes);
    for (size_t at = 0; at < kBytes;) {
        // getrandom may hand out less than asked, so the loop goes on from where it stopped; an
        // error or zero ends the test.
        const ssize_t r = getrandom(kernel.data() + at, kBytes - at, 0);
        ASSERT_GT(r, 0);
        at += static_cast<size_t>(r);
    }
    WriteFile(File("kernel"), kernel);
    const int ours = RngtestFailures(File("ours"), File("ours.report"));
    const int theirs = RngtestFailures(File("kernel"), File("kernel.report"));
    // Checked first, because a count of -1 from an unreadable report would pass the comparison
    // below.
    ASSERT_GE(ours, 0) << Text(File("ours.report"));
    ASSERT_GE(theirs, 0) << Text(File("kernel.report"));
    RecordProperty("failures_ours", ours);
    RecordProperty("failures_kernel", theirs);
    EXPECT_LE(ours, theirs + 6) << Text(File("ours.report"));
}

}  // namespace
