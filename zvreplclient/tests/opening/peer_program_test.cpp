// The stand-in exchange as a process of its own: zvmq_test_peer --repl <ini>.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/test_storage.h"
#include "zvreplclient/repl.h"
#include "zvtest/child_process.h"
#include "zvtest/log_capture.h"

namespace zvrepltest {
namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path dir = fs::temp_directory_path() / ("zvrepl-peer-" + std::to_string(::getpid()));
    Files() { fs::create_directories(dir); }
    ~Files() { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is handed out.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

// A scheme S of two tables; the "|S" at the end of a stream's scheme entry selects it from the
// file.
constexpr const char* kSchemes =
    "[dbscheme:S]\ntable=T0\ntable=T1\nlifenumber=1\n"
    "[table:S:T0]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=value,c16\n"
    "[table:S:T1]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=qty,i4\n";

TEST(ReplPeerProgram, ServesTwoStreamsOnOneConnection) {
    Files files;
    const std::string schemes = files.Write("schemes.ini", kSchemes);
    const std::string ini =
        files.Write("repl.ini",
                    "[repl]\naddress=node1.replsrv\nmax_protocol=14\nping_interval=10000\n"
                    "token=t1\n[stream:FUT]\nscheme=|FILE|" +
                        schemes +
                        "|S\nlife_num=3\n"
                        "[stream:OPT]\nscheme=|FILE|" +
                        schemes + "|S\n");
    ChildProcess peer({ZV_TEST_PEER_PROGRAM, "--repl", ini});
    ASSERT_TRUE(peer.Started());
    // An empty line means that the child gave no port, and there would be nothing to connect to.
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
        // One revision for each of the two tables, T0 and T1.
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
    // Messages are only received and freed here, yet the streams advance through their open while
    // this runs. The loop is bounded, so a stuck open fails the check below instead of hanging.
    for (int i = 0; i < 1000 && !requested(); ++i) {
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(conn, &msg, 10);
        if (msg) ZvMsgFreeMessage(msg);
    }
    EXPECT_TRUE(requested());
    for (int i = 0; i < 2; ++i) {
        // Torn down from the inside out: the stream goes before the storage it uses, and both go
        // before the connection and the library.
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
    // The input is left open, so the child has to stop by itself, with a nonzero code and an error
    // that names the missing file.
    EXPECT_NE(peer.Wait(&error), 0);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace
}  // namespace zvrepltest

namespace zvrepltest {
namespace {

// The stand-in exchange with data, read by the probe as a terminal reads it.
TEST(ReplPeerProgram, ProbeReadsTheSnapshotOfThreeTables) {
    Files files;
    // T0 covers many field types, T1 has a single field of its own and T2 has none beyond the
    // three replication fields.
    const std::string schemes = files.Write(
        "schemes.ini",
        "[dbscheme:S]\ntable=T0\ntable=T1\ntable=T2\nlifenumber=1\n"
        "[table:S:T0]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=name,c12\n"
        "field=wide,w6\nfield=raw,b5\nfield=blob,z9\nfield=ch,a\nfield=i1,i1\nfield=u2,u2\n"
        "field=i4,i4\nfield=u8,u8\nfield=at,t\nfield=px,d16.4\nfield=qty,s9.0\nfield=dbl,f\n"
        "[table:S:T1]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=qty,i4\n"
        "[table:S:T2]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\n");
    const std::string ini =
        files.Write("repl.ini", "[repl]\n[stream:ALL]\nscheme=|FILE|" + schemes +
                                    "|S\nrows=10000\ncompress=3\nnulls=1\nack=1\n");
    ChildProcess peer({ZV_TEST_PEER_PROGRAM, "--repl", ini});
    ASSERT_TRUE(peer.Started());
    const std::string port = peer.ReadLine();
    ASSERT_FALSE(port.empty());
    std::string out;
    // The probe must finish by itself with code 0, which also leaves its whole output ready to be
    // counted.
    EXPECT_EQ(zvtest::RunProgram(
                  {ZV_REPL_PROBE_PROGRAM, "APPNAME=probe;PORT=" + port, "ALL", "0x101", "-", "20"},
                  &out, 60000),
              0);
    size_t rows = 0, eofs = 0, online = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Each comparison adds 1 when it holds. Rows and notification 17 are matched by the start
        // of the line because more text follows; notification 5 must match the whole line, error
        // 0x0 included.
        rows += line.rfind("row ", 0) == 0;
        eofs += line.rfind("notif 17 ", 0) == 0;
        online += line == "notif 5 0x0";
    }
    // The ini sets 10000 rows, which applies to each table: 3 times 10000 is 30000. Notification
    // 17 comes once per table and 5 once for the whole stream.
    EXPECT_EQ(rows, 30000u);
    EXPECT_EQ(eofs, 3u);
    EXPECT_EQ(online, 1u);
    peer.CloseInput();
    EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
}  // namespace zvrepltest
