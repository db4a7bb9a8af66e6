"""The router started by a parent that hands it an exit event: an eventfd
named by "VQNExitEvent", or by the entry "VQNExitEvent" of a process table in
a sealed memory file named by "ZvPROCESS_TABLE_ADDRESS".

Usage: pm_exit_event_test.py <path of ZvMQRouter64>. Exit status 0 when every
case passed; the failures are printed."""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROUTER = sys.argv[1]
failures = []


def check(condition, what, log=""):
    if not condition:
        failures.append(what + ("\n--- router log ---\n" + log if log else ""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Router:
    """One router run in a folder of its own, its programs reporting there."""

    def __init__(self, monitor_keys, programs):
        self.dir = tempfile.mkdtemp(prefix="pm-exit-event-")
        self.ini = os.path.join(self.dir, "r.ini")
        text = "[ZvMQROUTER]\nport=%d\nthreads=2\n[zvsyslog]\nlogfile=%s\nlogtoconsole=0\n" \
               "logtosyslog=0\n[ProgMon]\n%s" % (free_port(), self.log_path(), monitor_keys)
        text += "".join("SLAVE=%s\n" % name for name in programs)
        for name, keys in programs.items():
            text += "[ProgMon:%s]\n%sCOMMANDLINE=pm_test_child report=%s %s\n" % (
                name, keys[0], self.report_path(name), keys[1])
        fd = os.open(self.ini, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.write(fd, text.encode())
        os.close(fd)
        self.process = None

    def log_path(self):
        return os.path.join(self.dir, "router.log")

    def report_path(self, name):
        return os.path.join(self.dir, name + ".txt")

    def log(self):
        try:
            with open(self.log_path()) as f:
                return f.read()
        except OSError:
            return ""

    def report(self, name):
        try:
            with open(self.report_path(name)) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def start(self, env, pass_fds):
        full = dict(os.environ)
        full.update(env)
        self.process = subprocess.Popen([ROUTER, "/ini:" + self.ini], env=full,
                                        pass_fds=pass_fds, stdin=subprocess.DEVNULL)

    def wait_started(self, names):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if all(any(l.startswith("stdin ") for l in self.report(n)) for n in names):
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.02)
        return False

    def wait(self):
        try:
            return self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def pids(self, name):
        return [int(l.split()[1]) for l in self.report(name) if l.startswith("start ")]

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def gone(pid):
    try:
        os.kill(pid, 0)
        return False
    except ProcessLookupError:
        return True


def sealed_table(size, entries):
    fd = os.memfd_create("process-table", os.MFD_ALLOW_SEALING)
    os.ftruncate(fd, size)
    for index, (name, value) in enumerate(entries):
        os.pwrite(fd, struct.pack("<32sQ", name.encode(), value), index * 40)
    fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW)
    return fd


def exit_event_closes_then_terminates():
    router = Router("EXITTIMEOUT=1\n", {"closing": ("EXITEVENT=1\n", "run=-1"),
                                        "stubborn": ("", "run=-1 ignoreterm=1")})
    event = os.eventfd(0, os.EFD_CLOEXEC)
    try:
        router.start({"VQNExitEvent": "%016X" % event}, [event])
        check(router.wait_started(["closing", "stubborn"]), "children started", router.log())
        os.eventfd_write(event, 1)
        check(router.wait() == 30, "exit event: the router ends with 30", router.log())
        log = router.log()
        for line in ["Exiting by external exit event",
                     "Closing program with exit event;name 'closing'",
                     "Closing program without exit event;name 'stubborn'",
                     "Process terminated;name 'stubborn'"]:
            check(line in log, "exit event: log has " + line, log)
        check("exitevent" in router.report("closing"), "the child saw its exit event")
        check(all(gone(p) for p in router.pids("stubborn")), "the stubborn child is gone")
    finally:
        os.close(event)
        router.close()


def no_exit_timeout_waits_for_the_children():
    router = Router("EXITTIMEOUT=0\n", {"slow": ("", "run=2500 ignoreterm=1")})
    event = os.eventfd(0, os.EFD_CLOEXEC)
    try:
        router.start({"VQNExitEvent": "0x%x" % event}, [event])
        check(router.wait_started(["slow"]), "child started", router.log())
        os.eventfd_write(event, 1)
        check(router.wait() == 30, "EXITTIMEOUT 0: the router ends with 30", router.log())
        log = router.log()
        check("Process terminated" not in log, "EXITTIMEOUT 0: nothing terminated", log)
        check("Process exited; name 'slow';exitcode 0x0" in log,
              "EXITTIMEOUT 0: the child ended by itself", log)
    finally:
        os.close(event)
        router.close()


def table_entry_takes_precedence():
    router = Router("", {"child": ("", "run=-1 env=ZvPROCESS_TABLE_ADDRESS")})
    from_table = os.eventfd(0, os.EFD_CLOEXEC)
    # Set from the start: a router that took this one would end at once.
    from_env = os.eventfd(1, os.EFD_CLOEXEC)
    table = sealed_table(1280, [("Other", 5), ("VQNExitEventX", from_env),
                                ("VQNExitEvent", from_table)])
    try:
        router.start({"ZvPROCESS_TABLE_ADDRESS": "%016X" % table,
                      "VQNExitEvent": "%016X" % from_env}, [table, from_table, from_env])
        check(router.wait_started(["child"]), "table: child started", router.log())
        check(router.process.poll() is None, "table: the environment's event is not used",
              router.log())
        report = router.report("child")
        check("noenv ZvPROCESS_TABLE_ADDRESS" in report, "table: not handed to the child")
        check("fds 0 1 2" in report, "table: the child holds none of the router's descriptors")
        os.eventfd_write(from_table, 1)
        check(router.wait() == 30, "table: the router ends with 30", router.log())
    finally:
        for fd in (from_table, from_env, table):
            os.close(fd)
        router.close()


def short_table_is_refused():
    router = Router("", {"child": ("", "run=-1")})
    event = os.eventfd(0, os.EFD_CLOEXEC)
    table = sealed_table(1279, [("VQNExitEvent", 1)])
    try:
        router.start({"ZvPROCESS_TABLE_ADDRESS": "%x" % table, "VQNExitEvent": "%X" % event},
                     [table, event])
        check(router.wait_started(["child"]), "short table: child started", router.log())
        os.eventfd_write(event, 1)
        check(router.wait() == 30, "short table: the environment's event is used", router.log())
        check("Couldn't map process table;descriptor %d" % table in router.log(),
              "short table: refused with a line", router.log())
    finally:
        os.close(event)
        os.close(table)
        router.close()


for case in (exit_event_closes_then_terminates, no_exit_timeout_waits_for_the_children,
             table_entry_takes_precedence, short_table_is_refused):
    before = len(failures)
    case()
    print("%s %s" % ("ok  " if len(failures) == before else "FAIL", case.__name__))

for failure in failures:
    print("FAILED: " + failure)
sys.exit(1 if failures else 0)
