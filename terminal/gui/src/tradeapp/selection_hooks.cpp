/*
 * Gives the frame context two hooks that look up the global main frame at each call and do nothing
 * without it or its layout document. They keep a pointer to `selections`, which must outlive them.
 */
#include "selection_hooks.h"

#include "base/selections/combo_selections.h"
#include "docking/core/layout_sections.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"

void ConnectComboSelections(CMainFrameContext& frame, CComboSelections& selections) {
    CComboSelections* s = &selections;
    frame.restore_combo_selections = [s] {
        if (Docking::CLayoutDocument* doc = g_pMainFrame ? g_pMainFrame->Document() : nullptr)
            s->Restore(doc->GetSettingsNode("ComboBoxes"));
    };
    frame.save_combo_selections = [s] {
        if (Docking::CLayoutDocument* doc = g_pMainFrame ? g_pMainFrame->Document() : nullptr)
            s->Save(Docking::GetInvComboBoxes(*doc));
    };
}
