// CTradeAppSettings: the application's settings object. It holds the
// connections and messaging environment the trade document works on, the
// values the start-up chooses, and the terminal's user settings of the ini
// file (section "Zezize" of "./ini/Zezize.ini", "Vireza" for the options
// terminal): the main frame's fields and the process-wide values, each
// under its key's name. The main frame reads and writes the ini part with
// CTerminalSettings (base/settings_io.h); the frame, the trade document and
// the windows read the values here.
//
// The initialisers are the values before the ini is read: the keys'
// defaults. The object belongs to the GUI thread; the document reads it
// there, so a change of a setting (the book depth) takes effect at the
// next stream re-creation.
#pragma once

#include <cstdint>
#include <string>

#include "ext/streams/record_stream.h"

class CZvEnvironment;
class CZvMQConnection;
class IUiPoster;
namespace ext {
class IInstrumentLookup;
}
namespace tinyxml2 {
class XMLDocument;
}

// One step of a busy wait on the GUI thread: handles the window messages
// that are waiting, or sleeps a little when there are none.
class IMessagePump {
  public:
    virtual void PumpMessageOrSleep() = 0;

  protected:
    ~IMessagePump() = default;
};

struct CTradeAppSettings {
    // --- the application's, set at start-up -----------------------------

    // The messaging environment the document's own connection
    // ("aggr_orders") is made from, and the application's "trade" and
    // "base" connections.
    CZvEnvironment* environment = nullptr;
    CZvMQConnection* trade = nullptr;
    CZvMQConnection* base = nullptr;
    ext::terminal_kind terminal = ext::terminal_kind::futures;
    // OptionQuickStart: no deal history, online deals only.
    bool quick_start = false;
    // The instruments store's look-up (null: every instrument unknown).
    ext::IInstrumentLookup* instruments = nullptr;
    // The terminal's login: the router node name read at start-up.
    std::string node_name;
    // The futures session chosen at start-up (g_nFutSessId).
    int32_t fut_sess_id = 0;
    // The user's brokerage firms (g_nFirmCount); none: no position stream,
    // and OptionEnableButton is 0.
    int32_t firm_count = 0;
    // The user logged in with a client code (not a firm's code): under
    // exactly one firm OptionAllCode is 1 whatever the file says.
    bool client_login = false;
    // The busy wait's step; null sleeps 10 ms.
    IMessagePump* pump = nullptr;
    // Where the trade document's refresh timer posts the windows' messages
    // (null: nowhere). Read on the timer's thread too: set before the
    // document is made.
    IUiPoster* poster = nullptr;
    // The main frame's window-layout document, whose root's "Grids" element
    // holds the instrument windows' columns (null: none).
    tinyxml2::XMLDocument* layout_document = nullptr;
    // How long a wait for closed streams may last before the document goes
    // on without them (a connection that lost its router serves no stream).
    uint32_t close_wait_ms = 10000;
    // The application's keys the settings write in their places.
    int32_t OptionInterfaceLanguage = 0;
    int32_t DealsQuickAutoSize = 0;
    int32_t AutoEnter = 0;
    // OwnDealIsinString's default: the caption " Все инструменты" (string
    // 1431) in the chosen language.
    std::string own_deal_isin_default = " Все инструменты";

    // --- the main frame's fields -----------------------------------------

    int32_t OptionViewCaption = 1;
    int32_t OptionToolBar = 1;
    int32_t OptionStatusBar = 1;
    int32_t OptionScrollBar = 0;  // the frame sets it to 0 once read
    int32_t OptionLastDeal = 1;
    int32_t OptionMenuTime = 0;
    int32_t OptionMenuNameDiler = 1;
    int32_t OptionFullIsin = 0;  // g_bFullIsin is its process-wide copy
    int32_t OptionSynchronizeDeal = 0;
    int32_t OptionNeedAlignColumns = 0;
    int32_t OptionMessageState = 1;
    int32_t OptionOneIsinWindow = 0;
    int32_t OptionRedrawWindow = 0;
    int32_t OptionReportTabControl = 1;
    int32_t OptionMoneyCopeck = 0;
    // The type in force (read at start) and the one written back: the
    // options dialog changes only the second, for the next start.
    int32_t OptionControlType = 1;
    int32_t OptionControlTypeToWrite = 1;
    int32_t OptionLimitDealCount = 1;
    int32_t OptionLimitOwnDealCount = 1;
    int32_t OptionBeepNewDeal = 0;
    int32_t OptionBeepAnyError = 1;
    int32_t OptionWarningAutoCheckUpdate = 1;
    int32_t OptionWarningSetOperatorFlag = 1;
    int32_t CheckUpdatesOnFtp = 1;
    int32_t OptionSaveWindowsOnExit = 1;
    int32_t EnableWindowSession1 = 0;
    int32_t EnableWindowSession2 = 0;
    int32_t ShowNoSystemDeals = 7;  // 7, 11
    int32_t ShowAllInstruments = 0;
    int32_t OptionToolTip = 1;
    std::string SplitterRows;
    std::string SplitterColumns;
    int32_t OptionConfirmInputSell = 0;
    int32_t OptionConfirmInputBuy = 0;
    int32_t OptionConfirmUpdate = 0;
    int32_t OptionConfirmDelete = 0;
    int32_t OptionConfirmAddBestOffer = 1;
    int32_t OptionConfirmAddZero = 1;
    int32_t OptionConfirmYesCancel = 0;
    int32_t OptionOpenOrderBook = 0;
    int32_t OptionAddBestOffer = 0;
    int32_t OptionAddZero = 0;
    int32_t OptionManyInput = 1;
    int32_t OptionDefPushBattonEnter = 0;
    int32_t OptionEnableRezerv = 1;
    int32_t OptionEnableButton = 1;
    int32_t OptionEnableClaim = 1;
    int32_t OptionOrderBuyRight = 1;
    int32_t OptionFocusClaim = 0;
    // Own deals keep the client codes of every login, not only the
    // current one.
    int32_t OptionAllCode = 1;
    int32_t OptionEnterUpdate = 0;
    int32_t OptionEnterContrOrder = 1;
    int32_t OptionSpaceBarContrOrder = 0;
    int32_t OptionDoubleClickContrOrder = 0;
    int32_t OptionSpaceBarSellBuy = 0;
    int32_t OptionUpDownTab = 0;
    int32_t OptionPageUpDownTab = 0;
    int32_t OptionNeedComment = 1;
    int32_t OptionNeedPriceUSD = 1;
    int32_t OptionFocusFirstField = 1;
    int32_t OptionPriceSelect = 0;
    int32_t OptionTabIsin = 0;
    int32_t OptionTabSellBuy = 1;
    int32_t OptionTabKodInv = 1;
    int32_t OptionTabPrice = 1;
    int32_t OptionTabAmount = 1;
    int32_t OptionTabComment = 0;
    int32_t OptionTabInputClaim = 1;
    int32_t OptionTabCancel = 0;
    int32_t DockingType = 2;  // 0, 1, 2 or 4
    // The order part of the instruments windows: OptionIsinOrderSellBuy or
    // OptionEnableClaim, kept up to date by the settings.
    bool order_part = true;

    // --- process-wide values ---------------------------------------------

    int32_t AutoRestart = 1;
    std::string LastRepoDate1;  // at most 8 characters
    std::string LastRepoDate2;
    int32_t nMinuteWarnBeforeEnd = 5;
    int32_t OrdersWidth = 450;
    int32_t OrdersHeight = 250;
    int32_t LimitAnotherOrdersBuy = -100;
    int32_t LimitAnotherOrdersSell = -100;
    int32_t OptionIsinPriceDesc = 0;
    int32_t OptionIsinOrderSellBuy = 1;
    // OptionIsinLimitOrdersNumber: the book depth (negative: books off).
    int32_t isin_limit_orders_number = 50;
    int32_t OptionIsinUseAltView = 0;
    // OptionPosSort: the positions' sort mode, 0 to 2.
    int32_t pos_sort = 1;
    int32_t OptionPosGroup = 1;  // 0 or 1
    int32_t CapitalCodeSeparate = 0;
    int32_t CloseMessageWindow = 0;
    int32_t NeedOwnMessage = 0;
    int32_t OptionAskDeleteOrders = 0;
    int32_t OptionQuitConfirmation = 1;
    // ReAskPeriod: the refresh period in milliseconds (250 unless higher).
    uint32_t re_ask_period = 250;
    int32_t LimitDealCount = 100;     // 1 .. 100000
    int32_t LimitOwnDealCount = 500;  // 1 .. 100000
    int32_t InstWndAutosizeTimeout = 5000;
    int32_t NoLauncher = 0;
    int32_t CheckFreeMoney = 0;
    int32_t nProfitDigit = 3;  // 0 .. 5
    std::string profit_format = "%.3f";
    std::string LastDealCodeVcb = "Все";  // at most 25 characters
    std::string PathToSoundNewDeal;
    std::string PathToSoundNewMessage;
    std::string PathToKeyHelpOcx;  // a folder: ends in "/" when set
    std::string DealIsinString;
    std::string OwnDealIsinString = " Все инструменты";

    // --- the options terminal's own keys ---------------------------------

    // Confirmations of an order entered for a put or a call option.
    int32_t OptionConfirmInputSellPut = 0;
    int32_t OptionConfirmInputSellCall = 0;
    int32_t OptionConfirmInputBuyPut = 0;
    int32_t OptionConfirmInputBuyCall = 0;
    int32_t OptionCheckOrderLimits = 1;
    int32_t nVolatDigit = 3;  // 0 .. 5
    std::string volat_format = "%.3f";
};
