// Statistics: every process has one registry, made when this library loads.
// Components register modules in it (an owner value and a name) and announce
// statistics under them: named views of data that the owner keeps updating,
// or functors that produce a text when asked. A statistics request (a
// message of category "Zv_MQ_STAT" whose body is a zero-terminated query) is
// answered with a text table.
//
// Queries (keywords in any case; a word that begins with a keyword's letters
// reads as that keyword, so such a name must be quoted; anything after a
// complete query is ignored):
//   GET MODULES [* | number | name]
//   GET STATS [(* | number | name) [* | statistic name]]
// A number is a module number as listings print it; 0 selects every module.
// Module listing:    "<ModuleName>; <pModule>; <ModuleIndex>" lines.
// Statistic listing: "<ModuleName>; <pModule>; <ModuleIndex>; <StatName>;
//                     <StatIdx>; <StatType>; <StatVal>" lines.
//
// Locks: one registry lock serialises registration, announcement,
// revocation, purge and queries. A lockable statistic has its own lock,
// which a query takes around reading its value; ZvMQStatLockStatisticData
// takes only that lock. The order is registry lock, then statistic lock: an
// owner that holds a statistic's lock calls no other ZvMQStat function until
// it has unlocked it.
//
// Data behind a statistic belongs to the caller and must stay valid until
// the statistic is revoked, purged or its module unregistered. A query reads
// each aligned number with one relaxed atomic load (a time value that is
// 8-aligned as a load of its first 8 bytes and one of its last 2), so an
// owner that keeps its figures in std::atomic of the same size updates them
// without its lock and without a data race.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/rc.h"

struct ZvMsg;
struct ZvMQStatModule;     // a registered module
struct ZvMQStatStatistic;  // an announced statistic
class IRouter;
class IModuleServices;

// Value types of statistics, with the size of their data and how a listing
// prints them.
namespace zvmqstat {
enum StatType : uint32_t {
    NONE = 0,       // no data: the name alone
    CHAR = 1,       // 1 byte, printed as one character
    BYTE = 2,       // the same
    UINT16 = 3,     // 2 bytes, unsigned decimal
    INT16 = 4,      // 2 bytes, signed decimal
    UINT32 = 5,     // 4 bytes
    INT32 = 6,      // 4 bytes
    UINT64 = 7,     // 8 bytes
    INT64 = 8,      // 8 bytes
    WORD = 9,       // 2 bytes, zero-extended decimal
    BYTES = 10,     // the caller's size: the bytes as text, those below 0x20 as "."
    TEXT = 11,      // the caller's size: a zero-terminated text kept in place
    TEXT_PTR = 12,  // 8 bytes: a pointer to a zero-terminated text
    TIME = 13,      // 10 bytes: a ZvTIME, "yyyy/mm/dd hh:mm:ss.mmm"
    FUNCTOR = 14,   // the functor's text ("NULL" when it gives none)
    ACTION = 15,    // as 14 when asked for by name, "***" in a listing
};
}

// A statistic whose text a functor makes when asked. The registry holds a
// reference from the announcement until the statistic is destroyed.
class IStatFunctor : public IRc {
  public:
    // The value's text, allocated by the functor and handed back to FreeText;
    // null for none. by_name: the statistic was asked for by its name (an
    // ACTION statistic is called only then).
    virtual char* Call(bool by_name) = 0;
    virtual void FreeText(char* text) = 0;
};

// The registry as the router reaches it (ZvMQStatGetService). The first
// eight operations are the exports of the same names.
class IStat {
  public:
    virtual ZvErrCode RegisterModule(const void* owner, const char* name,
                                     ZvMQStatModule** module) = 0;
    virtual ZvErrCode UnregisterModule(ZvMQStatModule* module) = 0;
    virtual ZvErrCode AnnounceStatisticForUserData(ZvMQStatModule* module, const char* name,
                                                   uint32_t type, const void* data, uint64_t size,
                                                   int32_t lockable,
                                                   ZvMQStatStatistic** statistic) = 0;
    virtual ZvErrCode AnnounceFunctor(ZvMQStatModule* module, const char* name,
                                      IStatFunctor* functor, int32_t lockable, int32_t hidden,
                                      ZvMQStatStatistic** statistic) = 0;
    virtual ZvErrCode LockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) = 0;
    virtual ZvErrCode UnlockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) = 0;
    virtual ZvErrCode RevokeStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) = 0;
    virtual ZvErrCode PurgeStatistics(ZvMQStatModule* module) = 0;
    // The router has started: hands it to the router statistics service.
    // 0; COMMON:EXITCODE_FATAL (logged) when no service is there.
    virtual ZvErrCode OnRouterStarted(IRouter* router) = 0;
    // Writes the "BinaryModule" statistics (files and versions of the
    // process's programs and libraries) to the process log.
    virtual void LogBinaryModules() = 0;
    virtual ~IStat() = default;
};

// Registers (owner, name). Several modules may share a name when their
// owners differ. COMMON:WRONG_ARGUMENTS for a null owner or out pointer or
// a null or empty name; MQSTAT:INVALID_NAME for a name with a double quote;
// MQSTAT:ALREADY_REGISTERED when (owner, name) is registered.
ZV_API ZvErrCode ZvMQStatRegisterModule(const void* owner, const char* name,
                                        ZvMQStatModule** module);
// Destroys the module and its statistics. MQSTAT:NOT_REGISTERED when unknown.
ZV_API ZvErrCode ZvMQStatUnregisterModule(ZvMQStatModule* module);
// Announces a statistic over the caller's data; lockable when 1. The handle
// out may be null. COMMON:WRONG_ARGUMENTS for a null module, name or data
// or an empty name; MQSTAT:INVALID_NAME for a double quote in the name;
// COMMON:BUFFER_TOO_LARGE for a size of 0xFFFFFFFF or more;
// MQSTAT:NOT_REGISTERED for an unknown module or a type above 15;
// MQSTAT:ALREADY_ANNOUNCED when the module has a statistic of that name.
// Names are kept to 255 characters.
ZV_API ZvErrCode ZvMQStatAnnounceStatisticForUserData(ZvMQStatModule* module, const char* name,
                                                      uint32_t type, const void* data,
                                                      uint64_t size, int32_t lockable,
                                                      ZvMQStatStatistic** statistic);
// Announces a functor statistic: ACTION when hidden is 1, else FUNCTOR.
// Codes as above; the functor is required.
ZV_API ZvErrCode ZvMQStatAnnounceFunctor(ZvMQStatModule* module, const char* name,
                                         IStatFunctor* functor, int32_t lockable, int32_t hidden,
                                         ZvMQStatStatistic** statistic);
// Enter and leave a statistic's own lock. COMMON:WRONG_ARGUMENTS for a null
// argument; MQSTAT:LAME_STATISTIC when it was not announced lockable.
ZV_API ZvErrCode ZvMQStatLockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic);
ZV_API ZvErrCode ZvMQStatUnlockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic);
// Destroys one statistic and empties its slot, which a later announcement
// reuses. MQSTAT:NOT_REGISTERED for an unknown module, MQSTAT:NOT_ANNOUNCED
// when the statistic is not (or no longer) in the module.
ZV_API ZvErrCode ZvMQStatRevokeStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic);
// Destroys every statistic of the module; MQSTAT:NOT_REGISTERED when unknown.
ZV_API ZvErrCode ZvMQStatPurgeStatistics(ZvMQStatModule* module);

// Announces a program's or library's file and version as the statistics
// "Name" and "Version" of a module "BinaryModule" owned by `instance`, the
// module's load address or any address inside it. Stores the owner and the
// module name in the outs, registers the module, then reads the module's
// file path into file_name and its version (ZV_VERSION_RESOURCE) into
// version, both cut to fit and terminated, and announces them. The buffers
// must live until the module is unregistered. COMMON:WRONG_ARGUMENTS for a
// null pointer or a zero size; a failed registration is returned;
// COMMON:SYSCALL_FAILED when the file cannot be found, COMMON:BUFFER_TOO_SMALL
// for a path beyond the system's limit (both with the module registered and
// without statistics); else the result of announcing "Version".
ZV_API ZvErrCode ZvMQStatSetBinaryModuleVersion(const void* instance, const void** owner,
                                                const char** module_name, ZvMQStatModule** module,
                                                char* version, uint32_t version_size,
                                                char* file_name, uint32_t file_name_size);

// Runs a statistics request's query and builds its reply: category
// "Zv_MQ_STAT", Zv_ReplyId the request's Zv_SendId, Zv_To its Zv_From,
// Zv_From its Zv_To, Zv_Type 0, body the text table with its terminating
// zero. The caller owns the reply. A failed request (no readable category:
// 0x10007; another category, an empty or unterminated body or a bad query:
// MQSTAT:INVALID_QUERY) gives its code and no reply. ACTION statistics run:
// the caller has checked that the sender is an administrator.
ZV_API ZvErrCode ZvMQStatInternalCreateReply(ZvMsg* request, ZvMsg** reply);

// Answers a statistics request that a program read itself from connection
// `handle`: 0 when the message is no statistics request (or an argument is
// null); MQ:ACCESS_DENY (no reply) for a sender whose node is neither an
// administrator's (ZvMQIsAdmin) nor the connection's own; else the reply
// (a bad query answered with its "Invalid query" text) goes back with
// ZvMQPostReplyMsg and the result is 1 when the query succeeded, 0 when not.
ZV_API ZvErrCode ZvMQStatProcessMsg(void* handle, ZvMsg* request);
// The same for a message block of `size` bytes: 0 unless its standard
// fields can be read and its category is "Zv_MQ_STAT"; else 1.
ZV_API ZvErrCode ZvMQStatProcessMsgFromBlock(void* handle, const void* block, uint32_t size);

// The router statistics service "@MQ_STAT@": made once per process by the
// router with its module services; hands out the registry. False when an
// argument is null, a service exists, or memory runs out.
ZV_API bool ZvMQStatGetService(IModuleServices* services, IStat** stat);
// Drops the service that ZvMQStatGetService made (the IStat it handed out).
ZV_API void ZvMQStatFreeService(IStat* stat);

// The version that ZvMQStatSetBinaryModuleVersion reads for a program or
// library: written once, at namespace scope, in one source file of it, as
//   ZV_VERSION_RESOURCE("1.2.3", "");
// The texts are string literals: the file version and a special-build text
// appended to it. They are kept in an ELF note "ZvVersion" (type 1 the file
// version, type 2 the special build) that is loaded with the module.
// clang-format off
#define ZV_VERSION_NOTE_(type, text)        \
    ".balign 4\n"                           \
    ".long 2f - 1f\n"                       \
    ".long 4f - 3f\n"                       \
    ".long " #type "\n"                     \
    "1: .asciz \"ZvVersion\"\n"             \
    "2: .balign 4\n"                        \
    "3: .asciz \"" text "\"\n"              \
    "4: .balign 4\n"
#define ZV_VERSION_RESOURCE(file_version, special_build)           \
    __asm__(".pushsection .note.zv.version, \"a\", %note\n"       \
            ZV_VERSION_NOTE_(1, file_version)                      \
            ZV_VERSION_NOTE_(2, special_build)                     \
            ".popsection\n")
// clang-format on
