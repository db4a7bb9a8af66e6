/*
 * Builds a small tree of routers: a root with the asns-sim program connected to it, and two
 * children whose default route is the root's port. The root and asns-sim come up first, since the
 * children are given the root's port and log in with names listed in asns.ini. The steps use fatal
 * assertions, which leave only the function they are in, so callers check HasFatalFailure after
 * each one.
 */
#include "zvtest/router_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "plat/process.h"
#include "zvtest/files.h"

namespace zvtest {

namespace fs = std::filesystem;

void RouterTree::StartRoot(const TreeNodeIni& ini) {
    root.Start("threads=3\n" + ini.router, "[routeinfo]\ntype=root\n" + ini.routeinfo +
                                  "[AS:NS]\nUSERNAME=R\nPASSWORD=root-secret\n" + ini.sections);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string asns = root.Path("asns.ini");
    // The passwords of R, A and B must match those in the routers' own [AS:NS] sections, set in
    // StartRoot and Start.
    WriteFile(asns,
              "[ASNS]\nSERVICE=ASNS\n"
              "[USER:R]\nPASSWORD=root-secret\n"
              "[USER:A]\nPASSWORD=child-a-secret\nNODES=R;A;B\n"
              "[USER:B]\nPASSWORD=child-b-secret\nNODES=R;A;B\n"
              "[USER:C]\nPASSWORD=child-c-secret\nREFUSE=0xC006\n");
    fs::permissions(asns, fs::perms::owner_read | fs::perms::owner_write);
    apps.push_back(ChildProcess::Spawn({plat::ExecutableDir() + "/asns-sim", "--ini", asns,
                                        "--connect", root.ConnString("asns-sim")}));
    ASSERT_TRUE(apps.back());
    ASSERT_TRUE(root.WaitForLog("Incoming local connection accepted;name 'asns-sim'"))
        << root.Tail();
}

void RouterTree::StartChild(RouterProcess& child, const std::string& name,
                            const std::string& password, const TreeNodeIni& ini) {
    child.Start("threads=3\n", "[routeinfo]\ndefault=127.0.0.1:" + std::to_string(root.Port()) +
                                   "\n" + ini.routeinfo + "[AS:NS]\nUSERNAME=" + name +
                                   "\nPASSWORD=" + password + "\n" + ini.sections);
}

void RouterTree::Start(const TreeNodeIni& root_ini, const TreeNodeIni& a_ini,
                       const TreeNodeIni& b_ini) {
    StartRoot(root_ini);
    if (::testing::Test::HasFatalFailure()) return;
    StartChild(a, "A", "child-a-secret", a_ini);
    if (::testing::Test::HasFatalFailure()) return;
    StartChild(b, "B", "child-b-secret", b_ini);
    if (::testing::Test::HasFatalFailure()) return;
    // Start returns on a child's started line, which says nothing of its link to the root, so that
    // is awaited separately. Both logs are shown on failure, as either side may hold the cause.
    for (RouterProcess* child : {&a, &b})
        ASSERT_TRUE(child->WaitForLog("Cryptopacket from Acceptor successfully checked"))
            << child->Tail() << root.Tail();
}

void RouterTree::StartApp(RouterProcess& router, const std::string& name) {
    apps.push_back(ChildProcess::Spawn(
        {plat::ExecutableDir() + "/zvmq_reply_app", std::to_string(router.Port()), name}));
    ASSERT_TRUE(apps.back());
    ASSERT_TRUE(router.WaitForLog("Incoming local connection accepted;name '" + name + "'"))
        << router.Tail();
}

// Programs go before the routers they are connected to, and children before the root. A router
// that is not running, as dup may be, is passed over by its own Stop.
void RouterTree::Stop() {
    for (ChildProcess& app : apps) {
        app.Kill(SIGTERM);
        EXPECT_EQ(app.Wait(20000), 0);
    }
    apps.clear();
    for (RouterProcess* r : {&dup, &b, &a, &root}) {
        r->Stop();
        r->PrintLogOnFailure();
    }
}

}  // namespace zvtest
