// ProgMonProgram: one child program of the program monitor. It starts its
// program from the settings of its own section "ProgMon:<name>" of the
// process ini, with an environment that carries the child's exit event,
// asks it to close, terminates it, reports its exit code and describes
// itself in one status line.
//
// A child is started as pm/program_start.h starts a program (its
// COMMANDLINE, the process parameters of its section applied, a detached
// child keeping the router's standard error). Its exit event, when EXITEVENT is
// set, is an eventfd that only this child receives; "VQNExitEvent" names
// its descriptor number in 16 upper-case hexadecimal digits (empty without
// an exit event). Closing a child without an exit event sends SIGTERM to its
// group; terminating sends SIGKILL.
//
// The monitor owns the programs and calls every operation under its lock;
// nothing here makes threads or waits, except that CloseHandles reaps a
// child that still runs (after killing it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plat/event.h"
#include "plat/spawn.h"
#include "zvsys/errors.h"

namespace NS_RouterPM {

// The section of a program: "ProgMon:" followed by its name.
std::string ProgramSection(const std::string& name);

class ProgMonProgram {
  public:
    ProgMonProgram(std::string name, bool master) : m_name(std::move(name)), m_master(master) {}
    ProgMonProgram(ProgMonProgram&&) noexcept = default;
    ProgMonProgram& operator=(ProgMonProgram&&) noexcept = default;

    ZvErrCode Start();
    void Close();
    void Terminate(uint32_t exit_code);
    void CloseHandles();
    std::string FormatStatus() const;
    // The ended process's exit code (it is reaped here): its own code, the
    // code it was terminated with, or 128 plus the signal that ended it.
    uint32_t ExitCode();
    uint32_t ProcessId() const;

    const std::string& Name() const { return m_name; }
    bool IsMaster() const { return m_master; }
    bool KeepRunning() const { return m_keep_running; }
    bool HasProcess() const { return m_has_process; }
    bool HasExitEvent() const { return m_exit_event.valid(); }
    // What the monitor polls: readable once the process ended.
    int ProcessFd() const { return m_child.PidFd(); }

  private:
    std::string m_name;
    bool m_master = false;
    bool m_keep_running = true;
    bool m_has_process = false;
    plat::Event m_exit_event = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    plat::ChildProcess m_child;
    uint32_t m_pid = 0;
    uint32_t m_terminated_with = 0;  // non-zero once Terminate killed the process
    bool m_reaped = false;
    uint32_t m_exit_code = 0;
};

}  // namespace NS_RouterPM
