// zvtest::RouterTree: three real routers linked on loopback. The root R has
// the stand-in authentication server (asns-sim) as its local program and
// knows the users R, A, B (nodes R;A;B) and C (refused with 0xC006); the
// children A and B have R as their uplink and log in as A and B. Each router
// takes further ini sections of the test's own (a [routeinfo] key goes into
// the tree's own [routeinfo] section through `routeinfo`).
//
//     zvtest::RouterTree tree;
//     tree.Start();                 // R, A and B linked
//     if (HasFatalFailure()) return;
//     ZvMQConnHandle a = tree.a.Connect("aapp");
//     ...
//     tree.Stop();                  // in TearDown
#pragma once

#include <string>
#include <vector>

#include "zvtest/child_process.h"
#include "zvtest/router_process.h"

namespace zvtest {

// What one router of the tree adds to its ini.
struct TreeNodeIni {
    std::string routeinfo = {};  // keys of [routeinfo], one a line
    std::string sections = {};   // whole sections after the tree's own
    std::string router = {};     // further keys of [ZvMQROUTER] (the root only)
};

class RouterTree {
  public:
    // Every router of the tree starts with `options`. A router started a
    // second time needs fresh_log: its link waits read the log, and the last
    // run's lines would answer them before the new router has linked.
    explicit RouterTree(const RouterOptions& options = {})
        : root(options), a(options), b(options), dup(options) {}
    RouterTree(const RouterTree&) = delete;
    RouterTree& operator=(const RouterTree&) = delete;
    ~RouterTree() = default;

    // The root with the authentication server connected and registered.
    void StartRoot(const TreeNodeIni& ini = {});
    // A child router logging in as `name` with `password`, uplink R; it is
    // not waited for.
    void StartChild(RouterProcess& child, const std::string& name, const std::string& password,
                    const TreeNodeIni& ini = {});
    // R, A and B, waiting until both children's links are checked.
    void Start(const TreeNodeIni& root = {}, const TreeNodeIni& a_ini = {},
               const TreeNodeIni& b_ini = {});
    // The answering program (zvmq_reply_app) as `name` on `router`.
    void StartApp(RouterProcess& router, const std::string& name);

    // Ends the programs (SIGTERM, exit code 0) and stops the routers with
    // the checks of a clean stop; failed tests print the routers' logs.
    void Stop();

    RouterProcess root, a, b, dup;
    std::vector<ChildProcess> apps;
};

}  // namespace zvtest
