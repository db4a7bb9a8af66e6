// Runs a piece of a test as another user: a forked child that becomes that
// user (plat::BecomeUser) before it runs. Two users serve:
// - `nobody`, the stranger: another user whose files, folders and processes
//   the code under test must refuse. Only root can play it, so such tests
//   skip themselves otherwise:
//
//       ZVTEST_NEED_ROOT();
//       EXPECT_EQ(zvtest::RunAsNobody([] { return Check() ? 0 : 1; }), 0);
//
// - the test user "zvtest" (made by scripts/setup, with a home folder of its
//   own): an ordinary user for tests whose behaviour root would bypass (a
//   file root may write anyway). RunUnprivileged runs the body in this
//   process when it is not root, else as the test user (as `nobody` when
//   the test user is missing), so the test runs either way:
//
//       EXPECT_EQ(zvtest::RunUnprivileged([&] { return WriteRefused() ? 0 : 1; }), 0);
//
// The body returns 0 for success or a code saying what failed; gtest
// assertions inside a child do not reach the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plat/process.h"
#include "plat/user.h"
#include "zvtest/child_process.h"

#define ZVTEST_NEED_ROOT()                                                             \
    do {                                                                               \
        if (plat::EffectiveUserId() != 0)                                              \
            GTEST_SKIP() << "needs root to play another user (run the suite as root)"; \
    } while (0)

namespace zvtest {

using OtherUser = plat::UserEntry;

inline constexpr const char* kTestUserName = "zvtest";

// `nobody` as the system names it (65534 when it has no entry).
inline OtherUser Nobody() {
    OtherUser user;
    if (!plat::FindUser("nobody", user)) {
        user.uid = user.gid = 65534;
        user.name = "nobody";
    }
    return user;
}

// The test user; false when this machine has none (scripts/setup makes it).
inline bool TestUser(OtherUser& out) {
    return plat::FindUser(kTestUserName, out) && out.uid != 0;
}

// A child running `body` as `user`; it exits with 120 when the switch failed.
inline ChildProcess ForkAs(const OtherUser& user, const std::function<int()>& body) {
    return ChildProcess::Fork([user, body] {
        std::error_code ec;
        if (!plat::BecomeUser(user, ec)) return 120;
        return body();
    });
}

// The child's exit code (as ChildProcess::Wait gives it).
inline int RunAs(const OtherUser& user, const std::function<int()>& body, int timeout_ms = 60000) {
    return ForkAs(user, body).Wait(timeout_ms);
}

inline int RunAsNobody(const std::function<int()>& body, int timeout_ms = 60000) {
    return RunAs(Nobody(), body, timeout_ms);
}

// `body` as an ordinary user: here when this process is not root, else in
// a child as the test user (or `nobody`). Its result.
inline int RunUnprivileged(const std::function<int()>& body, int timeout_ms = 60000) {
    if (plat::EffectiveUserId() != 0) return body();
    OtherUser user;
    if (!TestUser(user)) user = Nobody();
    return RunAs(user, body, timeout_ms);
}

}  // namespace zvtest
