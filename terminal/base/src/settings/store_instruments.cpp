// The settings' walk over the stores: the contracts of the futures
// reference data under its lock, each contract's instruments under the
// session-contents store's lock (the innermost lock, taken inside).
#include "base/settings_io.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"

void CStoreInstruments::ForEachContract(const std::function<bool(const std::string& code)>& visit) {
    if (m_info == nullptr) return;
    ext::scoped_lock lock(m_info->GetLock());
    for (const auto& contract : m_info->Contracts()) {
        const std::string code = ext::ReadField(contract->data(), futinfo::t::fut_vcb::code_vcb);
        if (!visit(code)) return;
    }
}

void CStoreInstruments::ForEachInstrumentOf(
    const std::string& code, const std::function<bool(FutSessContentsRecord&)>& visit) {
    if (m_contents == nullptr) return;
    ext::scoped_lock lock(m_contents->GetLock());
    for (const auto& instrument : m_contents->GetInstruments()) {
        if (instrument->code_vcb == code && !visit(*instrument)) return;
    }
}
