// The main frame's hooks for the remembered combo choices: read back from
// the layout document when the frame (g_pMainFrame) is made, written into
// it at each save of the configuration.
#pragma once

class CComboSelections;
struct CMainFrameContext;

void ConnectComboSelections(CMainFrameContext& frame, CComboSelections& selections);
