// The stand-in exchange as a process of its own: zvmq_test_peer --repl <ini>.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zvtest/log_capture.h"
#include "support/child_process.h"
#include "support/test_storage.h"
#include "zvreplclient/repl.h"

namespace zvrepltest {
namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path dir = fs::temp_directory_path() / ("zvrepl-peer-" + std::to_string(::getpid()));
    Files() { fs::create_directories(dir); }
    ~Files() { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

constexpr const char* kSchemes =
    "[dbscheme:S]\ntable=T0\ntable=T1\nlifenumber=1\n"
    "[table:S:T0]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=value,c16\n"
    "[table:S:T1]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=qty,i4\n";

TEST(ReplPeerProgram, ServesTwoStreamsOnOneConnection) {
    Files files;
    const std::string schemes = files.Write("schemes.ini", kSchemes);
    const std::string ini = files.Write(
        "repl.ini", "[repl]\naddress=node1.replsrv\nmax_protocol=14\nping_interval=10000\n"
                    "token=t1\n[stream:FUT]\nscheme=|FILE|" + schemes + "|S\nlife_num=3\n"
                    "[stream:OPT]\nscheme=|FILE|" + schemes + "|S\n");
    ChildProcess peer({ZV_TEST_PEER_PROGRAM, "--repl", ini});
    ASSERT_TRUE(peer.Started());
    const std::string port = peer.ReadLine();
    ASSERT_FALSE(port.empty());

    zvtest::CaptureLog();
    ASSERT_EQ(ZvReplStartup(), 0u);
    ZvMQConnHandle conn = nullptr;
    ASSERT_EQ(ZvMQCreateConnection(&conn), 0u);
    ASSERT_EQ(ZvMQConnectEx(conn, ("APPNAME=cli;PORT=" + port).c_str(), 3000, nullptr), 0u);
    ZvReplDatastream streams[2] = {};
    CTestStorage* storages[2] = {new CTestStorage, new CTestStorage};
    const char* names[2] = {"FUT", "OPT"};
    for (int i = 0; i < 2; ++i) {
        storages[i]->revisions = {0, 0};
        ASSERT_EQ(ZvReplCreateDatastream(&streams[i]), 0u);
        ASSERT_EQ(ZvReplOpenDatastreamWithCustomStorage(streams[i], conn, names[i], 1, nullptr,
                                                        storages[i]),
                  0u);
    }
    const auto requested = [&] {
        for (ZvReplDatastream s : streams) {
            uint32_t state = 0;
            ZvReplGetDatastreamState(s, &state);
            if (state != ZvREPL_STATE_REQUESTED) return false;
        }
        return true;
    };
    for (int i = 0; i < 300 && !requested(); ++i) {
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(conn, &msg, 10);
        if (msg) ZvMsgFreeMessage(msg);
    }
    EXPECT_TRUE(requested());
    for (int i = 0; i < 2; ++i) {
        ZvReplFreeDatastream(streams[i]);
        storages[i]->Release();
    }
    ZvMQFreeConnection(conn);
    ZvReplCleanup();
    zvtest::GetCapturedLog();
    peer.CloseInput();
    EXPECT_EQ(peer.Wait(), 0);
}

TEST(ReplPeerProgram, MissingSchemeFileEndsTheProgram) {
    Files files;
    const std::string missing = (files.dir / "nowhere.ini").string();
    const std::string ini =
        files.Write("repl.ini", "[repl]\n[stream:FUT]\nscheme=|FILE|" + missing + "|S\n");
    ChildProcess peer({ZV_TEST_PEER_PROGRAM, "--repl", ini});
    ASSERT_TRUE(peer.Started());
    std::string error;
    EXPECT_NE(peer.Wait(&error), 0);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace
}  // namespace zvrepltest
