/*
 * Drives one child process of the program monitor from its start to its reaping. Start turns the
 * settings of the program's section into a spawn request and keeps the new child only if the spawn
 * succeeded. Close and Terminate only send a request or a signal; the monitor's loop later sees
 * the process descriptor become readable, reads ExitCode and then calls CloseHandles, which brings
 * the object back to the state from which Start can run again. m_keep_running carries the wish for
 * a restart from these calls to that loop.
 */
#include "pm/prog_mon_program.h"

#include <signal.h>

#include <cerrno>

#include "pm/program_start.h"
#include "zvsys/ini.h"
#include "zvsys/trace.h"

namespace NS_RouterPM {
namespace {

constexpr const char* kCat = "mqpm";
constexpr const char* kExitEventVar = "VQNExitEvent";

}  // namespace

std::string ProgramSection(const std::string& name) {
    return "ProgMon:" + name;
}

ZvErrCode ProgMonProgram::Start() {
    // Ends and reaps what an earlier run left, so every failure return below leaves the program
    // without a process.
    CloseHandles();
    const std::string section = ProgramSection(m_name);
    ProgramSpawn spawn;
    spawn.section = section;
    spawn.command_line = ProgramIniText(ZV_INI_PROCESS, section, "COMMANDLINE", 1024);
    spawn.detached_keeps_stderr = true;
    spawn.init_process_params = true;
    // Present and empty without an event, so that a child never inherits
    // the router's own.
    std::string event_value;
    if (ZvIniCustGetInt(ZV_INI_PROCESS, section.c_str(), "EXITEVENT", 0) != 0) {
        if (!MakeExitEvent(m_name, false, m_exit_event, event_value))
            return zverr::COMMON_SYSCALL_FAILED;
        spawn.exit_event_fd = m_exit_event.fd();
    }
    spawn.entries.emplace_back(kExitEventVar, event_value);
    // Undoes an earlier Close or Terminate, so that a resumed program is restarted again when it
    // exits.
    m_keep_running = true;

    plat::ChildProcess child;
    ZvErrCode params_error = 0;
    switch (SpawnProgram(spawn, child, &params_error)) {
        case SpawnResult::Started:
            break;
        case SpawnResult::NoProgram:
            return zverr::COMMON_WRONG_ARGUMENTS;
        case SpawnResult::SystemError:
            return zverr::COMMON_SYSCALL_FAILED;
        case SpawnResult::ParamsFailed:
            return params_error;
    }
    // The members change only after a successful spawn. The code of an earlier termination is
    // cleared too, or a later SIGKILL from elsewhere would be reported with it.
    m_pid = static_cast<uint32_t>(child.Pid());
    m_child = std::move(child);
    m_has_process = true;
    m_reaped = false;
    m_terminated_with = 0;
    m_exit_code = 0;
    ZV_TRACE(ZvLogInfoEx, kCat, "Process started; name '%s'; pid %d", m_name.c_str(),
             static_cast<int>(m_pid));
    return 0;
}

void ProgMonProgram::Close() {
    // Cleared even without a process: this cancels a restart that is already scheduled, because
    // the monitor checks the flag when the restart falls due.
    m_keep_running = false;
    if (!m_has_process) return;
    if (m_exit_event.valid()) {
        ZV_TRACE(ZvLogInfoEx, kCat, "Closing program with exit event;name '%s'", m_name.c_str());
        if (!m_exit_event.Set())
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't set program exit event;name '%s';error %r",
                     m_name.c_str(), errno);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Closing program without exit event;name '%s'", m_name.c_str());
    m_child.Signal(SIGTERM, true);
}

void ProgMonProgram::Terminate(uint32_t exit_code) {
    m_keep_running = false;
    // A process that has already ended keeps its own exit code; recording exit_code for it would
    // matter if SIGKILL had ended it.
    if (!m_has_process || m_reaped || m_child.Ended()) return;
    if (m_child.Signal(SIGKILL, true)) {
        m_terminated_with = exit_code;
        ZV_TRACE(ZvLogInfoEx, kCat, "Process terminated;name '%s'", m_name.c_str());
    } else {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't terminate process;name '%s';error %r",
                 m_name.c_str(), errno);
    }
}

void ProgMonProgram::CloseHandles() {
    // The group is signalled only before the reaping, since afterwards its number may belong to
    // other processes.
    if (m_has_process && !m_reaped) m_child.Signal(SIGKILL, true);
    m_child.Kill();  // reaps a child still there
    // Adopting an empty descriptor drops the event, so HasExitEvent is false until the next Start
    // makes one.
    m_exit_event = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    m_has_process = false;
}

std::string ProgMonProgram::FormatStatus() const {
    // A suspended slave named db gives "[db]:", SLAVE, SUSPENDED and WM_CLOSE, separated by tabs.
    // The last word follows the live event, not the EXITEVENT setting.
    return "[" + m_name + "]:\t" + (m_master ? "MASTER\t" : "SLAVE\t") +
           (m_has_process ? "RUNNING\t" : "SUSPENDED\t") +
           (m_exit_event.valid() ? "EXITEVENT" : "WM_CLOSE");
}

uint32_t ProgMonProgram::ExitCode() {
    if (!m_reaped) {
        // The program's own group goes with it: what it left running there
        // is ended while its unreaped id still holds the group's number.
        if (m_has_process && m_child.Ended()) m_child.Signal(SIGKILL, true);
        int status = 0;
        // The wait time of 0 keeps this from blocking under the monitor's lock. Without a result
        // the code is 0 and nothing is stored, so a later call tries again; after the reaping the
        // stored code is returned.
        if (!m_has_process || !m_child.Wait(0, &status)) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't get process exit code;name '%s';error %r",
                     m_name.c_str(), m_has_process ? EBUSY : ECHILD);
            return 0;
        }
        m_reaped = true;
        m_exit_code = ProgramExitCode(status, m_terminated_with);
    }
    return m_exit_code;
}

uint32_t ProgMonProgram::ProcessId() const {
    if (!m_has_process) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Culdn't get process id for %s", m_name.c_str());
        return 0;
    }
    return m_pid;
}

}  // namespace NS_RouterPM
