// The request to the schema repository over the message-queue client, and
// the reading of its answer.
//
// The calls into the client go through a table that points at the client's
// exports; a test may put its own table in place to play the client.
#pragma once

#include <cstdint>

#include "scheme/scheme_objects.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_url.h"

namespace NS_ZvSysScheme {

inline constexpr char kRepositoryCategory[] = "_SchemaRepository_";
inline constexpr uint32_t kRepositoryAnswerType = 10;

struct RepositoryClient {
    decltype(&ZvMQServiceResolve) resolve;
    decltype(&ZvMQSendMsg) send;
    decltype(&ZvMQAsyncSendMsg) async_send;
};
// Installs `client` (null: the client's exports) and returns the one it
// replaces. The table must outlive its use.
const RepositoryClient* SetRepositoryClient(const RepositoryClient* client);

// Reads an answer: the failure report of the messaging layer gives its code,
// an answer that is not found or not a scheme the codes of
// zvsys/scheme_url.h, a good one the scheme's check. *out receives every
// scheme that was read, also one that fails its check.
ZvErrCode ReadRepositoryAnswer(ZvMsg* answer, ZvDBScheme** out);

// Resolves the service, asks for the scheme and waits for the answer.
ZvErrCode RequestScheme(ZvMQConnHandle connection, const char* service, const char* name,
                        uint32_t timeout_ms, ZvDBScheme** out);
// The same, answered through the callback (see ZvSchemeCreateSchemeFromUrlAsync).
ZvErrCode RequestSchemeAsync(ZvMQConnHandle connection, const char* service, const char* name,
                             uint32_t timeout_ms, ZvSchemeUrlCallback callback, void* user);

}  // namespace NS_ZvSysScheme
