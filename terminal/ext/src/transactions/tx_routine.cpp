/*
 * Carries one transaction from typed values to a parsed reply. SendTransaction finds the row and
 * calls Run, which recodes the texts, takes the connection lock, composes the body, sends it,
 * waits and parses the answer. Failures inside Run are logged and leave as ZvTransactionError, so
 * callers have one exception type to handle. The caller's reply is assigned only after a full
 * parse.
 */
#include "ext/tx_routine.h"

#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "ext/errors.h"
#include "ext/library_calls.h"
#include "ext/log.h"
#include "ext/scoped_lock.h"
#include "zvsys/trace.h"

namespace ext {

namespace {

bool EndsInTime(const char* format) {
    const size_t n = std::strlen(format);
    return n > 0 && format[n - 1] == 't';
}

// The wait the road takes: none (a direct send), or the callback (possibly
// empty) of a send job.
const WaitCallback* WaitOf(TxWait rule, const WaitCallback& wait) {
    // kAlways returns a non-null pointer even to an empty callback, and that is what selects a
    // send job; kCaller with an empty callback gives nullptr, a direct send. The pointer refers to
    // the caller's object and must not be kept after the call.
    switch (rule) {
        case TxWait::kAlways:
            return &wait;
        case TxWait::kCaller:
            return wait ? &wait : nullptr;
        default:
            return nullptr;
    }
}

// Steps 2 to 12.
void Run(CZvMQConnection& connection, const TxRow& row, std::span<const TxValue> given,
         TxReply& out, const WaitCallback& wait) {
    // The texts in the exchange's code page first: a character it cannot
    // carry stops the transaction here, before anything is made or sent.
    std::vector<std::string> texts;
    std::vector<TxValue> fields;
    std::string refusal;
    if (!ToWireValues(given, &texts, &fields, &refusal)) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "%s() not sent: %s", row.name, refusal.c_str());
        throw ZvTransactionError(kTxFailed, refusal);
    }
    // Held through sending, waiting and parsing, so transactions on one connection run one at a
    // time. It is declared before the messages, so they are released while the lock is still held.
    scoped_lock lock(connection.GetConnectionLock());
    CZvMsgPtr request;
    CZvMsgPtr reply;
    uint32_t reply_type = 0;
    if (!connection.CreateMessage(request, row.type)) throw ZvTransactionError(kTxFailed, "");
    CZvComposeBuffer buffer;
    ZvTIME stamp{};
    // Read after the lock is taken, so time spent waiting for it does not make the stamp old.
    if (EndsInTime(row.format)) connection.Calls().ZvTimeGetCurrent(&stamp);
    if (const ZvErrCode rc = ComposeTxBody(row.format, fields, stamp, &buffer)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "composing error in %s()", row.name);
        throw ZvTransactionError(kTxFailed, "");
    }
    const void* body = nullptr;
    uint64_t size = 0;
    connection.SendAndWaitReply(request, reply, buffer.data, buffer.length, reply_type, body, size,
                                WaitOf(row.wait, wait));
    // If CheckReplyType returns without throwing, the body is still parsed by this row's reply
    // format.
    if (reply_type != row.reply_type) CZvMQConnection::CheckReplyType(reply_type, body, size);
    TxReply parsed;
    if (const ZvErrCode rc = ParseTxReply(row.reply_format, body, size, &parsed)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Parse error in %s()", row.name);
        throw ZvTransactionError(kTxFailed, "");
    }
    out = std::move(parsed);
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "%s() successfully processed", row.name);
}

}  // namespace

void SendTransaction(CZvMQConnection& connection, TxId id, std::initializer_list<TxValue> fields,
                     TxReply& reply, const WaitCallback& wait) {
    SendTransaction(connection, TxCatalogueRow(id), fields, reply, wait);
}

void SendTransaction(CZvMQConnection& connection, const TxRow& row,
                     std::initializer_list<TxValue> fields, TxReply& reply,
                     const WaitCallback& wait) {
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "Prepare for send %s()", row.name);
    try {
        Run(connection, row, std::span<const TxValue>(fields.begin(), fields.size()), reply, wait);
    } catch (const win32_exception& e) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "win32_exception in %s()", row.name);
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "%s() win32_exception: %s", row.name, e.what());
        throw ZvTransactionError(kTxFailed, "");
    } catch (const zv_error& e) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "zv_error in %s()", row.name);
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "%s() zv_error: %s", row.name, e.what());
        throw ZvTransactionError(kTxFailed, "");
    } catch (const ZvTransactionError&) {
        // Rethrown unchanged, so that a refusal text from ToWireValues reaches the caller; the
        // other handlers throw with an empty text.
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "ZvTransactionError in %s()", row.name);
        throw;
    } catch (...) {
        ZvLogFatalEx(kLogCategory, "unexpected exception in %s()", row.name);
        throw ZvTransactionError(kTxFailed, "");
    }
}

}  // namespace ext
