// The main frame's saved configuration: the ini keys, the bar state, the
// property sets, panes, desks and column sets of the layout document and
// its file, and the window records of the workplace file.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/workplace_app.h"
#include "base/workplace_doc.h"
#include "docking/core/tab_pane.h"
#include "gui/ansi_text.h"
#include "gui/workplace_frame.h"
#include "frame_placement.h"
#include "main_frame.h"
#include "tradeapp/stand_in_windows.h"

namespace {

// Starts the key of each child window's record and is also what SaveAllChildrenProp clears by, so
// any other record under this prefix would be removed at the next save.
constexpr const char* kChildPrefix = "CMainFrame::";
constexpr const char* kMainWindowPosition = "MainWindowPosition";
// Looked for anywhere in a pane's key to pick out the instruments windows.
constexpr const char* kInstrumentKey = "MyFormViewKey";

// Null when there is no workplace application, so callers must check the result.
CWorkplaceDoc* WorkplaceDoc() {
    CWorkplaceApp* app = CWorkplaceApp::Current();
    return app ? app->GetWorkplaceDoc() : nullptr;
}

// The instrument code of an instruments-window key: the text between its
// first and second "#".
std::string InstrumentCodeOf(const std::string& key) {
    // For "MyFormViewKey#ABC#2" the marks are at 13 and 17, so 17 - 13 - 1 = 3 characters are
    // taken: "ABC". Without a second mark the rest of the key is taken; without any the code is
    // empty.
    const size_t first = key.find('#');
    if (first == std::string::npos) return {};
    const size_t second = key.find('#', first + 1);
    return key.substr(first + 1,
                      second == std::string::npos ? std::string::npos : second - first - 1);
}

// The title must match exactly, and the first match wins.
QWidget* TopLevelTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w && w->windowTitle() == title) return w;
    return nullptr;
}

}  // namespace

// The write flag governs only the layout file and SaveVariables. The ini keys and, unless the
// frame is minimised, the workplace file are written either way.
void CMainFrame::SaveConfig(bool write) {
    // 1. One save at a time; the wait cursor and the mark go on every path.
    if (m_saving) return;
    m_saving = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Done {
        CMainFrame& frame;
        ~Done() {
            QGuiApplication::restoreOverrideCursor();
            frame.m_saving = false;
        }
    } done{*this};
    try {
        // 2. The ini keys, the bars and the property sets.
        m_terminal_settings->WriteToIniFile();
        SaveBarState();
        if (QorControls::CQorPropertiesContainerBase* sets = QorControls::PropertiesContainer())
            sets->SaveXml();

        // 3. Instruments windows whose instrument left the session's list.
        if (m_ctx.instrument_id) {
            // The keys are copied into a list first, because the loop removes tabs from the panes
            // they come from.
            std::vector<std::string> keys;
            CollectAllKeys(keys);
            for (const std::string& key : keys) {
                if (key.find(kInstrumentKey) == std::string::npos) continue;
                // An id of 0 means that the session does not know the instrument; any other id
                // keeps the window.
                if (m_ctx.instrument_id(InstrumentCodeOf(key)) != 0) continue;
                Docking::CTabPane* pane = FindPane(key);
                if (!pane) continue;
                const int i = pane->FindTab(key);
                // The view has to be taken before RemoveTab, after which the tab's index no longer
                // leads to it.
                QWidget* view = i >= 0 ? dynamic_cast<QWidget*>(pane->Tabs()[i].view) : nullptr;
                pane->RemoveTab(key);
                if (view) {
                    view->hide();
                    view->deleteLater();
                }
            }
        }
        // 4-6.
        SetLayoutSaved(true);
        SaveFrameState();
        SavePanes();
        SaveVirtDesks();
        // 7. The owners' filters and selections.
        if (m_ctx.save_filters) m_ctx.save_filters();
        if (m_ctx.save_combo_selections) m_ctx.save_combo_selections();
        // 8. The layout file (at exit the frame's end writes it).
        if (write) {
            // With write false, the changes made so far stay in the layout document in memory.
            SaveVariables();
            if (Docking::CLayoutDocument* doc = Document()) doc->Save();
        }
        // 9. The workplace file, unless the frame is minimised.
        const WindowPlacement placement = GetWindowPlacement();
        // Only the write of the workplace file is skipped; SaveFrameState has already put its
        // records into the document in memory.
        if (placement.showCmd == SW_SHOWMINIMIZED) {
            ProtocolMessageBox(
                "CMainFrame::SaveConfig(). Главное окно минимизировано. не сохраняем положения "
                "окон.");
        } else {
            CWorkplaceApp* app = CWorkplaceApp::Current();
            // A missing application is reported in the same way as a failed save.
            if (!app || !app->SaveWorkplace())
                ProtocolMessageBox("CMainFrame::SaveConfig(). Не сохранить положение окон.");
        }
    } catch (...) {
        // 10.
        ProtocolMessageBox("CMainFrame::SaveConfig(). Exception.");
    }
}

// Takes the frame's present placement but carries over the two positions from the stored record,
// if there is one. SaveFrameState stores the result under the same key, so they pass unchanged
// from save to save.
WindowPlacement CMainFrame::GetWindowPlacement() const {
    WindowPlacement p = PlacementOf(*this);
    // The minimised and maximised positions stay as they were read.
    if (const CWorkplaceDoc* doc = WorkplaceDoc())
        if (const auto* last = doc->LookupAs<CFrameProp>(kMainWindowPosition)) {
            p.ptMinPosition = last->ptMinPosition;
            p.ptMaxPosition = last->ptMaxPosition;
        }
    return p;
}

void CMainFrame::SaveFrameState() {
    try {
        SaveBarState();
        // The last-deal strip's rectangle (also the last one of a strip
        // closed since); without one the stored rectangle stays.
        if (m_last_deal || m_last_deal_rect_kept) {
            SaveLastDealPlacement();
        } else {
            // Left, top, right and bottom, used if the read below does not replace them. Whatever
            // is then in the array is written back.
            int32_t rect[4] = {342, 23, 640, 79};
            m_terminal_settings->ReadSizePosLastDeal(rect);
            m_terminal_settings->WriteSizePosLastDeal(rect);
        }

        CWorkplaceDoc* doc = WorkplaceDoc();
        // A negative index means no current instrument, while 0 is a valid one. With none, or
        // without the instrument_code callback, the "CurrentShare" record already stored is left
        // alone.
        const int32_t current = m_ctx.current_instrument ? m_ctx.current_instrument() : -1;
        if (doc && current >= 0 && m_ctx.instrument_code)
            doc->SetEntry("CurrentShare",
                          std::make_unique<CCurrentShare>(m_ctx.instrument_code(current)));
        if (doc)
            doc->SetEntry(kMainWindowPosition, std::make_unique<CFrameProp>(GetWindowPlacement()));

        // The order-entry dialogs open now, by their captions.
        const struct {
            int32_t direction;
            uint32_t caption;
            const char* key;
        } entries[] = {{1, 1440, "BuySellPlacement"}, {2, 1441, "ClaimSellPlacement"}};
        // A dialog is recognised only by its window title, which must equal the caption resource.
        // When none is found, its earlier placement and record stay.
        for (const auto& e : entries) {
            QWidget* w = TopLevelTitled(FromAnsi(LoadResString(e.caption)));
            if (!w) continue;
            const WindowPlacement placement = PlacementOf(*w);
            // Kept by direction in CInputClaimDlg as well, even when there is no workplace
            // document.
            CInputClaimDlg::Placement(e.direction) = placement;
            if (doc) doc->SetEntry(e.key, std::make_unique<CFrameProp>(placement));
        }
        SaveAllChildrenProp();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::SaveFrameState(). CException");
    }
}

void CMainFrame::SaveAllChildrenProp() {
    try {
        CWorkplaceDoc* doc = WorkplaceDoc();
        if (doc) {
            // All old records go first, so a window closed since the last save leaves none behind.
            doc->RemoveEntriesByPrefix(kChildPrefix);
            if (QMdiArea* area = MdiArea())
                for (QMdiSubWindow* child : area->subWindowList()) {
                    try {
                        // The key is the prefix plus the frame's own key for a CWorkplaceFrame, or
                        // plus the class name for any other child.
                        std::string key = kChildPrefix;
                        if (auto* frame = qobject_cast<CWorkplaceFrame*>(child))
                            key += frame->GetFrameKey();
                        else
                            key += child->metaObject()->className();
                        doc->SetEntry(key, std::make_unique<CWindowOpen>(1));
                    } catch (...) {
                        // One child's failure leaves the others' records.
                    }
                }
        }
        // This and the steps after it run without a workplace document too.
        StoreAllColumnWidths();
        RemoveOpenPanes();
        SaveWindowsState();
        SaveGridsNode();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::SaveAllChildrenProp(). CException");
    }
}

// --- Column sets and windows' state -------------------------------------------

void CMainFrame::SetColumnKeeper(ColumnOwner role, IColumnKeeper* keeper) {
    const auto i = static_cast<size_t>(role);
    // A role outside the array is ignored. The frame keeps a plain pointer, so an owner must set
    // null for its role before the keeper is destroyed: the walks below call every keeper that is
    // not null.
    if (i < m_column_keepers.size()) m_column_keepers[i] = keeper;
}

void CMainFrame::StoreAllColumnWidths() {
    // The documents for their views, then the open singleton views.
    static constexpr ColumnOwner kOrder[] = {
        ColumnOwner::fut_common_doc,      ColumnOwner::trade_doc,
        ColumnOwner::market_maker_doc,    ColumnOwner::orders_log_doc,
        ColumnOwner::deals_view,          ColumnOwner::own_deals_view,
        ColumnOwner::multileg_deals_view, ColumnOwner::own_multileg_deals_view,
        ColumnOwner::positions_view,      ColumnOwner::indices_view,
        ColumnOwner::account_view,        ColumnOwner::update_view};
    // Roles with no keeper at the moment, such as views that are not open, are skipped.
    for (ColumnOwner role : kOrder)
        if (IColumnKeeper* k = m_column_keepers[static_cast<size_t>(role)]) k->StoreColumnWidths();
}

void CMainFrame::SaveGrids(tinyxml2::XMLElement* node) {
    if (!node) return;
    // The keepers take over the widths now on the screen first, so that WriteColumns writes
    // current values.
    StoreAllColumnWidths();
    const auto write = [&](ColumnOwner role) {
        if (IColumnKeeper* k = m_column_keepers[static_cast<size_t>(role)]) k->WriteColumns(node);
    };
    write(ColumnOwner::fut_common_doc);
    write(ColumnOwner::trade_doc);
    write(ColumnOwner::market_maker_doc);
    write(ColumnOwner::orders_log_doc);
    write(ColumnOwner::deals_view);
    write(ColumnOwner::multileg_deals_view);
    // Without firms, the own deals, own multi-leg deals, positions and account columns are not
    // written. LoadGrids applies the same test.
    if (m_ctx.firm_count > 0) {
        write(ColumnOwner::own_deals_view);
        write(ColumnOwner::own_multileg_deals_view);
        write(ColumnOwner::positions_view);
        write(ColumnOwner::account_view);
    }
    write(ColumnOwner::indices_view);
    write(ColumnOwner::update_view);
}

void CMainFrame::LoadGrids() {
    const tinyxml2::XMLElement* node = GetSettingsNode("Grids");
    // With no stored node the keepers keep the columns they have.
    if (!node) return;
    const auto read = [&](ColumnOwner role) {
        if (IColumnKeeper* k = m_column_keepers[static_cast<size_t>(role)]) k->ReadColumns(node);
    };
    // Only the views' columns are read here, not those of the four documents SaveGrids also
    // writes. A keeper must be registered before this call to get its columns.
    read(ColumnOwner::deals_view);
    read(ColumnOwner::multileg_deals_view);
    if (m_ctx.firm_count > 0) {
        read(ColumnOwner::own_deals_view);
        read(ColumnOwner::own_multileg_deals_view);
        read(ColumnOwner::positions_view);
        read(ColumnOwner::account_view);
    }
    read(ColumnOwner::indices_view);
    read(ColumnOwner::update_view);
}

void CMainFrame::SaveWindowsState() {
    GetSettingsNode("WindowsState");
}

void CMainFrame::LoadWindowsState() {
    GetSettingsNode("WindowsState");
}
