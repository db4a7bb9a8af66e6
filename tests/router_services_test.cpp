// Programs on the message-queue client registering, unregistering and
// resolving services at the real router program over local queues, and the
// router's static services of [ZvMqSvcInfo]. The router runs from build/bin
// in a scratch folder with an owner-only ini and a free port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvtest/deadline.h"
#include "zvtest/router_process.h"

namespace {

class RouterServicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    void StartRouter(const std::string& sections) { m_router.Start("", sections); }
    ZvMQConnHandle Connect(const std::string& name) { return m_router.Connect(name); }
    void TearDown() override {
        m_router.Stop();
        m_router.PrintLogOnFailure();
    }
    std::string Log() const { return m_router.Log(); }
    bool WaitForLog(const std::string& text) { return m_router.WaitForLog(text); }
    // The resolved address, or the code as "!0x<code>".
    static std::string Resolve(ZvMQConnHandle h, const char* service,
                               std::vector<const char*> exclude = {}) {
        char address[1025] = "";
        uint64_t size = sizeof address;
        const ZvErrCode rc = ZvMQServiceResolve(h, service, address, &size, exclude.data(),
                                                static_cast<uint32_t>(exclude.size()));
        if (rc != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "!0x%X", rc);
            return text;
        }
        return address;
    }

    zvtest::RouterProcess m_router;
};

TEST_F(RouterServicesTest, ProgramsRegisterAndResolveServices) {
    StartRouter("");
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = Connect("SvcA");
    ZvMQConnHandle b = Connect("SvcB");
    if (HasFailure()) return;

    EXPECT_EQ(ZvMQServiceRegister(b, "SVC", 0), 0u);
    EXPECT_EQ(ZvMQServiceRegister(b, "SVC", 0), zverr::SERV_ALREADY_REGISTERED);
    EXPECT_EQ(ZvMQServiceUnregister(b, "NEVER"), zverr::SERV_NO_SERVICE);
    // Without a node name the address is relative to this router.
    EXPECT_EQ(Resolve(a, "SVC"), ".SvcB");
    EXPECT_EQ(Resolve(a, "svc"), "!0x9002");

    // Unregistered, and registered again, by the program itself.
    EXPECT_EQ(ZvMQServiceUnregister(b, "SVC"), 0u);
    EXPECT_EQ(Resolve(a, "SVC"), "!0x9002");
    EXPECT_EQ(ZvMQServiceRegister(b, "SVC", 1), 0u);
    EXPECT_EQ(Resolve(a, "SVC"), ".SvcB");

    // A program that goes takes its services along.
    ZvMQFreeConnection(b);
    ASSERT_TRUE(WaitForLog("Incoming local connection closed")) << Log();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Resolve(a, "SVC") == "!0x9002"; }));
    ZvMQFreeConnection(a);
}

TEST_F(RouterServicesTest, ProgramsOfOneServiceTakeTurnsUnlessExcluded) {
    StartRouter("");
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = Connect("SvcA");
    ZvMQConnHandle b = Connect("SvcB");
    ZvMQConnHandle c = Connect("SvcC");
    if (HasFailure()) return;
    ASSERT_EQ(ZvMQServiceRegister(b, "SVC", 0), 0u);
    ASSERT_EQ(ZvMQServiceRegister(c, "SVC", 0), 0u);
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) got.push_back(Resolve(a, "SVC"));
    EXPECT_EQ(got, (std::vector<std::string>{".SvcB", ".SvcC", ".SvcB", ".SvcC"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Resolve(a, "SVC", {".SvcB"}), ".SvcC");
    EXPECT_EQ(Resolve(a, "SVC", {".SvcB", ".SvcC"}), "!0x9002");
    // An exclusion without an application excludes this whole node.
    EXPECT_EQ(Resolve(a, "SVC", {"."}), "!0x9002");
    for (ZvMQConnHandle h : {a, b, c}) ZvMQFreeConnection(h);
}

TEST_F(RouterServicesTest, StaticServicesOfTheIni) {
    StartRouter(
        "[ZvMqSvcInfo]\n"
        "SVC2=$(SELF).app\n"
        "SVC3=\n"
        "SVC3=noPoint\n");
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = Connect("SvcA");
    if (HasFailure()) return;
    // Without a node name "$(SELF)." stays as written.
    EXPECT_EQ(Resolve(a, "SVC2"), "$(SELF).app");
    EXPECT_EQ(Resolve(a, "SVC3"), "!0x9002");
    ZvMQFreeConnection(a);
    const std::string log = Log();
    EXPECT_NE(log.find("Incorrect static service entry are ignored;service 'SVC3';address ''"),
              std::string::npos);
    EXPECT_NE(log.find("Static service entry with incorrect address are ignored;service "
                       "'SVC3';address 'noPoint'"),
              std::string::npos);
}

TEST_F(RouterServicesTest, StaticServicesTakeTheNodeNameOfALoggedInRouter) {
    StartRouter(
        "[AS:NS]\nUSERNAME=N1\nPASSWORD=Svc-Pass\n"
        "[ZvMqSvcInfo]\n"
        "SVC2=$(SELF).app\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForLog("Nodename 'N1' set")) << Log();
    ZvMQConnHandle a = Connect("SvcA");
    if (HasFailure()) return;
    EXPECT_EQ(Resolve(a, "SVC2"), "N1.app");
    ZvMQFreeConnection(a);
}

}  // namespace
