// The options dialog joined to the application: the pages' context taken
// from the main frame, command 338 of the frame, and the "Настройки"
// command of the deals, positions, money and indices views (the dialog at
// a group of the Tables page). GUI thread only.
#pragma once

#include "options_dialog.h"

class CMainFrame;

// A terminal variant's Tables page, made in place of the futures page when
// set (set it before the dialog is first opened; empty: the futures page).
OptionsPageMaker& VariantTablesPage();

// Once the frame exists and the interface language is chosen: also loads
// the property controls' own texts in that language.
void ConnectOptionsDialog(CMainFrame& frame);
// The dialog run modally at a group of the Tables page: every group
// collapsed, the group expanded and its row selected.
void RunOptionsAtGroup(int group);
