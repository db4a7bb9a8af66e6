// The application's remembered choices and its three shared client item
// sources. The application object makes one at start, after the
// reference-data store's holder exists (the holder may be filled later),
// and destroys it at exit; while it lives it is the process's current one,
// which the windows and dialogs reach through Current(). GUI thread only.
#pragma once

#include "base/selections/client_sources.h"
#include "base/selections/combo_selections.h"

class CAppSelections {
  public:
    explicit CAppSelections(const FutInfoStoreRef& store);
    ~CAppSelections();
    CAppSelections(const CAppSelections&) = delete;
    CAppSelections& operator=(const CAppSelections&) = delete;

    // The one alive, or null.
    static CAppSelections* Current();

    CComboSelections selections;
    COwnCodesAllDataSource own_codes_all;
    COwnCodesDataSource own_codes;
    CDealCodesDataSource deal_codes;
};
