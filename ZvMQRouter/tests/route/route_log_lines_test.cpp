// The two lines the router writes per frame ("LLMsg received" and
// "Posting LLMsg"): their arguments are captured on the posting thread and
// the text is made on the log's writer thread. The same posts are logged
// that way and formatted on the posting thread (a synchronous log), and
// the two files must hold the same bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "module/module.h"
#include "route_test_support.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"

using routetest::Conn;

namespace {

// A program's connection with an address to show.
struct Peer : Conn {
    using Conn::Conn;
    const char* GetHost(char* buffer, size_t size) override {
        std::snprintf(buffer, size, "%s", "10.20.30.40");
        return buffer;
    }
    uint32_t GetPort() override { return 4001; }
};

// The file's bytes but the log's own lines (an asynchronous log names its
// mode when it opens).
std::string ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line))
        if (line.rfind(";zvsyslog;", 0) != 0) text += line + '\n';
    return text;
}

class FrameLines : public routetest::RouteTest {
  protected:
    // Opens the process log on `file` as the router does (asynchronous,
    // with thread ids) or synchronous, without a time prefix: the files of
    // both ways compare byte for byte.
    void OpenLog(const std::string& file, bool async) {
        // Whatever had the process log lets it go (opens nest: captures of
        // earlier tests may have left it open).
        zvtest::GetCapturedLog();
        for (int i = 0; i < 100 && ZvLogIsOpened(); ++i) ZvLogClose();
        const std::string ini = m_dir.Path("log.ini");
        zvtest::WriteFile(ini, "[zvsyslog]\nlogfile=" + m_dir.Path(file) +
                                   "\ntraceini=nul\nlogtoconsole=0\nlogtosyslog=0\nlogtime=0\n"
                                   "addthreadid=1\nlogasync=" + (async ? "1" : "0") + "\n");
        ASSERT_EQ(ZvIniCustOpen(&m_log_ini, ini.c_str()), 0u);
        ASSERT_EQ(ZvLogOpenEx("zvsyslog", m_log_ini), 0u);
    }
    void CloseLog() {
        ZvLogClose();
        ZvIniCustClose(m_log_ini);
        m_log_ini = 0;
    }

    // The posts: frames from a program to local programs, other nodes, an
    // unknown node, in both addressed forms, with bodies of every length
    // around what the line shows.
    void Post(module::CModule& dispatcher, IMsgConnection* from) {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;
        for (const char* to : {".app", "UP.x", "G1.x", "BOTH.x", "FAR.app", "N1.nobody"}) {
            frames.push_back({1u, routetest::Raw(to)});
            frames.push_back({3u, routetest::Block("N1.app", to)});
        }
        for (size_t size : {0, 1, 15, 16, 17, 300}) {
            std::vector<uint8_t> body = routetest::Raw(".app");
            body.resize(body.size() + size, static_cast<uint8_t>(size));
            frames.push_back({1u, body});
        }
        uint32_t type = 0x4000;
        for (auto& [flags, body] : frames) {
            LLMsgHeader header;
            LLMsgHeaderInit(header, ++type, static_cast<uint32_t>(body.size()), flags);
            dispatcher.SendLLMsg(&header, body.data(), from);
        }
    }

    // Node N1 with an uplink, a child with a grandchild, a direct link and
    // a local program.
    void Build() {
        Make();
        ASSERT_EQ(router->SetNodeName("N1", 1), 0u);
        ASSERT_TRUE(router->RegisterLink("UP", &up, true));
        ASSERT_TRUE(router->RegisterLink("C1", &c1, true));
        ASSERT_TRUE(router->RegisterLink("D1", &d1, false));
        for (const char* n : {"C1", "G1", "BOTH"}) ASSERT_TRUE(router->AddDynRoute(n, &c1));
        ASSERT_TRUE(router->AddDirectRoute("D1", &d1));
        ASSERT_TRUE(router->RegisterLocalApp("app", &app));
    }

    ZvIniHandle m_log_ini = 0;
    Conn& up = NewConn(1, true);
    Conn& c1 = NewConn(2);
    Conn& d1 = NewConn(3);
    Conn& app = NewConn(4);
};

TEST_F(FrameLines, CapturedAndFormattedAtOnceWriteTheSameFile) {
    Build();
    if (HasFatalFailure()) return;
    Peer peer(77);
    std::string files[2];
    for (int async : {1, 0}) {
        SCOPED_TRACE(async ? "captured" : "formatted at once");
        const std::string file = async ? "captured.log" : "plain.log";
        OpenLog(file, async != 0);
        if (HasFatalFailure()) return;
        {
            const module::BuiltinTable none{};  // held by the module
            module::CModule dispatcher{none};
            dispatcher.AddStackProc(router.get());
            Post(dispatcher, &peer);
            Post(dispatcher, nullptr);
        }
        ASSERT_EQ(ZvLogCustFlush(ZV_LOG_PROCESS), 0u);
        CloseLog();
        files[async] = ReadLines(m_dir.Path(file));
    }
    // Every frame's two lines, in the order of the posts.
    EXPECT_EQ(files[1], files[0]);
    const std::string& text = files[0];
    EXPECT_NE(text.find(";datadisp;;LLMsg received;iconn 0x"), std::string::npos) << text;
    EXPECT_NE(text.find(";is_def 0;host '10.20.30.40';port 4001;msg {type:0x4012,sign:0x3B2D2929,"
                        "ver:0x1,size:309,flags:0x1,body:05 00 00 00 2E 61 70 70 00 2C 2C 2C"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(";post_route;;Posting LLMsg;type 0x4002;addr_to '.app';size 77;flags 0x3;TID "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("addr_to 'N1.nobody'"), std::string::npos) << text;
}

}  // namespace
