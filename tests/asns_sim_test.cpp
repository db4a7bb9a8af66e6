// The stand-in authentication server as a process at the real router
// program: it registers its service, answers an acceptor's request with
// tokens both routers can read (or with the code its ini gives a router),
// logs session keys in its test mode, and refuses an ini others can read.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "asns/handshake/handshake_checks.h"
#include "asns/handshake/handshake_packets.h"
#include "cryptoprov/crypto_prov.h"
#include "plat/process.h"
#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/scratch_dir.h"

using namespace NS_RouterAsNs::handshake;

namespace {

// Replaces the whole mode, so group and others lose every right. The authentication server needs
// this for its ini, as the last test shows.
void OwnerOnly(const std::string& path) {
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

class AsnsSimTest : public ::testing::Test {
  protected:
    // The message queue and crypto libraries are started once for the suite and closed in reverse
    // order; each test gets its own router on its own port.
    static void SetUpTestSuite() {
        ASSERT_EQ(ZvMQStartup(), 0u);
        ASSERT_EQ(CryptoProvInit(), 0u);
    }
    static void TearDownTestSuite() {
        CryptoProvCleanup();
        ZvMQCleanup();
    }

    void SetUp() override {
        m_port = zvtest::FreeTcpPort();
        const std::string ini = m_dir.Path("router.ini");
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(m_port) +
                                   "\n[zvsyslog]\nlogfile=" + m_dir.Path("router.log") +
                                   "\nlogtoconsole=0\nlogtosyslog=0\n");
        OwnerOnly(ini);
        m_router =
            zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64", "/ini:" + ini},
                                        false, {}, m_dir.dir().string());
        ASSERT_TRUE(m_router);
        // A spawned process is not yet a listening one, so the router's log is polled for the line
        // with this test's port; connecting earlier could fail.
        ASSERT_TRUE(WaitFor([&] {
            return zvtest::ReadFile(m_dir.Path("router.log"))
                       .find("Server 'lrpcqserv_" + std::to_string(m_port) + "' started") !=
                   std::string::npos;
        }));
        m_asns_ini = m_dir.Path("asns.ini");
        // R is the acceptor of each request, A an initiator with a node list, and C an initiator
        // that is refused with a set code.
        zvtest::WriteFile(m_asns_ini,
                          "[ASNS]\nSERVICE=ASNS\n"
                          "[USER:R]\nPASSWORD=root-secret\n"
                          "[USER:A]\nPASSWORD=child-a-secret\nNODES=R;A\n"
                          "[USER:C]\nPASSWORD=child-c-secret\nREFUSE=0xC006\n");
        OwnerOnly(m_asns_ini);
    }
    void TearDown() override {
        // Only the tests that call StartAsns have this process. It is stopped while the router
        // still runs and must exit with 0 within 10 s; the client's connection is freed next, and
        // the router goes last.
        if (m_asns) {
            m_asns.Kill(SIGTERM);
            EXPECT_EQ(m_asns.Wait(10000), 0);
        }
        if (m_client) ZvMQFreeConnection(m_client);
        m_router.Kill(SIGTERM);
        m_router.Wait(30000);
    }

    static bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
        return zvtest::WaitUntil(done, timeout_ms);
    }
    std::string ConnectText(const std::string& app) const {
        return "APPNAME=" + app + ";LRPCQ_PORT=" + std::to_string(m_port) + ";MULTICAST=0";
    }
    // Returns once the service can be found through the router, not when the process starts, so
    // that Ask has an address to send to. Callers wrap it in ASSERT_NO_FATAL_FAILURE because a
    // failed assertion here leaves only this function.
    void StartAsns() {
        m_asns = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/asns-sim", "--ini",
                                              m_asns_ini, "--connect", ConnectText("asns-sim"),
                                              "--key-log", m_dir.Path("keys.log")});
        ASSERT_TRUE(m_asns);
        ASSERT_EQ(ZvMQCreateConnection(&m_client), 0u);
        int fatal = 0;
        ASSERT_EQ(
            ZvMQConnectEx(m_client, ConnectText("Acceptor").c_str(), zvtest::kWaitScaled, &fatal),
            0u);
        ASSERT_TRUE(WaitFor([&] { return !Resolve().empty(); })) << "ASNS never registered";
    }
    // A failed lookup gives an empty string, which StartAsns takes as "not registered yet" and
    // polls again.
    std::string Resolve() {
        char address[1025] = "";
        uint64_t size = sizeof address;
        if (ZvMQServiceResolve(m_client, "ASNS", address, &size, nullptr, 0) != 0) return "";
        return address;
    }

    // One request as the acceptor R would send it for initiator `user`.
    struct Reply {
        // Differs from 0, the type of a successful answer, so a request that got no reply cannot
        // pass for a success.
        uint32_t type = 0xFFFFFFFF;
        Bytes body;
    };
    // The inner block is encrypted under a stream made from R's password and the acceptor's random
    // number, then wrapped in the request. The stream is handed back to the caller because the
    // acceptor's token in the reply is read with it.
    Reply Ask(const std::string& user, uint64_t acceptor_random, uint64_t initiator_random,
              const TimeMark& mark, CryptContext& acceptor_stream) {
        AuthInnerBlock inner{kProtocolVersion2, 0x0100007F, user, initiator_random, mark};
        Bytes inner_bytes, body;
        EXPECT_EQ(ComposeInnerBlock(inner, inner_bytes), 0u);
        EXPECT_EQ(OpenAuthStream("root-secret", acceptor_random, acceptor_stream), 0u);
        // Encrypts in place: from here on `inner_bytes` holds the ciphertext that goes into the
        // request.
        EXPECT_EQ(acceptor_stream.Encrypt(inner_bytes), 0u);
        AuthRequest request;
        request.acceptor_name = "R";
        request.acceptor_random = acceptor_random;
        request.encrypted_inner = inner_bytes;
        EXPECT_EQ(ComposeAuthRequest(request, body), 0u);

        ZvMsg* msg = nullptr;
        ZvMsg* reply = nullptr;
        EXPECT_EQ(ZvMsgCreateMessage(&msg), 0u);
        ZvMsgSetCategory(msg, kAuthCategory);
        ZvMsgSetAddrTo(msg, Resolve().c_str());
        ZvMsgSetBody(msg, body.data(), body.size());
        Reply out;
        EXPECT_EQ(ZvMQSendMsg(m_client, msg, &reply, 10000), 0u);
        ZvMsgFreeMessage(msg);
        // The request is already freed, so this early return leaves nothing behind; the caller
        // gets the default type and an empty body.
        if (!reply) return out;
        const char* category = nullptr;
        ZvMsgGetCategory(reply, &category);
        EXPECT_STREQ(category, kAuthCategory);
        ZvMsgGetType(reply, &out.type);
        const void* data = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(reply, &data, &size);
        // The body is copied out before the reply that owns it is freed.
        if (data)
            out.body.assign(static_cast<const uint8_t*>(data),
                            static_cast<const uint8_t*>(data) + size);
        ZvMsgFreeMessage(reply);
        return out;
    }

    zvtest::ScratchDir m_dir;
    uint16_t m_port = 0;
    zvtest::ChildProcess m_router, m_asns;
    std::string m_asns_ini;
    ZvMQConnHandle m_client{};
};

TEST_F(AsnsSimTest, AnswersTokensBothRoutersCanReadAndLogsTheKey) {
    ASSERT_NO_FATAL_FAILURE(StartAsns());
    // The same mark goes into the request and into the check of the acceptor's token, which ties
    // the token to this request.
    const TimeMark mark = CurrentTimeMark();
    CryptContext acceptor_stream;
    // Two different random numbers, so a mix-up of the acceptor's and the initiator's would show.
    const Reply reply = Ask("A", 0x1111, 0x2222, mark, acceptor_stream);
    ASSERT_EQ(reply.type, 0u);
    Bytes initiator_token, acceptor_token;
    ASSERT_EQ(ParseAuthReply(reply.body.data(), reply.body.size(), initiator_token, acceptor_token),
              0u);

    // Each side opens its own token: the acceptor with the stream of its request, the initiator
    // with a stream from A's password and A's random number 0x2222. Both get a sending and a
    // receiving context.
    CryptContext a_send, a_receive, i_auth, i_send, i_receive;
    const auto acc =
        CheckAcceptorToken(acceptor_stream, acceptor_token, mark, "A", a_send, a_receive);
    ASSERT_EQ(acc.result, kStepContinue) << acc.what;
    ASSERT_EQ(OpenAuthStream("child-a-secret", 0x2222, i_auth), 0u);
    InitiatorToken token;
    const auto ini = CheckInitiatorToken(i_auth, initiator_token, kProtocolVersion2, 0x2222, token,
                                         i_send, i_receive);
    ASSERT_EQ(ini.result, kStepContinue) << ini.what;
    // The initiator learns the name from the request and the node list from A's section of the
    // ini.
    EXPECT_EQ(token.acceptor_name, "R");
    EXPECT_EQ(token.node_list, "R;A");

    // The key log holds the session key: 32 bytes as 64 hex digits, owner-only.
    Bytes key, vector, blob;
    // The key is taken out of the acceptor's sending context and compared with the log, so the log
    // must hold the key the link really uses.
    ASSERT_EQ(a_send.Export(blob), 0u);
    ASSERT_EQ(BlobKeyAndVector(blob, key, vector), 0u);
    ASSERT_EQ(key.size(), 32u);
    const std::string log = zvtest::ReadFile(m_dir.Path("keys.log"));
    // Masks out the owner's bits; whatever remains would be a right of the group or of others.
    EXPECT_NE(log.find("key=" + HexBytes(key.data(), key.size())), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::status(m_dir.Path("keys.log")).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // What the link sends under that key, decrypted from the key log alone by
    // an independent Blowfish-CFB (python3-cryptography).
    std::string output;
    // The checks above have already run by now; only the decryption by the second implementation
    // is left out.
    if (zvtest::RunProgram({"python3", "-c", "import cryptography"}, &output, 30000) != 0)
        GTEST_SKIP() << "python3-cryptography is not installed";
    const std::string text = "frame through the protected stream";
    Bytes data(text.begin(), text.end());
    // The first data encrypted with this context, so the script can start from the logged vector.
    // It encrypts in place, and `data` is then passed on as hex digits.
    ASSERT_EQ(a_send.Encrypt(data), 0u);
    // Takes the key and the vector from the last line of the log (first argument) and decrypts the
    // hex digits of the second argument to standard output.
    const char* script = R"py(
import sys, re, warnings
warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
line = open(sys.argv[1]).read().splitlines()[-1]
key = bytes.fromhex(re.search(r"key=([0-9A-F]+)", line).group(1))
iv = bytes.fromhex(re.search(r"iv=([0-9A-F]+)", line).group(1))
d = Cipher(algorithms.Blowfish(key), modes.CFB(iv)).decryptor()
sys.stdout.write((d.update(bytes.fromhex(sys.argv[2])) + d.finalize()).decode())
)py";
    ASSERT_EQ(zvtest::RunProgram({"python3", "-c", script, m_dir.Path("keys.log"),
                                  HexBytes(data.data(), data.size())},
                                 &output, 30000),
              0);
    EXPECT_EQ(output, text);
}

TEST_F(AsnsSimTest, AnswersTheCodesOfItsIni) {
    ASSERT_NO_FATAL_FAILURE(StartAsns());
    CryptContext stream;
    // The REFUSE value 0xC006 of C's section comes back as the type of the reply. A name without a
    // section gets the code for an unknown initiator. Each Ask opens the stream anew, so one
    // variable serves both.
    EXPECT_EQ(Ask("C", 1, 2, CurrentTimeMark(), stream).type, zverr::ASNS_INITIATOR_BAD);
    EXPECT_EQ(Ask("nobody", 1, 2, CurrentTimeMark(), stream).type, zverr::ASNS_INITIATOR_UNKNOWN);
}

TEST_F(AsnsSimTest, RefusesAnIniOthersCanRead) {
    // Adds one right to the owner-only mode set by SetUp: reading by the group is enough for a
    // refusal.
    std::filesystem::permissions(m_asns_ini, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    std::string output;
    // The server must end by itself with code 2 within 10 s. StartAsns is not called in this test,
    // so TearDown has no server to stop.
    EXPECT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/asns-sim", "--ini", m_asns_ini,
                                  "--connect", ConnectText("asns-sim")},
                                 &output, 10000),
              2);
    // A password on the command line is refused too.
    EXPECT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/asns-sim", "--ini", m_asns_ini,
                                  "--connect", ConnectText("x") + ";PASSWORD=p"},
                                 &output, 10000),
              2);
}

}  // namespace
