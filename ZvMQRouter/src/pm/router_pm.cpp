/*
 * Supervises the configured child programs on one thread and takes operator commands through a
 * virtual router connection. Start registers the connection, reads the program list and creates
 * the thread, which starts the programs, polls their process descriptors, restarts those that exit
 * and finally stops all of them. Commands arrive as messages through Send, Post and their LLMsg
 * forms, meet in Deliver and act on the same program list from the caller's thread. m_lock guards
 * that list and is dropped only while the thread polls. The wake event interrupts the poll when a
 * command starts a process or the monitor is to stop.
 */
#include "pm/router_pm.h"

#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <thread>
#include <utility>

#include "module/module.h"
#include "pm/exit_event.h"
#include "runtime/fatal.h"
#include "zvsys/ini.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"

namespace NS_RouterPM {
namespace {

constexpr const char* kCat = "mqpm";
constexpr const char* kSection = "ProgMon";
constexpr const char* kConnectionName = "ZvProgMon";
constexpr const char* kCategory = "Zv_ProgMon";
constexpr uint32_t kPostedMessage = 0x4004;
constexpr uint32_t kSentMessage = 0x4008;

NullCallInDedicatedThread g_null_call;

const char* CommandName(uint32_t type) {
    // The position is the command's type number, so the order must match the numbers that
    // ProcessCommand and RunCommand test: 0 is list, 4 is exit, 5 is disconnect.
    static const char* const kNames[] = {"list",   "suspend", "terminate",
                                         "resume", "exit",    "disconnect"};
    return type < 6 ? kNames[type] : "unexpected";
}

// A text field of a message, up to its zero and within its size.
std::string TextField(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || data == nullptr) return {};
    const char* text = static_cast<const char*>(data);
    // The field need not hold a zero, so the search for it stops at the field's size. A missing
    // field gives an empty string.
    return std::string(text, strnlen(text, static_cast<size_t>(size)));
}

void CopyText(const char* text, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // One byte is kept for the zero: a buffer of 5 bytes receives "ZvPr" of "ZvProgMon".
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Milliseconds to a due time, rounded to the nearest; 0 once it passed.
int64_t MillisecondsLeft(std::chrono::steady_clock::time_point due) {
    const auto left = due - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    // 1500 microseconds give 2 and 1499 give 1. Less than 500 gives 0, which the monitor loop
    // treats as due, so a restart may come up to half a millisecond early instead of polling with
    // a zero timeout.
    return (us + 500) / 1000;
}

// The wait entries of the programs that have a process, in list order, and
// each entry's position in the list.
void CollectProcesses(const std::vector<ProgMonProgram>& programs, std::vector<pollfd>& waits,
                      std::vector<size_t>& owners) {
    waits.clear();
    owners.clear();
    // With three programs of which the second has no process, owners becomes 0 and 2, so the
    // second wait entry leads back to the third program.
    for (size_t i = 0; i < programs.size(); ++i) {
        if (!programs[i].HasProcess()) continue;
        waits.push_back({programs[i].ProcessFd(), POLLIN, 0});
        owners.push_back(i);
    }
}

}  // namespace

CPM::CPM(IModuleServices* services)
    : m_services(services),
      m_wake(plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::AutoReset)) {
    // The value is in seconds and is kept in milliseconds, so 30 becomes 30000, and 0 means
    // waiting without limit. The product is formed in 64 bits because a setting such as 5000000
    // gives 5000000000, which doesn't fit in 32.
    int32_t seconds = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "EXITTIMEOUT", 30);
    int32_t delay = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "RESTART_TIMEOUT", 1);
    if (seconds < 0 || delay < 0) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Negative time-out ignored;EXITTIMEOUT %d;RESTART_TIMEOUT %d", seconds, delay);
        // Each value falls back to its default on its own, so a valid one next to a negative one
        // is kept.
        seconds = seconds < 0 ? 30 : seconds;
        delay = delay < 0 ? 1 : delay;
    }
    // The longest finite wait stays below the infinite value.
    m_exit_timeout = seconds == 0
                         ? kInfinite
                         : static_cast<uint32_t>(std::min<uint64_t>(
                               uint64_t{1000} * static_cast<uint32_t>(seconds), kInfinite - 1));
    // Unlike the exit timeout this value is used as milliseconds, so the default of 1 restarts a
    // program almost at once.
    m_restart_delay = static_cast<uint32_t>(delay);
    std::error_code ec;
    m_wake = plat::Event::Create(plat::Event::Mode::AutoReset, false, ec);
    // Without the wake event neither Stop nor a resume could interrupt the poll, so this is fatal.
    if (!m_wake.valid()) ROUTER_CRITICAL_ERROR();
    m_connection_id = services->NextConnectionId();
}

CPM::~CPM() {
    // Covers a Stop that didn't join, which leaves the record behind; after a joining Stop the
    // pointer is null.
    if (m_thread != nullptr) ThreadFreeRecord(m_thread);
}

// ---- IProgramMonitor ----

int CPM::AddProgramKey(const char*, const char* key, const char* value, void* user) {
    // Runs inside the enumeration in Start, which already holds m_lock, so it must not take the
    // lock itself. Other keys of the section are passed over, and a missing value gives a program
    // with an empty name.
    auto* self = static_cast<CPM*>(user);
    const bool master = strcasecmp(key, "MASTER") == 0;
    if (master || strcasecmp(key, "SLAVE") == 0)
        self->m_programs.emplace_back(value != nullptr ? value : "", master);
    return 0;
}

ZvErrCode CPM::Start() {
    IRouter* router = m_services->GetRouter();
    const ZvErrCode registered = router != nullptr
                                     ? router->AcceptLocalConnection(this, kConnectionName)
                                     : zverr::COMMON_OBJECT_NOT_INITED;
    if (registered != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, registered, kCat,
                 "Couldn't register virtual connection;name '%s'", kConnectionName);
        return registered;
    }
    {
        // The connection is already registered, so a command may arrive while the list is being
        // filled.
        std::lock_guard<std::mutex> guard(m_lock);
        m_programs.clear();
        ZvIniCustEnumKeys(ZV_INI_PROCESS, kSection, &CPM::AddProgramKey, this);
        if (m_programs.size() > kMaxPrograms) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Too many programs;count %P;max_count %u",
                     static_cast<uint64_t>(m_programs.size()), static_cast<unsigned>(kMaxPrograms));
            m_programs.clear();
            return zverr::COMMON_SYSCALL_FAILED;
        }
    }
    const ZvErrCode found = TakeInheritedExitEvent(m_exit_event);
    // Having no inherited exit event is normal; the loop then polls without one.
    if (found != 0 && found != zverr::COMMON_NO_SUCH_ITEM) return found;
    // Created last, because the thread holds positions in m_programs across its unlocked waits.
    // The list must not grow, shrink or be reordered from here on.
    return ThreadCreate(&m_thread, &CPM::ThreadProc, this, nullptr, "ProgMonThread");
}

void CPM::Wake() {
    // A lost wake-up could leave the thread in an endless poll, so a failure here is fatal.
    if (!m_wake.Set()) ROUTER_CRITICAL_SYSCALL_ERROR(errno);
}

void CPM::Stop(int wait) {
    if (IRouter* router = m_services->GetRouter()) router->RemoveConnection(this);
    if (m_thread == nullptr) return;
    // The flag must be set before the wake-up. The other way round the loop could consume the
    // event, still see the flag clear and go back to sleep.
    m_stopping.store(true, std::memory_order_release);
    Wake();
    // Any other value returns while the thread may still be closing programs. m_thread stays set,
    // so a later call with 1 can still join it.
    if (wait == 1) {
        if (const ZvErrCode rc = ThreadJoin(m_thread, kInfinite))
            ROUTER_CRITICAL_SYSCALL_ERROR(rc == zverr::COMMON_TIMEOUT ? ETIMEDOUT : EINVAL);
        ThreadFreeRecord(m_thread);
        m_thread = nullptr;
    }
}

bool CPM::HasRunningPrograms() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_programs.begin(), m_programs.end(),
                       [](const ProgMonProgram& p) { return p.HasProcess(); });
}

// ---- the monitor thread ----

uint32_t CPM::ThreadProc(void* arg) {
    auto* self = static_cast<CPM*>(arg);
    ZvErrCode rc = self->StartAll();
    if (rc == 0) rc = self->MonitorLoop();
    // When the thread ends by itself, because of a failed start, an exit event or a program's
    // exit, it asks the services to stop with that result. When Stop caused the end, the request
    // has already been made.
    if (!self->m_stopping.load(std::memory_order_acquire)) self->m_services->Stop(rc);
    self->StopAll();
    return 0;
}

ZvErrCode CPM::StartAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (ProgMonProgram& program : m_programs) {
        // Returning 0 is enough here, since MonitorLoop tests the same flag first and leaves at
        // once.
        if (m_stopping.load(std::memory_order_acquire)) return 0;
        // A program suspended this way is never entered in the restart schedule, so only a resume
        // command starts it.
        if (ZvIniCustGetInt(ZV_INI_PROCESS, ProgramSection(program.Name()).c_str(), "SUSPEND", 0) !=
            0) {
            ZV_TRACE(ZvLogInfoEx, kCat, "Process suspended at startup; name '%s'",
                     program.Name().c_str());
            continue;
        }
        // The first failure ends the start of the rest; StopAll then closes the programs that
        // already run.
        if (const ZvErrCode rc = program.Start()) return rc;
    }
    return 0;
}

// Each pass does one thing: it starts one program that is due, or waits and handles the first
// ready entry. Further ready entries are not lost, because their descriptors stay readable and the
// next poll reports them again.
ZvErrCode CPM::MonitorLoop() {
    using Due = std::pair<Clock::time_point, size_t>;  // equal times: list order
    // Ordered with greater, so the top is the earliest restart. Entries hold the program's
    // position in m_programs and are not removed when a command changes the program; they are
    // checked when they fall due.
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> schedule;
    std::vector<pollfd> waits;
    std::vector<size_t> owners;
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping.load(std::memory_order_acquire)) {
        int timeout = -1;
        if (!schedule.empty()) {
            const int64_t left = MillisecondsLeft(schedule.top().first);
            if (left == 0) {
                ProgMonProgram& program = m_programs[schedule.top().second];
                schedule.pop();
                // Things may have changed since the entry was made: a resume command may have
                // started the program already, or a suspend or terminate command may have
                // cancelled the restart.
                if (!program.HasProcess() && program.KeepRunning()) {
                    if (const ZvErrCode rc = program.Start()) return rc;
                } else {
                    ZV_TRACE(ZvLogInfoEx, kCat, "Skip program restarting; name '%s';",
                             program.Name().c_str());
                }
                continue;
            }
            // poll takes an int, so a longer wait is cut and the remaining time is computed anew
            // on the next pass.
            timeout = static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF));
        }
        // Built anew on every pass, since commands and restarts change which programs have a
        // process. The order is programs, then the inherited exit event, then the wake event, and
        // the index tests below depend on it.
        CollectProcesses(m_programs, waits, owners);
        const size_t external = waits.size();
        if (m_exit_event) waits.push_back({m_exit_event.get(), POLLIN, 0});
        waits.push_back({m_wake.fd(), POLLIN, 0});

        // Commands may run during the wait. They can close, terminate or start a program, but a
        // process that is being polled is given up only by this thread, so its descriptor stays
        // open and owners still fits afterwards.
        lock.unlock();
        const int n = ::poll(waits.data(), waits.size(), timeout);
        // Saved before the lock is taken again, because later calls may change errno.
        const int err = errno;
        lock.lock();
        if (n < 0) {
            if (err == EINTR) continue;
            ROUTER_CRITICAL_SYSCALL_ERROR(err);
        }
        // The time ran out, so the next pass finds the restart due.
        if (n == 0) continue;
        size_t ready = 0;
        while (ready < waits.size() && waits[ready].revents == 0) ++ready;
        // The wake event is last, so it is consumed only when nothing before it is ready. The new
        // pass then sees the stop flag or adds the new process to the wait.
        if (ready == waits.size() - 1) {  // the wake event
            m_wake.TryConsume();
            continue;
        }
        if (m_exit_event && ready == external) {
            ZV_TRACE(ZvLogInfoEx, kCat, "Exiting by external exit event");
            return zverr::COMMON_EXIT_EVENT_RECEIVED;
        }
        if (ready >= owners.size()) ROUTER_CRITICAL_ERROR();
        ProgMonProgram& program = m_programs[owners[ready]];
        // This also reaps the child. It has to come before CloseHandles, which would reap it
        // without keeping the code.
        const uint32_t code = program.ExitCode();
        // Tested before the master rule, so this code from a slave also stops the whole router.
        if (code == zverr::COMMON_EXITCODE_FATAL) {
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Fatal error in process, router is going to terminate;name '%s';exitcode "
                     "0x%X",
                     program.Name().c_str(), code);
            program.CloseHandles();
            return zverr::COMMON_EXITCODE_FATAL;
        }
        // A master may exit without ending the router only if it asks for a restart with its exit
        // code and no suspend or terminate command came in between. A slave is restarted whatever
        // its code is, as long as it should keep running.
        if (program.IsMaster() &&
            (code != zverr::COMMON_EXITCODE_RESTART || !program.KeepRunning())) {
            ZV_TRACE(ZvLogInfoEx, kCat,
                     "Master process exited, router is going to exit; name '%s';exitcode 0x%X",
                     program.Name().c_str(), code);
            program.CloseHandles();
            return 0;
        }
        if (program.KeepRunning()) {
            ZV_TRACE(ZvLogInfoEx, kCat,
                     "%s Process exited and added to restart schedule;name '%s';exitcode 0x%X; "
                     "restart_timeout %d",
                     program.IsMaster() ? "Master" : "", program.Name().c_str(), code,
                     static_cast<int>(m_restart_delay));
            schedule.emplace(Clock::now() + std::chrono::milliseconds(m_restart_delay),
                             owners[ready]);
        } else {
            ZV_TRACE(ZvLogInfoEx, kCat, "Process exited; name '%s';exitcode 0x%X",
                     program.Name().c_str(), code);
        }
        // Clears the process mark, without which the due restart would be skipped and a resume
        // command refused.
        program.CloseHandles();
    }
    return 0;
}

// First asks all programs to close, then waits for them up to one common deadline, and finally
// kills those that remain. Close also clears their restart flags.
void CPM::StopAll() {
    const auto started = Clock::now();
    std::unique_lock<std::mutex> lock(m_lock);
    for (ProgMonProgram& program : m_programs)
        if (program.HasProcess()) program.Close();
    std::vector<pollfd> waits;
    std::vector<size_t> owners;
    for (;;) {
        CollectProcesses(m_programs, waits, owners);
        if (waits.empty()) break;
        // The time is measured from the start of the stop, so the programs share one limit: of
        // 30000 ms with 12000 spent, 18000 remain for all that still run.
        const auto spent = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        int timeout = -1;
        if (m_exit_timeout != kInfinite) {
            if (spent >= m_exit_timeout) break;
            timeout = static_cast<int>(m_exit_timeout - spent);
        }
        lock.unlock();
        const int n = ::poll(waits.data(), waits.size(), timeout);
        const int err = errno;
        lock.lock();
        // An interrupted wait handles no entry and goes round again with the remaining time.
        if (n < 0 && err != EINTR) ROUTER_CRITICAL_SYSCALL_ERROR(err);
        // Unlike the monitor loop this handles every ready entry of a wait, since the list of
        // entries is not rebuilt before the next pass.
        for (size_t k = 0; n > 0 && k < waits.size(); ++k) {
            if (waits[k].revents == 0) continue;
            ProgMonProgram& program = m_programs[owners[k]];
            ZV_TRACE(ZvLogInfoEx, kCat, "Process exited; name '%s';exitcode 0x%X",
                     program.Name().c_str(), program.ExitCode());
            program.CloseHandles();
        }
    }
    for (ProgMonProgram& program : m_programs) {
        if (!program.HasProcess()) continue;
        // The code has to be recorded before CloseHandles, which kills again if needed and waits
        // for the end.
        program.Terminate(zverr::COMMON_EXITCODE_TERMINATED);
        program.CloseHandles();
    }
    // The object passed has static lifetime, so the pointer stays valid after this thread has
    // ended.
    m_services->CallInDedicatedThread(&g_null_call);
}

// ---- the virtual connection ----

int32_t CPM::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CPM::Release() {
    // fetch_sub returns the count before the change, so 1 there means that this was the last
    // reference. The acquire-release order makes what other holders wrote visible before the
    // deletion.
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

uint64_t CPM::GetRouteKey() {
    IRouter* router = m_services->GetRouter();
    // 0 stands for having no router.
    return router != nullptr ? router->GetConnKey(this) : 0;
}

const char* CPM::GetHost(char* buffer, size_t size) {
    CopyText("127.0.0.1", buffer, size);
    return buffer;
}

void CPM::GetName(char* buffer, size_t size) {
    CopyText(kConnectionName, buffer, size);
}

ZvErrCode CPM::Connect(ICs* held) {
    // The caller's lock is released here although there is nothing to connect; every method that
    // takes held does the same, so the caller must not unlock it again.
    if (held != nullptr) held->Unlock();
    return zverr::COMMON_INTERNAL_ERROR;
}

void CPM::Disconnect(bool, bool, ICs* held) {
    if (held != nullptr) held->Unlock();
}

ZvErrCode CPM::SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                         uint32_t) {
    // Released before the delivery, because a command may start a process or sleep and should not
    // do so under the caller's lock.
    if (held != nullptr) held->Unlock();
    return Deliver(system_type, body, size);
}

ZvErrCode CPM::PostLLMsg(uint32_t system_type, const void* body, uint32_t size, uint32_t) {
    return Deliver(system_type, body, size);
}

ZvErrCode CPM::Send(IBytesWLen* frame, ICs* held) {
    if (held != nullptr) held->Unlock();
    return Post(frame);
}

ZvErrCode CPM::Post(IBytesWLen* frame) {
    if (frame == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint64_t length = frame->GetLength();
    const auto* bytes = static_cast<const unsigned char*>(frame->GetConstData());
    // The length is checked before the subtraction below, which is unsigned and would wrap to a
    // huge value for a shorter frame.
    if (bytes == nullptr || length < NS_ZvMQ::kLLMsgHeaderSize)
        return zverr::COMMON_WRONG_ARGUMENTS;
    const LLMsgHeader header = NS_ZvMQ::ReadLLMsgHeader(bytes);
    // A header that claims more than the buffer holds is not read past.
    if (header.size > length - NS_ZvMQ::kLLMsgHeaderSize) return zverr::COMMON_WRONG_ARGUMENTS;
    return Deliver(header.type, bytes + NS_ZvMQ::kLLMsgHeaderSize, header.size);
}

// All four ways of sending end here, and the command runs on the caller's thread before the call
// returns. Only type kSentMessage carries a command; kPostedMessage is refused, and other types
// are accepted without effect.
ZvErrCode CPM::Deliver(uint32_t system_type, const void* body, uint32_t size) {
    // At most 16 bytes of the body go into the log.
    const int shown = static_cast<int>(std::min<uint32_t>(size, 16));
    const void* shown_body = body != nullptr ? body : "";
    if (system_type == kPostedMessage) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Unexpected LLMsg received;type 0x%X;body %#.*Z", system_type,
                 body != nullptr ? shown : 0, shown_body);
        return zverr::COMMON_NOT_SUPPORTED;
    }
    if (system_type != kSentMessage) return 0;
    if (body == nullptr || size == 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect LLMsg received;type 0x%X;body %#.*Z", system_type,
                 0, shown_body);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    CZvMsgPtr command;
    uint64_t consumed = 0;
    if (const ZvErrCode rc = ZvMsgCreateMessageFromBlock(body, size, command.Put(), &consumed)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't create message from block;type 0x%X;body %#.*Z", system_type, shown,
                 body);
        return rc;
    }
    return ProcessCommand(command.Get());
}

// ---- commands ----

ProgMonProgram* CPM::FindProgram(const std::string& name) {
    // The caller must hold m_lock for as long as it uses the returned pointer, which points into
    // the list. Letter case is ignored, and of two programs with the same name only the first can
    // be reached.
    for (ProgMonProgram& program : m_programs)
        if (strcasecmp(program.Name().c_str(), name.c_str()) == 0) return &program;
    return nullptr;
}

std::string CPM::ListPrograms() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    for (const ProgMonProgram& program : m_programs) {
        if (!text.empty()) text += '\n';
        text += program.FormatStatus();
    }
    return text;
}

// Checks the category and the sender before acting. A message with the wrong category or a sender
// address without a dot is refused by return value alone, while a sender without permission also
// receives a reply.
ZvErrCode CPM::ProcessCommand(ZvMsg* command) {
    uint32_t type = 0;
    uint64_t body_size = 0;
    const void* body = nullptr;
    const char* category = nullptr;
    if (const ZvErrCode rc = ZvMsgGetType(command, &type)) return rc;
    if (const ZvErrCode rc = ZvMsgGetCategory(command, &category)) return rc;
    if (const ZvErrCode rc = ZvMsgGetBody(command, &body, &body_size)) return rc;
    const std::string from = TextField(command, "Zv_From");
    if (category == nullptr || std::strcmp(category, kCategory) != 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect message received;category '%s'",
                 category != nullptr ? category : "");
        return zverr::MQ_INCORRECT_LLMSG;
    }
    const size_t dot = from.find('.');
    if (dot == std::string::npos) return zverr::MQ_INCORRECT_LLMSG;

    // Only this node and the operator nodes command the programs.
    const std::string node = from.substr(0, dot);
    IRouter* router = m_services->GetRouter();
    bool allowed = false;
    if (router != nullptr) {
        char own[1025] = {};
        // The operator test comes first; otherwise the node must equal this router's own name
        // exactly, including letter case. Without a router nobody is allowed.
        allowed = router->IsOper(node.c_str()) ||
                  (router->GetNodeName(own, sizeof own) == 0 && node == own);
    }
    if (!allowed) {
        PostReply(command, zverr::MQ_ACCESS_DENY, "");
        return zverr::MQ_ACCESS_DENY;
    }
    // The body need not end in a zero, so its size bounds the search; no body gives an empty
    // argument.
    const std::string argument(
        static_cast<const char*>(body),
        body != nullptr ? strnlen(static_cast<const char*>(body), static_cast<size_t>(body_size))
                        : 0);
    ZV_TRACE(ZvLogInfoEx, kCat, "User command received;type '%s' (0x%X); body '%s'",
             CommandName(type), type, argument.c_str());

    // Handled apart from the other commands because the reply must be posted before the stop
    // begins. The pause leaves it 250 ms to get out, and a reply that fails does not prevent the
    // stop.
    if (type == 4) {  // exit
        if (const ZvErrCode rc = PostReply(command, 0, ""))
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Post reply to 'exit' command failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        m_services->Stop(0);
        return 0;
    }
    if (type > 5) return zverr::COMMON_WRONG_ARGUMENTS;
    std::string text;
    const ZvErrCode code = RunCommand(type, argument, text);
    // The result of the command travels in the reply even when it failed; a failure to post the
    // reply takes its place as the return value.
    if (const ZvErrCode rc = PostReply(command, code, text)) return rc;
    return code;
}

ZvErrCode CPM::RunCommand(uint32_t type, const std::string& argument, std::string& text) {
    // List takes m_lock itself, and a std::mutex must not be locked twice by one thread, so it has
    // to be handled before the lock below. Disconnect names a router rather than a program and
    // needs no lock.
    if (type == 0) {
        text = ListPrograms();
        return 0;
    }
    if (type == 5) return DisconnectRouter(argument, text);
    if (argument.empty()) {
        text = "Program name not set";
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    ProgMonProgram* program = FindProgram(argument);
    if (program == nullptr) {
        text = "No such program";
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (type == 1) {
        ZV_TRACE(ZvLogInfoEx, kCat, "Process is notified on a stop by user command;name '%s'",
                 program->Name().c_str());
        // This only asks for the end. The monitor loop sees the exit later and, with the restart
        // flag cleared, leaves a slave suspended; for a master it ends the router.
        program->Close();
        return 0;
    }
    if (type == 2) {
        program->Terminate(zverr::COMMON_EXITCODE_TERMINATED);
        return 0;
    }
    // Only resume is left here. A program that was told to close but still runs counts as not
    // suspended, so a resume has to wait for its exit.
    if (program->HasProcess()) {
        text = "Program not suspended";
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (const ZvErrCode rc = program->Start()) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(errno));
        text = std::string("Cannot start process (err=0x") + hex + ")";
        return rc;
    }
    // The thread may be in a poll whose entries were collected before this process existed.
    // Without the wake-up its exit could go unnoticed until something else ended that wait.
    Wake();
    ZV_TRACE(ZvLogInfoEx, kCat, "Process started by user command;name '%s'",
             program->Name().c_str());
    return 0;
}

ZvErrCode CPM::DisconnectRouter(const std::string& name, std::string& text) {
    if (name.empty()) {
        text = "Router name to disconnect not set";
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    IRouter* router = m_services->GetRouter();
    IMsgConnection* connection = nullptr;
    uint32_t kind = 0;
    // The route is looked up under the name with ".router" added, so "node2" is sought as
    // "node2.router".
    const ZvErrCode routed =
        router != nullptr ? router->GetRoute((name + ".router").c_str(), &connection, &kind, 0)
                          : zverr::COMMON_OBJECT_NOT_INITED;
    char reported[1025] = {};
    if (routed == 0 && connection != nullptr) connection->GetName(reported, sizeof reported);
    ZvErrCode code = 0;
    // The connection found must carry exactly the requested name, so that a route leading over
    // another router's connection does not disconnect that one.
    if (routed != 0 || connection == nullptr || name != reported) {
        if (routed != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, routed, kCat, "Couldn't find router '%s' to diconnect",
                     name.c_str());
        else
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't find router '%s' to diconnect", name.c_str());
        text = "Couldn't find router '" + name + "' to disconnect";
        code = zverr::COMMON_WRONG_ARGUMENTS;
    } else if (connection->IsOutgoing()) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't disconnect outgoing connection '%s'", name.c_str());
        text = "Couldn't disconnect outgoing connection " + name;
        code = zverr::COMMON_WRONG_ARGUMENTS;
    } else {
        connection->PostDisconnect(true, false);
    }
    // Released on every branch, also when the name differs or the connection is outgoing.
    if (connection != nullptr) connection->Release();
    return code;
}

ZvErrCode CPM::PostReply(ZvMsg* command, ZvErrCode code, const std::string& text) {
    IUser* user = m_services->GetUserService();
    if (user == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
    uint64_t send_id = 0;
    const void* data = nullptr;
    uint64_t size = 0;
    // The id is copied only if the field has exactly its 8 bytes; otherwise the reply carries 0.
    if (ZvMsgGetBinaryField(command, "Zv_SendId", &data, &size) == 0 && size == sizeof send_id)
        std::memcpy(&send_id, data, sizeof send_id);
    CZvMsgPtr reply;
    ZvErrCode rc = ZvMsgCreateMessage(reply.Put());
    // The addresses are swapped, so the reply goes to the command's sender and names the command's
    // receiver as its origin. After the first error the remaining steps are skipped and that error
    // is returned.
    if (rc == 0) rc = ZvMsgSetAddrTo(reply.Get(), TextField(command, "Zv_From").c_str());
    if (rc == 0) rc = ZvMsgSetAddrFrom(reply.Get(), TextField(command, "Zv_To").c_str());
    if (rc == 0) rc = ZvMsgSetCategory(reply.Get(), kCategory);
    if (rc == 0) rc = ZvMsgSetReplyId(reply.Get(), send_id);
    // Set for success too, as 0, so the sender can read the result without looking at the body. An
    // empty text leaves the body unset.
    if (rc == 0) rc = ZvMsgSetFieldUINT32(reply.Get(), "ZVPROGMON_ZVERR", code);
    if (rc == 0 && !text.empty()) rc = ZvMsgSetBodyStr(reply.Get(), text.c_str());
    if (rc == 0) rc = user->PostReply(reply.Get());
    return rc;
}

// ---- the module table's row ----

bool LoadProgramMonitor(module::CModule* host) {
    // Only a failed allocation returns false, and the slot is then left as it was; a failure
    // inside the constructor goes to the critical error path instead.
    auto* monitor = new (std::nothrow) CPM(host);
    if (monitor == nullptr) return false;
    host->Modules().program_monitor = monitor;
    return true;
}

void UnloadProgramMonitor(module::CModule* host) {
    IProgramMonitor*& slot = host->Modules().program_monitor;
    // Gives up the module's reference instead of deleting, since others may still hold the monitor
    // as a connection; the last Release deletes it. The slot is cleared, so a second unload does
    // nothing.
    if (slot != nullptr) static_cast<CPM*>(slot)->Release();
    slot = nullptr;
}

}  // namespace NS_RouterPM
