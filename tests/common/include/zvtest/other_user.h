// Runs a piece of a test as another user: a forked child that drops to
// `nobody` (setresgid, then setresuid) before it runs. Only root can switch,
// so tests that need it skip themselves with a message otherwise:
//
//     ZVTEST_NEED_ROOT();
//     EXPECT_EQ(zvtest::RunAsNobody([] { return Check() ? 0 : 1; }), 0);
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

#include "zvtest/child_process.h"

#define ZVTEST_NEED_ROOT()                                                          \
    do {                                                                            \
        if (::geteuid() != 0)                                                       \
            GTEST_SKIP() << "needs root to play another user (run the suite as root)"; \
    } while (0)

namespace zvtest {

struct OtherUser {
    uid_t uid = 65534;
    gid_t gid = 65534;
};

// `nobody` as the system names it (65534 when it has no entry).
inline OtherUser Nobody() {
    OtherUser user;
    if (const passwd* pw = ::getpwnam("nobody")) {
        user.uid = pw->pw_uid;
        user.gid = pw->pw_gid;
    }
    return user;
}

// A child running `body` as `user`; it exits with 120 when the switch failed.
inline ChildProcess ForkAs(const OtherUser& user, const std::function<int()>& body) {
    return ChildProcess::Fork([user, body] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0)
            return 120;
        return body();
    });
}

// The child's exit code (as ChildProcess::Wait gives it).
inline int RunAs(const OtherUser& user, const std::function<int()>& body, int timeout_ms = 20000) {
    return ForkAs(user, body).Wait(timeout_ms);
}

inline int RunAsNobody(const std::function<int()>& body, int timeout_ms = 20000) {
    return RunAs(Nobody(), body, timeout_ms);
}

}  // namespace zvtest
