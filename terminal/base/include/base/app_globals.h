// The process-wide values of the terminal's application core, in the order
// they are made before the application starts (one source file defines
// them all, so C++ makes them in this order and destroys them in reverse).
// The windows' Qt values (the docking look, the docking window classes, the
// floating pane trees) are in gui/dock_globals.h; the docking windows by
// pane id in docking/core/layout_ids.h.
//
// Threads: unless a line says otherwise a value belongs to the GUI thread;
// the start-up sets the file names and texts before other threads run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/column_layout.h"
#include "base/serial_archive.h"
#include "base/shared_code.h"
#include "ext/session_ids.h"
#include "ext/user_props.h"

// --- made before the application object ---------------------------------

// The key of the main window's placement in the workplace document.
extern const std::string g_strMainWindowPosition;  // "MainWindowPosition"
// The column layout of the update window's list.
extern CColumnLayout g_layoutUpdateList;
// The protocol file and its previous day's copy, relative to the working
// folder; the options terminal sets its own before any entry is written.
// ProtocolMessageBox reads them on any thread.
extern std::string g_strProtocolFile;     // "./log/Zezize.log"
extern std::string g_strOldProtocolFile;  // "./log/old.Zezize.log"
// What the start-up fills: the node name. The two texts of the user's
// properties, g_strUserCode and g_strDealerName, are filled by
// FutGetUserProp (ext/user_props.h).
extern std::string g_strNodeName;
// The shared captions LoadGlobalCaptions loads once the language is chosen:
// strings 1430 to 1441, 1447 and 1448, in this order.
inline constexpr int kGlobalCaptionCount = 14;
inline constexpr uint32_t kGlobalCaptionIds[kGlobalCaptionCount] = {
    1430, 1431, 1432, 1433, 1434, 1435, 1436, 1437, 1438, 1439, 1440, 1441, 1447, 1448};
extern std::string g_strGlobalCaptions[kGlobalCaptionCount];
// The serializable classes a file may name, so reading the workplace file
// can make its records by class name: CFrameProp, CWindowOpen,
// CCurrentShare and CWorkplaceDoc (which a file never makes).
extern CSerialClassRegistry g_serialClasses;

// --- the windows' objects ------------------------------------------------

extern CColumnLayout g_layoutMoney;    // "MoneyViewKey", 6 columns
extern CColumnLayout g_layoutPosView;  // "PosView", 15 columns
// The current report's dBASE file name, and its six captions (strings 1380,
// 1381, 1383, 1384, 1385 and 1386, loaded by the report dialog).
extern std::string g_strReportDbfFile;
extern std::string g_strReportCaptions[6];
// The property list's yes and no choices ("Да", "Нет"; strings 2560 and
// 2561 replace them when the main frame is made) and the colour picker's
// default and more-colours captions ("По умолчанию", "Дополнительные
// цвета"; strings 2550 and 2551).
extern std::string g_strPropertyYesNo[2];
extern std::string g_strColorPickerCaptions[2];
extern CColumnLayout g_layoutDealForm;  // "DealFormView" (8) or "DealFormView_V" (6)
extern CColumnLayout g_layoutIndexVqn;  // "IndexVqnViewKey", 9 columns
// The menu clock's leading blanks (15), the status message it keeps, and
// the blank status text (string 374).
extern std::string g_strMenuClockBlanks;
extern std::string g_strStatusMessage;
extern std::string g_strBlankStatus;
extern CColumnLayout g_layoutOwnDeals;      // "OwnDealsViewKey", 8 columns
extern CColumnLayout g_layoutOwnRepoDeals;  // "OwnRepoDealsViewKey", 10 columns
extern CColumnLayout g_layoutRepoDeals;     // "RepoDealsView" (10) or "RepoDealsView_V" (8)
// The order-entry defaults: client code "000", the yield button's caption
// "?", firm code, comment and expiry date ("%.4d%.2d%.2d" or empty).
extern std::string g_strOrderClientCode;
extern std::string g_strOrderProfit;
extern std::string g_strOrderFirm;
extern std::string g_strOrderComment;
extern std::string g_strOrderExpiry;
// The last repo dates: the near and far legs' expiry ("LastRepoDate1",
// "LastRepoDate2").
extern std::string g_strOrderRdLegExpiry;
extern std::string g_strOrderRbLegExpiry;
// The terminal's ini file (InitGlobalSettings builds it).
extern std::string g_strIniFile;
// The sounds of a new deal and of a new message.
extern std::string g_strSoundNewDeal;
extern std::string g_strSoundNewMessage;
// The key-help control's folder ("PathToKeyHelpOcx", ending in a separator
// when set).
extern std::string g_strKeyHelpFolder;
// The format of money and profit values ("%.3f" once the ini is read).
extern std::string g_strProfitFormat;
// 61 blanks, for aligning list entries where no width can be measured.
extern std::string g_strBlanks61;
// The deals views' instrument filters ("DealIsinString",
// "OwnDealIsinString").
extern std::string g_strDealIsinString;
extern std::string g_strOwnDealIsinString;
// The floating window's menu: "Floating", "Dockable", "Close" (strings
// 1081 to 1083 replace them at start-up).
extern std::string g_strDockCaptions[3];

// --- values other threads read -----------------------------------------

// The chosen futures and options sessions, g_nFutSessId and g_nOptSessId,
// are the messaging layer's (ext/session_ids.h): its transactions read them.

// Local time of day minus the exchange's, in seconds; 0 until the first
// server time. The server-time listener writes it on its message thread.
extern std::atomic<int32_t> g_nServerTimeOffset;
// The user's firm code (4 characters, "****" without one): the start-up and
// a change of firm set it on the GUI thread; the order stores' filters and
// sort orders read it on their threads.
extern CSharedCode g_szFirmCode;
// The instrument-code switch (OptionFullIsin = 1): while it is on the
// windows and GetInstrumentName name instruments by isin, otherwise by
// short_isin. The main frame sets it on the GUI thread; the stores read it
// on any thread.
extern std::atomic<bool> g_bFullIsin;
// The online US dollar rate: the rate of the usd_online row with id 1, set
// by the futures reference-data store on its message thread and read by the
// price conversions on the GUI thread without the store's lock; 0 until the
// first rate arrives.
extern std::atomic<double> g_dUsdRate;
// The interface language chosen in the settings (ini "OptionInterfaceLanguage"),
// read by CLanguageModules::SelectLanguage; 0 is the built-in Russian.
extern int32_t g_nInterfaceLanguage;
