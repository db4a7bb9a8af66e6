// ProgMonProgram: one program of the launcher's program list (the router and
// the two terminals). It starts its program from the section
// "ProgMon:<name>" of the launcher's ini, asks it to close, terminates it
// and reads its exit code.
//
// A program is started as the router's monitor starts its children
// (pm/program_start.h): IMAGENAME, else the first word of the command line,
// from the launcher's own folder; with IMAGENAME the command line may hold
// only its arguments ("/ini:./ini/ZvMQRouterDemo.ini"). A detached child has
// its standard streams on /dev/null. With EXITEVENT the child receives an eventfd as its
// descriptor 3 and "VQNExitEvent" names it in lower-case hexadecimal ("3");
// without one the variable is present and empty. The environment is the
// launcher's with "VQNExitEvent" and "PATH" replaced (names compared
// exactly).
//
// Router with a user profile: the profile holds one "default=<host>:<port>"
// line and any number of "direct=<host>:<port>" lines; the router ini is
// written from it (0600, replaced whole) to the path of the command line's
// "/ini:" argument, with the port of the LRPCQ_PORT item of
// options:mq data_connecton_string. Any other profile text refuses the start.
//
// A record is not locked: the controller guards every call with its own
// lock, and only the thread that owns a started program reaps it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plat/event.h"
#include "plat/spawn.h"
#include "vordane/profiles.h"
#include "zvsys/ini.h"

// What a start reads besides the program's own section.
struct ProgramStartData {
    ZvIniHandle ini = ZV_INI_PROCESS;
    int32_t currentDataSource = 0;  // 1-based; above dataSourceCount: a profile
    int32_t dataSourceCount = 0;
    const LauncherProfiles* profiles = nullptr;
};

class ProgMonProgram {
  public:
    static constexpr uint32_t kStillActive = 259;

    ProgMonProgram(std::string name_, bool master_) : name(std::move(name_)), master(master_) {}
    ProgMonProgram(ProgMonProgram&&) noexcept = default;
    ProgMonProgram& operator=(ProgMonProgram&&) noexcept = default;

    // 0 started; 2 no image and no command line; 4 a system call failed;
    // 3 the router ini of a profile cannot be made.
    uint32_t Start(bool watched, const ProgramStartData& data);
    void Close();
    // Ends a running program by SIGKILL; its exit code reads as `exitCode`.
    void Terminate(uint32_t exitCode);
    // kStillActive while it runs; reaps an ended program.
    uint32_t GetExitCode();
    // Kills a program still running, reaps it, closes the exit event.
    void CloseHandles();

    bool HasProcess() const { return m_hasProcess; }
    bool Ended() const { return !m_hasProcess || m_reaped || m_process.Ended(); }
    // Readable once the program ended (-1 without a process).
    int ProcessFd() const { return m_hasProcess && !m_reaped ? m_process.PidFd() : -1; }
    int ProcessId() const { return m_pid; }
    bool HasExitEvent() const { return m_exitEvent.valid(); }

    std::string extraArguments;
    std::string name;
    bool master = false;
    bool restart = false;
    bool usesExitEvent = false;

  private:
    plat::Event m_exitEvent = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    plat::ChildProcess m_process;
    bool m_hasProcess = false;
    bool m_reaped = false;
    int m_pid = 0;
    uint32_t m_terminatedWith = 0;
    uint32_t m_exitCode = 0;
};

// The router ini of a user profile, 21 lines joined by CR LF: empty when the
// port or the profile's text is refused (`why` says which).
std::string RouterIniForProfile(const std::string& port, const std::string& profile,
                                std::string& why);

// Whether a profile's text passes the rule of RouterIniForProfile; when not,
// `badLine` is the first refused line (empty when the text lacks its one
// default= line) and `why` says why.
bool CheckProfileText(const std::string& profile, std::string& badLine, std::string& why);
