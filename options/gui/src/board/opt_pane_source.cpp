/*
 * Gives the option board's look-ups one store object and makes it again when the document holds
 * other streams. Look-ups go through Stores(), which compares the document's stream pointers with
 * those of the last build. Detach drops the document and the built object, so the next look-up
 * builds one on the options and futures stores alone.
 */
#include "opt_pane_source.h"

#include "base/stores/fut_sess_contents_store.h"
#include "ext/streams/common_streams.h"
#include "vireza/opt_common_doc.h"

COptPaneSource::COptPaneSource(COptCommonDoc* document,
                               ext::ref_ptr<CZvOptSessContentsDataStream> options,
                               ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures)
    : m_document(document), m_options(std::move(options)), m_futures(std::move(futures)) {}

COptPaneSource::~COptPaneSource() = default;

void COptPaneSource::Detach() {
    m_document = nullptr;
    // m_seen keeps the old pointers; the empty m_stores is what makes the next Stores() call build
    // again.
    m_stores.reset();
}

vireza::board::CBoardStores& COptPaneSource::Stores() {
    const void* now[3] = {nullptr, nullptr, nullptr};
    if (m_document) {
        now[0] = m_document->OptCommon();
        now[1] = m_document->FutCommon();
        now[2] = m_document->Volat();
    }
    if (!m_stores || now[0] != m_seen[0] || now[1] != m_seen[1] || now[2] != m_seen[2]) {
        ext::ref_ptr<CZvOptCommonDataStream> opt_common;
        ext::ref_ptr<CZvFutCommonDataStream> fut_common;
        ext::ref_ptr<CZvVolatDataStream> volat;
        if (m_document) {
            opt_common = m_document->OptCommonRef();
            fut_common = m_document->FutCommonRef();
            volat = m_document->VolatRef();
        }
        m_stores = std::make_unique<vireza::board::CBoardStores>(m_options, opt_common, fut_common,
                                                                 volat, m_futures);
        for (int i = 0; i < 3; ++i) m_seen[i] = now[i];
    }
    return *m_stores;
}
