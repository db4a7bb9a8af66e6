// COptOrdersLogView: the options terminal's orders-log pane, the futures
// pane (gui/orders_log_view.h) with the options numbers: list 8061,
// progress bar 8062 fed by COptOrdersLogDoc::GetProgress, context menu 8050
// (commands 8051-8058), caption 8070, its own 15 column titles and tips,
// string 8073 when an export is asked for before the log is online. GUI
// thread only.
#pragma once

#include <cstdint>

#include "gui/orders_log_view.h"

class COptOrdersLogDoc;

class COptOrdersLogView : public CFutOrdersLogView {
  public:
    static constexpr int IDC_LIST = 8061;
    static constexpr int IDC_PROGRESS = 8062;
    static constexpr int IDR_MENU = 8050;
    static constexpr int ID_SETTINGS = 8051;
    static constexpr int ID_HORZ_GRID = 8052;
    static constexpr int ID_VERT_GRID = 8053;
    static constexpr int ID_HORZ_HIGHLIGHT = 8054;
    static constexpr int ID_VERT_HIGHLIGHT = 8055;
    static constexpr int ID_COLUMNS = 8056;
    static constexpr int ID_TRIADS = 8057;
    static constexpr int ID_EXPORT = 8058;
    static constexpr int IDS_CAPTION = 8070;
    static constexpr int IDS_NOT_ONLINE = 8073;
    static constexpr uint32_t kTimerId = 0xABCD1008;
    static const Ids kOptIds;

    COptOrdersLogView(COptOrdersLogDoc* document, Options options, QWidget* parent = nullptr);

    static const char* GetViewKey() { return "OptOrdersLogViewKey"; }
};
