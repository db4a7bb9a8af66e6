// The schema repository request: resolve the service, send the request,
// read the answer into a checked scheme.
#include "scheme/scheme_repository.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string_view>

#include "zvsys/scheme_block.h"

namespace NS_ZvSysScheme {

namespace {

// The calls used while no other table is installed.
constexpr RepositoryClient kClientExports{&ZvMQServiceResolve, &ZvMQSendMsg, &ZvMQAsyncSendMsg};
// Null stands for kClientExports. constinit sets it at compile time, so a request made during
// static initialisation already finds a valid value.
constinit std::atomic<const RepositoryClient*> g_client{nullptr};

// Loads the table anew on each call, so a table swapped between the resolve and the send of one
// request takes effect halfway through it. The acquire load pairs with the exchange in
// SetRepositoryClient: whoever sees the pointer also sees the table's contents.
const RepositoryClient& Client() {
    const RepositoryClient* client = g_client.load(std::memory_order_acquire);
    return client ? *client : kClientExports;
}

constexpr size_t kAddressSize = 1024;

// A field's bytes equal the text, with or without its terminator.
bool FieldIs(ZvMsg* msg, const char* name, std::string_view text) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != zverr::COMMON_OK || data == nullptr)
        return false;
    std::string_view bytes(static_cast<const char*>(data), size);
    // At most one terminator is dropped: "Zv_System" matches as 9 bytes or as 10 with a closing
    // zero, but not with two zeros.
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes == text;
}

// Resolves first, so a failed lookup creates no message. A failure while setting a field leaves
// the half-filled message in the caller's holder, which must not send it.
ZvErrCode MakeRequest(ZvMQConnHandle connection, const char* service, const char* name,
                      CZvMsgPtr* request) {
    char address[kAddressSize] = {};
    uint64_t size = sizeof address;
    if (ZvErrCode rc = Client().resolve(connection, service, address, &size, nullptr, 0)) return rc;
    // Keeps the address a terminated string even when the resolver fills the whole buffer.
    address[sizeof address - 1] = '\0';
    if (ZvErrCode rc = ZvMsgCreateMessage(request->Put())) return rc;
    ZvMsg* msg = request->Get();
    if (ZvErrCode rc = ZvMsgSetFieldStr(msg, "Zv_To", address)) return rc;
    if (ZvErrCode rc = ZvMsgSetFieldUINT32(msg, "Zv_Type", 0)) return rc;
    if (ZvErrCode rc = ZvMsgSetFieldStr(msg, "Zv_Category", kRepositoryCategory)) return rc;
    return ZvMsgSetFieldStr(msg, "schema_name", name);
}

// What an asynchronous request keeps until its answer.
struct AsyncContext {
    ZvSchemeUrlCallback callback;
    void* user;
};

// Completes RequestSchemeAsync and frees its context after the callback has run, so it must run
// only once per context. The result travels through the callback alone; the messaging layer gets
// COMMON_OK whatever the answer held. The scheme is not released here, so the callback takes it
// over, and it can be non-null beside an error when only the check failed.
ZvErrCode OnAnswer(ZvMsg* answer, void* user) {
    auto* context = static_cast<AsyncContext*>(user);
    ZvDBScheme* scheme = nullptr;
    ZvErrCode rc;
    try {
        rc = ReadRepositoryAnswer(answer, &scheme);
    } catch (const std::bad_alloc&) {
        rc = zverr::COMMON_NO_MEMORY;
    }
    context->callback(rc, scheme, context->user);
    delete context;
    return zverr::COMMON_OK;
}

}  // namespace

// Returns the earlier table so that a caller can put it back afterwards.
const RepositoryClient* SetRepositoryClient(const RepositoryClient* client) {
    return g_client.exchange(client, std::memory_order_acq_rel);
}

ZvErrCode ReadRepositoryAnswer(ZvMsg* answer, ZvDBScheme** out) {
    *out = nullptr;
    uint32_t type = 0;
    if (ZvErrCode rc = ZvMsgCopyFieldUINT32(answer, "Zv_Type", &type)) return rc;
    // Both conditions are needed: a type 0 answer of another category falls through to the type
    // check below and ends as COMMON_INTERNAL_ERROR.
    if (type == 0 && FieldIs(answer, "Zv_Category", "Zv_System")) {
        // The messaging layer's failure report: a 4-byte code as body.
        uint32_t code = zverr::MQ_TIMEOUT;
        // A body that is not exactly 4 bytes long is not read, and the code keeps its starting
        // value MQ_TIMEOUT.
        uint64_t size = 0;
        if (ZvMsgGetBodySize(answer, &size) == zverr::COMMON_OK && size == sizeof code)
            ZvMsgCopyBody(answer, &code, &size);
        // A report that names no failure must not read as a scheme found.
        return code != zverr::COMMON_OK ? code : zverr::COMMON_INTERNAL_ERROR;
    }
    if (type != kRepositoryAnswerType) return zverr::COMMON_INTERNAL_ERROR;
    uint32_t error = 0;
    if (ZvErrCode rc = ZvMsgCopyFieldUINT32(answer, "error_code", &error)) return rc;
    // Only error_code 1 has a code of its own. The other non-zero numbers merge into
    // COMMON_INTERNAL_ERROR.
    if (error == 1) return zverr::DB_EMPTY_SCHEME;
    if (error != 0) return zverr::COMMON_INTERNAL_ERROR;
    const void* block = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = ZvMsgGetBinaryField(answer, "schema_data", &block, &size)) return rc;
    // Keeps the block size within 32 bits before it is passed on.
    if (size >= 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromBlock(block, size, out)) return rc;
    // *out is already set here, so a caller has a scheme to release even when this returns an
    // error.
    return (*out)->Check();
}

// *out is first written by ReadRepositoryAnswer. When the request cannot be built or sent it stays
// as it was, so the caller should set it to null beforehand.
ZvErrCode RequestScheme(ZvMQConnHandle connection, const char* service, const char* name,
                        uint32_t timeout_ms, ZvDBScheme** out) {
    CZvMsgPtr request;
    if (ZvErrCode rc = MakeRequest(connection, service, name, &request)) return rc;
    CZvMsgPtr answer;
    if (ZvErrCode rc = Client().send(connection, request, answer.Put(), timeout_ms)) return rc;
    if (answer.Get() == nullptr) return zverr::COMMON_INTERNAL_ERROR;
    return ReadRepositoryAnswer(answer, out);
}

// A failure to build the request goes to the callback, before this returns, and the return value
// is COMMON_OK. A failure to allocate the context or to queue the request is only returned,
// without a callback from here.
ZvErrCode RequestSchemeAsync(ZvMQConnHandle connection, const char* service, const char* name,
                             uint32_t timeout_ms, ZvSchemeUrlCallback callback, void* user) {
    CZvMsgPtr request;
    if (ZvErrCode rc = MakeRequest(connection, service, name, &request)) {
        callback(rc, nullptr, user);
        return zverr::COMMON_OK;
    }
    auto* context = new (std::nothrow) AsyncContext{callback, user};
    if (context == nullptr) return zverr::COMMON_NO_MEMORY;
    const ZvErrCode rc = Client().async_send(connection, request, timeout_ms, &OnAnswer, context);
    // Once the send is accepted the context belongs to OnAnswer, which may already have deleted
    // it, so it must not be touched here. Deleting it after a refusal relies on a refused send not
    // calling OnAnswer.
    if (rc != zverr::COMMON_OK) delete context;
    return rc;
}

}  // namespace NS_ZvSysScheme
