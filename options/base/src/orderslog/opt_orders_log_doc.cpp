/*
 * Runs the shared futures orders log as the options one: the constructor rewrites the caller's
 * settings before the base class sees them, and the store factory passes the options kind on to
 * the shared factory.
 */
#include "vireza/opt_orders_log_doc.h"

#include <iterator>
#include <utility>

namespace {

CFutOrdersLogDoc::Settings OptionsSettings(CFutOrdersLogDoc::Settings settings,
                                           int32_t opt_sess_id) {
    // A variant the caller put in the settings is replaced here.
    settings.variant = &COptOrdersLogDoc::kOptVariant;
    // A negative session id becomes 0: -1 gives 0, while 5 stays 5.
    settings.sess_id = opt_sess_id < 0 ? 0 : opt_sess_id;
    return settings;
}

}  // namespace

const CFutOrdersLogDoc::Variant COptOrdersLogDoc::kOptVariant{"COptOrdersLogDoc",
                                                              kOptColumnsElement,
                                                              kOptPaneClasses,
                                                              std::size(kOptPaneClasses),
                                                              ext::terminal_kind::options,
                                                              8071,
                                                              8072};

COptOrdersLogDoc::COptOrdersLogDoc(Settings settings, int32_t opt_sess_id)
    : CFutOrdersLogDoc(OptionsSettings(std::move(settings), opt_sess_id)) {}

COptOrdersLogDoc::~COptOrdersLogDoc() {
    // The base part is still whole here, since a derived destructor's body finishes before the
    // base destructor starts.
    if (m_on_destroy) m_on_destroy();
}

std::unique_ptr<IOwnOrdersStores> MakeOptOwnOrderStores(
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> contracts) {
    return MakeOwnOrderStores(std::move(contracts), ext::terminal_kind::options);
}
