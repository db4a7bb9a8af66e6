/*
 * Creates the application's money and index documents and joins them to their panes through
 * process-wide context objects. A wrapper's constructor fills in the context; OnNewDocument opens
 * the inner document, publishes it in the context and registers the pane class; the destructor
 * withdraws it. The two Open functions hand the wrapper to the caller after these steps have
 * succeeded. ConnectWindowDocColumns separately ties the panes' column layouts to the main frame's
 * layout file.
 */
#include "money/window_docs.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "base/protocol.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "docking/dock_view.h"
#include "gui/qt_ui_poster.h"
#include "mainframe/column_keepers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"

CMoneyViewContext& MoneyViewContext() {
    // The registered pane class keeps the address of this object, which is why it is static and
    // not part of a document.
    static CMoneyViewContext context;
    return context;
}

CIndexVqnViewContext& IndexViewContext() {
    static CIndexVqnViewContext context;
    return context;
}

namespace {

CMoneyDocSettings MoneySettings(const CWindowDocInputs& in) {
    CMoneyDocSettings s;
    s.connection = in.base;
    s.poster = in.poster;
    if (in.settings != nullptr) {
        s.re_ask_period = in.settings->re_ask_period;
        s.pump = in.settings->pump;
    }
    if (in.fut_info) {
        // The lambda captures its own reference to the store, so the callback does not depend on
        // the lifetime of `in`. Without a store firm_status stays empty.
        ext::ref_ptr<CZvFutInfoDataStream> store = in.fut_info;
        s.firm_status = [store](const std::string& code) {
            return ext::ReadField(store->GetDiler(code)->data(),
                                  ext::schemes::fut_info::diler::status);
        };
    }
    return s;
}

CIndexVqnDocSettings IndexSettings(const CWindowDocInputs& in) {
    CIndexVqnDocSettings s;
    s.connection = in.base;
    s.poster = in.poster;
    if (in.settings != nullptr) {
        s.re_ask_period = in.settings->re_ask_period;
        s.pump = in.settings->pump;
    }
    return s;
}

}  // namespace

CMoneyAppDocument::CMoneyAppDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in)
    : CAppDocument(info.resource_id, info.document),
      m_doc(in.make_money_doc ? in.make_money_doc(MoneySettings(in), in.client_login)
                              : std::make_unique<CMoneyDoc>(MoneySettings(in))) {
    // A supplied maker may return null; the throw ends the construction before the shared context
    // is touched, and OpenMoneyDocument reports it.
    if (!m_doc) throw std::runtime_error("no money document");
    CMoneyViewContext& context = MoneyViewContext();
    context.form = in.money_form;
    context.poster = in.poster;
    context.settings = in.settings;
    context.client_user = in.client_login;
    context.user_code = in.user_code;
}

CMoneyAppDocument::~CMoneyAppDocument() {
    // OpenMoneyDocument publishes a new document before the move into `member` deletes the old
    // one, so the old one must not clear a pointer that already names its successor.
    if (MoneyViewContext().document == m_doc.get()) MoneyViewContext().document = nullptr;
}

bool CMoneyAppDocument::OnNewDocument() {
    if (!m_doc->OnNewDocument()) return false;
    // Published after the inner document has opened and before the class is registered, so a pane
    // made from that class finds its document.
    MoneyViewContext().document = m_doc.get();
    RegisterMoneyView(&MoneyViewContext());  // once per process
    return true;
}

void CMoneyAppDocument::DetachStreams() {
    CAppDocument::DetachStreams();
    m_doc->DetachFromStream();
}

CIndexAppDocument::CIndexAppDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in)
    : CAppDocument(info.resource_id, info.document),
      m_doc(std::make_unique<CIndexVqnDoc>(IndexSettings(in))) {
    CIndexVqnViewContext& context = IndexViewContext();
    context.poster = in.poster;
    context.settings = in.settings;
}

CIndexAppDocument::~CIndexAppDocument() {
    // The same test as for the money document: a successor that is already published stays in the
    // context.
    if (IndexViewContext().document == m_doc.get()) IndexViewContext().document = nullptr;
}

bool CIndexAppDocument::OnNewDocument() {
    if (!m_doc->OnNewDocument()) return false;
    // Open, publish, register: the same order as for the money document, for the same reason.
    IndexViewContext().document = m_doc.get();
    RegisterIndexVqnView(&IndexViewContext());
    return true;
}

void CIndexAppDocument::DetachStreams() {
    CAppDocument::DetachStreams();
    m_doc->RequestStreamClose();
}

bool OpenMoneyDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in,
                       std::unique_ptr<CAppDocument>& member) {
    try {
        // The local pointer owns the document until it is open. On a false result or an exception
        // it is deleted and `member` keeps what it held.
        auto doc = std::make_unique<CMoneyAppDocument>(info, in);
        if (!doc->OnNewDocument()) return false;
        member = std::move(doc);
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox("CTradeApp::CreateMoneyDocument(). Exception");
        return false;
    }
}

bool OpenIndexDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in,
                       std::unique_ptr<CAppDocument>& member) {
    try {
        auto doc = std::make_unique<CIndexAppDocument>(info, in);
        if (!doc->OnNewDocument()) return false;
        // The previous document, if there was one, is deleted here, when the new one is already
        // open.
        member = std::move(doc);
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox("CTradeApp::CreateIndexVqnDocument(). Exception");
        return false;
    }
}

void ConnectWindowDocColumns(CMainFrame& frame) {
    // Static because the frame is given its address; a second call fills the same object again.
    static CColumnKeeperFns money_columns;
    money_columns.store = [] {
        // Current widths live in the open pane's list. Without a pane the layout keeps the widths
        // stored last.
        if (g_pMoneyView) g_pMoneyView->StoreColumnWidths();
    };
    // Static functions on the shared layout, so writing and reading work with no pane open.
    money_columns.write = [](tinyxml2::XMLElement* grids) { CMoney::SaveColumns(grids); };
    money_columns.read = [](const tinyxml2::XMLElement* grids) { CMoney::LoadColumns(grids); };
    frame.SetColumnKeeper(ColumnOwner::account_view, &money_columns);
    static CColumnKeeperFns index_columns;
    index_columns.store = [] {
        if (g_pIndexVqnView) g_pIndexVqnView->StoreColumnWidths();
    };
    index_columns.write = [](tinyxml2::XMLElement* grids) { CIndexVqnView::SaveColumns(grids); };
    index_columns.read = [](const tinyxml2::XMLElement* grids) {
        CIndexVqnView::RestoreColumns(grids);
    };
    frame.SetColumnKeeper(ColumnOwner::indices_view, &index_columns);
    // The frame read its layout file before the keepers were there.
    const tinyxml2::XMLElement* grids = frame.GetSettingsNode("Grids");
    // Without a "Grids" node the layouts stay as they are.
    if (grids != nullptr) {
        CMoney::LoadColumns(grids);
        CIndexVqnView::RestoreColumns(grids);
    }
}
