// A stand-in for the router's reply service: every operation answers
// COMMON:NOT_IMPLEMENTED. Test doubles derive from it and override only what
// their module calls.
#pragma once

#include "module/router_interfaces.h"
#include "zvsys/errors.h"

// The parameters are unnamed and the struct has no fields, so a call leaves no trace, and output
// arguments keep the values the caller gave them. A caller must look at the returned code before
// using them. An operation that a double does not override fails visibly instead of seeming to
// work.
struct ReplyServiceStub : IReplyService {
    ZvErrCode SendWithNewId(const char*, const void*, uint32_t, uint64_t, uint32_t, IReplyCallback*,
                            uint64_t*, uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode PostReplyFor(const void*, uint32_t, const LLMsgHeader*) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode PostReply(const void*, uint32_t, uint64_t, uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    // The id behind the pointer is not written, so a double whose module needs a send id has to
    // override this.
    ZvErrCode GetSendId(const LLMsgHeader*, uint64_t*) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode GetSenderAddress(const LLMsgHeader*, char*, size_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode NewSendId(uint64_t*) override { return zverr::COMMON_NOT_IMPLEMENTED; }
    ZvErrCode Send(const char*, const void*, uint32_t, uint64_t, uint32_t, IReplyCallback*,
                   uint64_t, uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode ReSendFor(const char*, const void*, uint32_t, const LLMsgHeader*, uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode ReSend(const char*, const void*, uint32_t, uint32_t, uint64_t, uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    // Neither the header copy nor the body pointer is filled in; they mean nothing after this
    // answer.
    ZvErrCode ReceiveSend(const char*, const LLMsgHeader*, const void*, IMsgConnection*,
                          LLMsgHeader*, const void**) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode BuildReply(IBytesWLen*, uint64_t, const char*, const void*, uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    // No buffer is created and the caller's pointer is left as it was, so there is nothing to
    // release.
    ZvErrCode BuildReplyNew(IBytesWLenPriority**, uint64_t, const char*, const void*,
                            uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
    ZvErrCode SendFromLocal(const char*, const void*, uint32_t, uint64_t, uint32_t, uint64_t,
                            uint32_t) override {
        return zverr::COMMON_NOT_IMPLEMENTED;
    }
};
