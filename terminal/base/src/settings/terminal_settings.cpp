#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/settings_io.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "section_rw.h"

using NS_ZvSysIni::IniFile;
using NS_ZvSysIni::IniText;

using namespace settings_rw;

int32_t AcceptedDockingType(int32_t type, int32_t current) {
    return type == 0 || type == 1 || type == 2 || type == 4 ? type : current;
}

std::string CTerminalSettings::IniFileOf(ext::terminal_kind terminal) {
    return terminal == ext::terminal_kind::options ? "./ini/Vireza.ini" : "./ini/Zezize.ini";
}

std::string CTerminalSettings::SectionOf(ext::terminal_kind terminal) {
    return terminal == ext::terminal_kind::options ? "Vireza" : "Zezize";
}

CTerminalSettings::CTerminalSettings(CTradeAppSettings& settings, std::string ini_file,
                                     std::string section, ISettingsFrame* frame,
                                     ISettingsInstruments* instruments)
    : m_s(settings),
      m_ini_file(std::move(ini_file)),
      m_section(std::move(section)),
      m_frame(frame),
      m_instruments(instruments) {}

void CTerminalSettings::ReadFromIniFile() {
    try {
        IniFile file(m_ini_file);
        const auto text = file.Read();
        ReadFromIniText(*text);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::ReadFromIniFile(). CException");
    }
}

void CTerminalSettings::ReadFromIniText(const IniText& text) {
    try {
        if (IsOptions())
            ReadOptionKeys(text);
        else
            ReadKeys(text);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::ReadFromIniFile(). CException");
    }
    m_s.order_part = m_s.OptionIsinOrderSellBuy != 0 || m_s.OptionEnableClaim != 0;
    PublishProcessValues();
}

void CTerminalSettings::ReadKeys(const IniText& text) {
    const SectionReader r(text, m_section);
    CTradeAppSettings& s = m_s;
    s.OptionViewCaption = r.Int("OptionViewCaption", 1);
    s.OptionToolBar = r.Int("OptionToolBar", 1);
    s.OptionStatusBar = r.Int("OptionStatusBar", 1);
    s.OptionScrollBar = r.Int("OptionScrollBar", 0);
    s.OptionLastDeal = r.Int("OptionLastDeal", 1);
    s.OptionMenuTime = r.Int("OptionMenuTime", 0);
    s.OptionMenuNameDiler = r.Int("OptionMenuNameDiler", 1);
    s.OptionFullIsin = r.Int("OptionFullIsin", 0);
    s.OptionSynchronizeDeal = r.Int("OptionSynchronizeDeal", 0);
    s.OptionNeedAlignColumns = r.Int("OptionNeedAlignColumns", 0);
    s.OptionMessageState = r.Int("OptionMessageState", 1);
    s.OptionOneIsinWindow = r.Int("OptionOneIsinWindow", 0);
    s.OptionRedrawWindow = r.Int("OptionRedrawWindow", 0);
    s.OptionReportTabControl = r.Int("OptionReportTabControl", 1);
    s.OptionMoneyCopeck = r.Int("OptionMoneyCopeck", 0);
    s.OptionControlType = s.OptionControlTypeToWrite = r.Int("OptionControlType", 1);
    s.OptionLimitDealCount = r.Int("OptionLimitDealCount", 1);
    s.OptionLimitOwnDealCount = r.Int("OptionLimitOwnDealCount", 1);
    s.OptionBeepNewDeal = r.Int("OptionBeepNewDeal", 0);
    s.OptionBeepAnyError = r.Int("OptionBeepAnyError", 1);
    s.OptionWarningAutoCheckUpdate = r.Int("OptionWarningAutoCheckUpdate", 1);
    s.OptionWarningSetOperatorFlag = r.Int("OptionWarningSetOperatorFlag", 1);
    s.CheckUpdatesOnFtp = r.Int("CheckUpdatesOnFtp", 1);
    s.OptionSaveWindowsOnExit = r.Int("OptionSaveWindowsOnExit", 1);
    s.EnableWindowSession1 = r.Int("EnableWindowSession1", 0);
    s.EnableWindowSession2 = r.Int("EnableWindowSession2", 0);
    // 1 and 5 are the old spellings of 7 and 11.
    const int32_t no_system = r.Int("ShowNoSystemDeals", 7);
    s.ShowNoSystemDeals = no_system == 5 || no_system == 11 ? 11 : 7;
    s.ShowAllInstruments = r.Int("ShowAllInstruments", 0);
    s.OptionToolTip = r.Int("OptionToolTip", 1);
    s.AutoRestart = r.Int("AutoRestart", 1);
    s.SplitterRows = r.Text("SplitterRows", "");
    s.SplitterColumns = r.Text("SplitterColumns", "");
    s.OptionConfirmInputSell = r.Int("OptionConfirmInputSell", 0);
    s.OptionConfirmInputBuy = r.Int("OptionConfirmInputBuy", 0);
    s.OptionConfirmUpdate = r.Int("OptionConfirmUpdate", 0);
    s.OptionConfirmDelete = r.Int("OptionConfirmDelete", 0);
    s.OptionConfirmAddBestOffer = r.Int("OptionConfirmAddBestOffer", 1);
    s.OptionConfirmAddZero = r.Int("OptionConfirmAddZero", 1);
    s.OptionConfirmYesCancel = r.Int("OptionConfirmYesCancel", 0);
    s.OptionOpenOrderBook = r.Int("OptionOpenOrderBook", 0);
    s.OptionAddBestOffer = r.Int("OptionAddBestOffer", 0);
    s.OptionAddZero = r.Int("OptionAddZero", 0);
    s.OptionManyInput = r.Int("OptionManyInput", 1);
    s.OptionDefPushBattonEnter = r.Int("OptionDefPushBattonEnter", 0);
    s.OptionEnableRezerv = r.Int("OptionEnableRezerv", 1);
    // Without a brokerage firm there is nothing the button could offer.
    s.OptionEnableButton = s.firm_count > 0 ? r.Int("OptionEnableButton", 1) : 0;
    s.OptionEnableClaim = r.Int("OptionEnableClaim", 1);
    s.OptionOrderBuyRight = r.Int("OptionOrderBuyRight", 1);
    s.OptionFocusClaim = r.Int("OptionFocusClaim", 0);
    s.OptionAllCode = r.Int("OptionAllCode", 1);
    // A client of one firm sees the orders of all its codes.
    if (s.client_login && s.firm_count == 1) s.OptionAllCode = 1;
    s.OptionEnterUpdate = r.Int("OptionEnterUpdate", 0);
    s.OptionEnterContrOrder = r.Int("OptionEnterContrOrder", 1);
    s.OptionSpaceBarContrOrder = r.Int("OptionSpaceBarContrOrder", 0);
    s.OptionDoubleClickContrOrder = r.Int("OptionDoubleClickContrOrder", 0);
    s.OptionSpaceBarSellBuy = r.Int("OptionSpaceBarSellBuy", 0);
    s.OptionUpDownTab = r.Int("OptionUpDownTab", 0);
    s.OptionPageUpDownTab = r.Int("OptionPageUpDownTab", 0);
    s.OptionNeedComment = r.Int("OptionNeedComment", 1);
    s.OptionNeedPriceUSD = r.Int("OptionNeedPriceUSD", 1);
    s.OptionFocusFirstField = r.Int("OptionFocusFirstField", 1);
    s.OptionPriceSelect = r.Int("OptionPriceSelect", 0);
    s.OptionTabIsin = r.Int("OptionTabIsin", 0);
    s.OptionTabSellBuy = r.Int("OptionTabSellBuy", 1);
    s.OptionTabKodInv = r.Int("OptionTabKodInv", 1);
    s.OptionTabPrice = r.Int("OptionTabPrice", 1);
    s.OptionTabAmount = r.Int("OptionTabAmount", 1);
    s.OptionTabComment = r.Int("OptionTabComment", 0);
    s.OptionTabInputClaim = r.Int("OptionTabInputClaim", 1);
    s.OptionTabCancel = r.Int("OptionTabCancel", 0);
    const int32_t docking = r.Int("DockingType", 2);
    s.DockingType = m_frame != nullptr ? m_frame->SetFrameDockingType(docking, false)
                                       : AcceptedDockingType(docking, s.DockingType);

    ReadContractKeys(text);

    s.LastRepoDate1 = TrimTrailingBlanks(CutChars(r.Text("LastRepoDate1", ""), 8));
    s.LastRepoDate2 = TrimTrailingBlanks(CutChars(r.Text("LastRepoDate2", ""), 8));
    s.nMinuteWarnBeforeEnd = r.Int("nMinuteWarnBeforeEnd", 5);
    s.OrdersWidth = r.Int("OrdersWidth", 450);
    s.OrdersHeight = r.Int("OrdersHeight", 250);
    s.LimitAnotherOrdersBuy = r.Int("LimitAnotherOrdersBuy", -100);
    s.LimitAnotherOrdersSell = r.Int("LimitAnotherOrdersSell", -100);
    s.OptionIsinPriceDesc = r.Int("OptionIsinPriceDesc", 0);
    s.OptionIsinOrderSellBuy = r.Int("OptionIsinOrderSellBuy", 1);
    s.isin_limit_orders_number = r.Int("OptionIsinLimitOrdersNumber", 50);
    s.OptionIsinUseAltView = r.Int("OptionIsinUseAltView", 0);
    const int32_t pos_sort = r.Int("OptionPosSort", 1);
    s.pos_sort = pos_sort >= 0 && pos_sort <= 2 ? pos_sort : 1;
    const int32_t pos_group = r.Int("OptionPosGroup", 1);
    s.OptionPosGroup = pos_group == 1 ? 1 : 0;
    s.CapitalCodeSeparate = r.Int("CapitalCodeSeparate", 0);
    s.CloseMessageWindow = r.Int("CloseMessageWindow", 0);
    s.NeedOwnMessage = r.Int("NeedOwnMessage", 0);
    s.OptionAskDeleteOrders = r.Int("OptionAskDeleteOrders", 0);
    s.OptionQuitConfirmation = r.Int("OptionQuitConfirmation", 1);
    // The refresh period only grows: its magnitude when above the period
    // in force.
    const int64_t re_ask = std::llabs(int64_t{r.Int("ReAskPeriod", int32_t(s.re_ask_period))});
    if (re_ask > int64_t{s.re_ask_period}) s.re_ask_period = uint32_t(re_ask);
    const int32_t deals = r.Int("LimitDealCount", 100);
    s.LimitDealCount = deals <= 0 ? 100 : deals > 100000 ? 100000 : deals;
    const int32_t own_deals = r.Int("LimitOwnDealCount", 500);
    s.LimitOwnDealCount = own_deals <= 0 ? 500 : own_deals > 100000 ? 100000 : own_deals;
    s.InstWndAutosizeTimeout = r.Int("InstWndAutosizeTimeout", 5000);
    s.NoLauncher = r.Int("NoLauncher", 0);
    s.CheckFreeMoney = r.Int("CheckFreeMoney", 0);
    const int32_t digits = r.Int("nProfitDigit", 3);
    s.nProfitDigit = digits < 0 ? 0 : digits > 5 ? 5 : digits;
    s.profit_format = "%." + std::to_string(s.nProfitDigit) + "f";
    s.LastDealCodeVcb = TrimTrailingBlanks(CutChars(r.Text("LastDealCodeVcb", "Все"), 25));
    s.PathToSoundNewDeal = r.Text("PathToSoundNewDeal", "");
    s.PathToSoundNewMessage = r.Text("PathToSoundNewMessage", "");
    s.PathToKeyHelpOcx = r.Text("PathToKeyHelpOcx", "");
    if (!s.PathToKeyHelpOcx.empty() && s.PathToKeyHelpOcx.back() != '/') s.PathToKeyHelpOcx += '/';
    s.DealIsinString = r.Text("DealIsinString", "");
    s.OwnDealIsinString = r.Text("OwnDealIsinString", s.own_deal_isin_default);

    if (read_color_table) read_color_table();
}

void CTerminalSettings::ReadContractKeys(const IniText& text) {
    if (m_instruments == nullptr) return;
    const SectionReader r(text, m_section);
    m_instruments->ForEachContract([&](const std::string& code) {
        const std::string suffix = "_" + code;
        const double price = LeadingDouble(r.Text("DIPriceRuble" + suffix, "10"));
        const int32_t number = r.Int("DINumberCB" + suffix, 10);
        const double spot_price = LeadingDouble(r.Text("DIPriceRubleSpot" + suffix, "10"));
        const int32_t spot_number = r.Int("DINumberCBSpot" + suffix, 10);
        m_instruments->ForEachInstrumentOf(code, [&](FutSessContentsRecord& instrument) {
            const bool spot = (instrument.signs & 0x4) != 0;
            instrument.defaultValue = spot ? spot_price : price;
            instrument.defaultCount = spot ? spot_number : number;
            return true;
        });
        return true;
    });
}

void CTerminalSettings::PublishProcessValues() {
    g_bFullIsin = m_s.OptionFullIsin == 1;
    g_strProfitFormat = m_s.profit_format;
    g_strOrderRdLegExpiry = m_s.LastRepoDate1;
    g_strOrderRbLegExpiry = m_s.LastRepoDate2;
    g_strSoundNewDeal = m_s.PathToSoundNewDeal;
    g_strSoundNewMessage = m_s.PathToSoundNewMessage;
    g_strKeyHelpFolder = m_s.PathToKeyHelpOcx;
    g_strDealIsinString = m_s.DealIsinString;
    g_strOwnDealIsinString = m_s.OwnDealIsinString;
}

bool CTerminalSettings::WriteToIniFile() {
    try {
        IniFile file(m_ini_file);
        const ZvErrCode rc = file.Modify([this](IniText& text) {
            WriteToIniText(text);
            return true;
        });
        if (rc == zverr::COMMON_OK) return true;
        ProtocolMessageBox("CMainFrame::WriteToIniFile(). The file " + m_ini_file +
                           " could not be written");
    } catch (...) {
        ProtocolMessageBox("CMainFrame::WriteToIniFile(). CException");
    }
    return false;
}

void CTerminalSettings::WriteToIniText(IniText& text) {
    if (IsOptions()) {
        WriteOptionKeys(text);
        return;
    }
    SectionWriter w(text, m_section);
    const CTradeAppSettings& s = m_s;
    w.Int("OptionViewCaption", s.OptionViewCaption);
    w.Int("OptionToolBar", s.OptionToolBar);
    w.Int("OptionStatusBar", s.OptionStatusBar);
    w.Int("OptionLastDeal", s.OptionLastDeal);
    w.Int("OptionMenuTime", s.OptionMenuTime);
    w.Int("OptionMenuNameDiler", s.OptionMenuNameDiler);
    w.Int("OptionFullIsin", s.OptionFullIsin);
    w.Int("OptionSynchronizeDeal", s.OptionSynchronizeDeal);
    w.Int("OptionNeedAlignColumns", s.OptionNeedAlignColumns);
    w.Int("OptionMessageState", s.OptionMessageState);
    w.Int("OptionOneIsinWindow", s.OptionOneIsinWindow);
    w.Int("OptionRedrawWindow", s.OptionRedrawWindow);
    w.Int("OptionReportTabControl", s.OptionReportTabControl);
    w.Int("OptionMoneyCopeck", s.OptionMoneyCopeck);
    w.Int("OptionControlType", s.OptionControlTypeToWrite);
    w.Int("OptionLimitDealCount", s.OptionLimitDealCount);
    w.Int("OptionLimitOwnDealCount", s.OptionLimitOwnDealCount);
    w.Int("OptionBeepNewDeal", s.OptionBeepNewDeal);
    w.Int("OptionBeepAnyError", s.OptionBeepAnyError);
    w.Int("OptionWarningAutoCheckUpdate", s.OptionWarningAutoCheckUpdate);
    w.Int("OptionWarningSetOperatorFlag", s.OptionWarningSetOperatorFlag);
    w.Int("CheckUpdatesOnFtp", s.CheckUpdatesOnFtp);
    w.Int("OptionSaveWindowsOnExit", s.OptionSaveWindowsOnExit);
    w.Int("EnableWindowSession1", s.EnableWindowSession1);
    w.Int("EnableWindowSession2", s.EnableWindowSession2);
    w.Int("OptionInterfaceLanguage", s.OptionInterfaceLanguage);
    w.Int("OptionConfirmInputSell", s.OptionConfirmInputSell);
    w.Int("OptionConfirmInputBuy", s.OptionConfirmInputBuy);
    w.Int("OptionConfirmUpdate", s.OptionConfirmUpdate);
    w.Int("OptionConfirmDelete", s.OptionConfirmDelete);
    w.Int("OptionConfirmAddBestOffer", s.OptionConfirmAddBestOffer);
    w.Int("OptionConfirmAddZero", s.OptionConfirmAddZero);
    w.Int("OptionConfirmYesCancel", s.OptionConfirmYesCancel);
    w.Int("OptionOpenOrderBook", s.OptionOpenOrderBook);
    w.Int("OptionAddBestOffer", s.OptionAddBestOffer);
    w.Int("OptionAddZero", s.OptionAddZero);
    w.Int("OptionManyInput", s.OptionManyInput);
    w.Int("OptionDefPushBattonEnter", s.OptionDefPushBattonEnter);
    w.Int("OptionEnableRezerv", s.OptionEnableRezerv);
    w.Int("OptionEnableButton", s.OptionEnableButton);
    w.Int("OptionEnableClaim", s.OptionEnableClaim);
    w.Int("OptionOrderBuyRight", s.OptionOrderBuyRight);
    w.Int("OptionFocusClaim", s.OptionFocusClaim);
    w.Int("OptionAllCode", s.OptionAllCode);
    w.Int("OptionEnterUpdate", s.OptionEnterUpdate);
    w.Int("OptionEnterContrOrder", s.OptionEnterContrOrder);
    w.Int("OptionSpaceBarContrOrder", s.OptionSpaceBarContrOrder);
    w.Int("OptionDoubleClickContrOrder", s.OptionDoubleClickContrOrder);
    w.Int("ShowNoSystemDeals", s.ShowNoSystemDeals);
    w.Int("ShowAllInstruments", s.ShowAllInstruments);
    w.Int("OptionToolTip", s.OptionToolTip);
    w.Int("OptionSpaceBarSellBuy", s.OptionSpaceBarSellBuy);
    w.Int("OptionUpDownTab", s.OptionUpDownTab);
    w.Int("OptionPageUpDownTab", s.OptionPageUpDownTab);
    w.Int("OptionNeedComment", s.OptionNeedComment);
    w.Int("OptionNeedPriceUSD", s.OptionNeedPriceUSD);
    w.Int("OptionFocusFirstField", s.OptionFocusFirstField);
    w.Int("OptionPriceSelect", s.OptionPriceSelect);
    w.Int("OptionTabIsin", s.OptionTabIsin);
    w.Int("OptionTabSellBuy", s.OptionTabSellBuy);
    w.Int("OptionTabKodInv", s.OptionTabKodInv);
    w.Int("OptionTabPrice", s.OptionTabPrice);
    w.Int("OptionTabAmount", s.OptionTabAmount);
    w.Int("OptionTabComment", s.OptionTabComment);
    w.Int("OptionTabInputClaim", s.OptionTabInputClaim);
    w.Int("OptionTabCancel", s.OptionTabCancel);
    w.Int("DockingType", s.DockingType);
    WriteContractKeys(text);
    w.Int("DealsQuickAutoSize", s.DealsQuickAutoSize);
    w.Int("AutoEnter", s.AutoEnter);
    w.Int("AutoRestart", s.AutoRestart);
    w.Int("nMinuteWarnBeforeEnd", s.nMinuteWarnBeforeEnd);
    w.Int("OrdersWidth", s.OrdersWidth);
    w.Int("OrdersHeight", s.OrdersHeight);
    w.Int("LimitAnotherOrdersBuy", s.LimitAnotherOrdersBuy);
    w.Int("LimitAnotherOrdersSell", s.LimitAnotherOrdersSell);
    w.Int("OptionIsinPriceDesc", s.OptionIsinPriceDesc);
    w.Int("OptionIsinOrderSellBuy", s.OptionIsinOrderSellBuy);
    w.Int("OptionIsinLimitOrdersNumber", s.isin_limit_orders_number);
    w.Int("OptionIsinUseAltView", s.OptionIsinUseAltView);
    w.Int("OptionPosSort", s.pos_sort);
    w.Int("OptionPosGroup", s.OptionPosGroup);
    w.Int("CapitalCodeSeparate", s.CapitalCodeSeparate);
    w.Int("CloseMessageWindow", s.CloseMessageWindow);
    w.Int("NeedOwnMessage", s.NeedOwnMessage);
    w.Int("OptionQuickStart", s.quick_start ? 1 : 0);
    w.Int("OptionAskDeleteOrders", s.OptionAskDeleteOrders);
    w.Int("OptionQuitConfirmation", s.OptionQuitConfirmation);
    w.Int("nProfitDigit", s.nProfitDigit);
    w.Int("LimitDealCount", s.LimitDealCount);
    w.Int("LimitOwnDealCount", s.LimitOwnDealCount);
    w.Text("LastDealCodeVcb", s.LastDealCodeVcb);
    w.Text("PathToSoundNewDeal", s.PathToSoundNewDeal);
    w.Text("PathToSoundNewMessage", s.PathToSoundNewMessage);
    w.Text("PathToKeyHelpOcx", s.PathToKeyHelpOcx);
    w.Text("DealIsinString", s.DealIsinString);
    w.Text("OwnDealIsinString", s.OwnDealIsinString);
    w.Text("LastRepoDate1", s.LastRepoDate1);
    w.Text("LastRepoDate2", s.LastRepoDate2);
}

void CTerminalSettings::WriteContractKeys(IniText& text) {
    if (m_instruments == nullptr) return;
    SectionWriter w(text, m_section);
    m_instruments->ForEachContract([&](const std::string& code) {
        const std::string suffix = "_" + code;
        bool spot_done = false, other_done = false;
        m_instruments->ForEachInstrumentOf(code, [&](FutSessContentsRecord& instrument) {
            const bool spot = (instrument.signs & 0x4) != 0;
            bool& done = spot ? spot_done : other_done;
            if (!done) {
                done = true;
                const int decimals = instrument.roundto < 0    ? 0
                                     : instrument.roundto > 15 ? 15
                                                               : instrument.roundto;
                char value[400];
                std::snprintf(value, sizeof value, "%.*f", decimals, instrument.defaultValue);
                w.Text((spot ? "DIPriceRubleSpot" : "DIPriceRuble") + suffix, value);
                w.Int((spot ? "DINumberCBSpot" : "DINumberCB") + suffix, instrument.defaultCount);
            }
            return !(spot_done && other_done);
        });
        return true;
    });
}

void CTerminalSettings::ReadSizePosLastDeal(int32_t rect[4]) {
    try {
        IniFile file(m_ini_file);
        const auto text = file.Read();
        const SectionReader r(*text, m_section);
        std::string value = CutChars(r.Text("PlacementLastDeal", "342,23,640,79"), 19);
        std::erase(value, ' ');
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            rect[i] = NS_ZvSysIni::ParseInt32(std::string_view(value).substr(at));
            const size_t comma = value.find(',', at);
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    } catch (...) {
        ProtocolMessageBox("CMainFrame::SizePosLastDeal(). CException");
    }
}

bool CTerminalSettings::WriteSizePosLastDeal(const int32_t rect[4]) {
    try {
        const std::string value = std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                                  std::to_string(rect[2]) + "," + std::to_string(rect[3]);
        IniFile file(m_ini_file);
        const ZvErrCode rc = file.Modify([&](IniText& text) {
            SectionWriter(text, m_section).Text("PlacementLastDeal", value);
            return true;
        });
        if (rc == zverr::COMMON_OK) return true;
        ProtocolMessageBox("CMainFrame::SizePosLastDeal(). The file " + m_ini_file +
                           " could not be written");
    } catch (...) {
        ProtocolMessageBox("CMainFrame::SizePosLastDeal(). CException");
    }
    return false;
}
