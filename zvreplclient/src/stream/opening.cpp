// The opening of a stream: resolution of the service, the open request and
// the scheme setting. Not in place yet: the steps answer NOT_IMPLEMENTED.
#include "stream/stream.h"

namespace nm_ZvReplClient {

ZvErrCode CStream::StartOpening() {
    return zverr::COMMON_NOT_IMPLEMENTED;
}

ZvErrCode CStream::SetSchemeByCaller(NS_ZvSysScheme::ZvDBScheme* scheme) {
    CStreamLock lock(*this);
    if (scheme == ZvREPL_SCHEME_RESUME)
        m_resume_mode = true;
    else
        m_desired_scheme = CSchemePtr::Share(scheme);
    return zverr::COMMON_NOT_IMPLEMENTED;
}

}  // namespace nm_ZvReplClient
