// Every value of base/app_globals.h, in the header's order: C++ makes the
// objects of one source file in the order they are written.
#include "base/app_globals.h"

#include "base/workplace_doc.h"
#include "base/workplace_records.h"

// These objects are built at program start, before main, in the order written here. A static
// object in another source file has no fixed order against them, so its constructor must not read
// them.
const std::string g_strMainWindowPosition = "MainWindowPosition";
CColumnLayout g_layoutUpdateList;
std::string g_strProtocolFile = "./log/Zezize.log";
std::string g_strOldProtocolFile = "./log/old.Zezize.log";
std::string g_strNodeName;
std::string g_strGlobalCaptions[kGlobalCaptionCount];
CSerialClassRegistry g_serialClasses{&CFrameProp::classCFrameProp, &CWindowOpen::classCWindowOpen,
                                     &CCurrentShare::classCCurrentShare,
                                     &CWorkplaceDoc::classCWorkplaceDoc};

CColumnLayout g_layoutMoney;
CColumnLayout g_layoutPosView;
std::string g_strReportDbfFile;
std::string g_strReportCaptions[6];
// Index 0 is "Да" (yes) and index 1 is "Нет" (no), so a bool used directly as the index picks the
// opposite text.
std::string g_strPropertyYesNo[2] = {"Да", "Нет"};
std::string g_strColorPickerCaptions[2] = {"По умолчанию", "Дополнительные цвета"};
CColumnLayout g_layoutDealForm;
CColumnLayout g_layoutIndexVqn;
// The round brackets matter: (15, ' ') makes fifteen spaces, while braces would make a
// two-character string from the values 15 and ' '.
std::string g_strMenuClockBlanks(15, ' ');
std::string g_strStatusMessage;
std::string g_strBlankStatus;
CColumnLayout g_layoutOwnDeals;
CColumnLayout g_layoutOwnRepoDeals;
CColumnLayout g_layoutRepoDeals;
std::string g_strOrderClientCode = "000";
std::string g_strOrderProfit = "?";
std::string g_strOrderFirm;
std::string g_strOrderComment;
std::string g_strOrderExpiry;
std::string g_strOrderRdLegExpiry;
std::string g_strOrderRbLegExpiry;
std::string g_strIniFile;
std::string g_strSoundNewDeal;
std::string g_strSoundNewMessage;
std::string g_strKeyHelpFolder;
std::string g_strProfitFormat;
std::string g_strBlanks61(61, ' ');
std::string g_strDealIsinString;
std::string g_strOwnDealIsinString;
std::string g_strDockCaptions[3] = {"Floating", "Dockable", "Close"};

// Each atomic is read and written on its own; two of them read one after the other need not belong
// to the same moment.
std::atomic<int32_t> g_nServerTimeOffset{0};
CSharedCode g_szFirmCode;
std::atomic<bool> g_bFullIsin{false};
std::atomic<double> g_dUsdRate{0.0};
// 0 is the id that AddBuiltinLanguage gives the built-in entry, so the one-argument SelectLanguage
// asks for that entry unless this is changed before the call.
int32_t g_nInterfaceLanguage = 0;
