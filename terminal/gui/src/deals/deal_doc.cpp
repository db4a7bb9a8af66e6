/*
 * Creates the deals document and links the deals and positions views to the main frame's layout
 * file. Opening a document registers the view classes, and the document is handed over only once
 * that has succeeded. The column keepers work through the views' static functions, so layouts can
 * be read and written while no view is open; an open view is needed only for taking its current
 * widths.
 */
#include "deals/deal_doc.h"

#include <exception>

#include "base/protocol.h"
#include "gui/deal_views.h"
#include "gui/pos_view.h"
#include "mainframe/column_keepers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"

CDealDoc::CDealDoc(const CDocTemplateInfo& info) : CAppDocument(info.resource_id, info.document) {}

bool CDealDoc::OnNewDocument() {
    // If a registration throws, the static stays uninitialised and the next document tries again.
    try {
        // Once per process; a second document finds the classes there.
        static const bool registered = RegisterDealViews() && RegisterRepoDealViews() && RegisterPosView();
        (void)registered;
        return CAppDocument::OnNewDocument();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CDealDoc::OnNewDocument(). Exception", MB_OK);
        return false;
    }
}

// The pointer of a view that is not open is null, and dynamic_cast turns null into null, so such
// views are skipped.
void CDealDoc::ApplyPropertiesToViews() {
    for (Docking::CDockView* view : {g_pDealFormView.data(), g_pOwnDealFormView.data(),
                                     g_pRepoDealsView.data(), g_pOwnRepoDealsView.data()})
        if (auto* deals = dynamic_cast<CDealsViewBase*>(view)) deals->ApplyProperties();
}

bool OpenDealDocument(const CDocTemplateInfo& info, std::unique_ptr<CAppDocument>& member) {
    try {
        auto doc = std::make_unique<CDealDoc>(info);
        if (!doc->OnNewDocument()) return false;
        // Moved only after OnNewDocument succeeded; on failure the caller's member keeps what it
        // held.
        member = std::move(doc);
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox("CTradeApp::CreateDealDocument(). Exception");
        return false;
    }
}

void ConnectDealViewColumns(CMainFrame& frame) {
    // Takes the global pointer by reference and tests it at the time of storing, so a view opened
    // after this call is found and one already destroyed is skipped.
    const auto store = [](QPointer<Docking::CDockView>& view) {
        if (view) view->StoreColumnWidths();
    };
    // This keeper and the four below are static because the frame is given their addresses, which
    // must stay valid after this function returns.
    static CColumnKeeperFns deals;
    deals.store = [store] { store(g_pDealFormView); };
    deals.write = [](tinyxml2::XMLElement* grids) { CDealFormView::SaveColumns(grids); };
    deals.read = [](const tinyxml2::XMLElement* grids) { CDealFormView::RestoreColumns(grids); };
    frame.SetColumnKeeper(ColumnOwner::deals_view, &deals);
    static CColumnKeeperFns own;
    own.store = [store] { store(g_pOwnDealFormView); };
    own.write = [](tinyxml2::XMLElement* grids) { COwnDealFormView::SaveColumns(grids); };
    own.read = [](const tinyxml2::XMLElement* grids) { COwnDealFormView::LoadColumns(grids); };
    frame.SetColumnKeeper(ColumnOwner::own_deals_view, &own);
    static CColumnKeeperFns repo;
    repo.store = [store] { store(g_pRepoDealsView); };
    repo.write = [](tinyxml2::XMLElement* grids) { CRepoDealsView::SaveColumns(grids); };
    repo.read = [](const tinyxml2::XMLElement* grids) { CRepoDealsView::RestoreColumns(grids); };
    frame.SetColumnKeeper(ColumnOwner::multileg_deals_view, &repo);
    static CColumnKeeperFns own_repo;
    own_repo.store = [store] { store(g_pOwnRepoDealsView); };
    own_repo.write = [](tinyxml2::XMLElement* grids) { COwnRepoDealsView::SaveColumns(grids); };
    own_repo.read = [](const tinyxml2::XMLElement* grids) {
        COwnRepoDealsView::RestoreColumns(grids);
    };
    frame.SetColumnKeeper(ColumnOwner::own_multileg_deals_view, &own_repo);
    static CColumnKeeperFns positions;
    positions.store = [store] { store(g_pPosView); };
    positions.write = [](tinyxml2::XMLElement* grids) { CPosView::SaveColumns(grids); };
    positions.read = [](const tinyxml2::XMLElement* grids) { CPosView::LoadColumns(grids); };
    frame.SetColumnKeeper(ColumnOwner::positions_view, &positions);
    // The frame read its layout file before the keepers were there.
    if (const tinyxml2::XMLElement* grids = frame.GetSettingsNode("Grids")) {
        CDealFormView::RestoreColumns(grids);
        COwnDealFormView::LoadColumns(grids);
        CRepoDealsView::RestoreColumns(grids);
        COwnRepoDealsView::RestoreColumns(grids);
        CPosView::LoadColumns(grids);
    }
}
