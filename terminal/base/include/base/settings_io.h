// CTerminalSettings: reads and writes the terminal's user settings, the
// section "Zezize" of "./ini/Zezize.ini" ("Vireza" for the options
// terminal), into and from the application's settings object, and the
// setters the options dialog applies.
//
// Reading follows the classic private-profile rules: a value is the text
// after '=' with one pair of enclosing quotes removed (nothing else is
// cleaned: "//" is part of a value); an integer is the value's leading
// decimal number, clamped to 32 bits, 0 when there is none; a text is cut
// at 260 characters and loses its trailing blanks; a missing file or key
// gives the key's default. Values outside a key's range are corrected.
//
// Writing puts every key into the text in the write order and replaces the
// file once (a temporary file renamed over it), never following another
// user's link; a new file is the owner's only. A failed write leaves a
// protocol line.
//
// The per-contract keys ("DIPriceRuble_<code>", "DINumberCB_<code>",
// "DIPriceRubleSpot_<code>", "DINumberCBSpot_<code>") are read and written
// for the contracts and instruments that ISettingsInstruments shows.
//
// Threads: the GUI thread (the object and the frame are its own).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "base/settings_frame.h"
#include "ext/records/fut_sess_contents_record.h"

namespace NS_ZvSysIni {
class IniText;
}

// The contracts of the reference data and the session's instruments.
class ISettingsInstruments {
  public:
    // Calls `visit` with every contract's code, holding the reference
    // data's lock for the whole walk; returns early when `visit` says false.
    virtual void ForEachContract(const std::function<bool(const std::string& code)>& visit) = 0;
    // Calls `visit` with every instrument of the session's list whose
    // contract code is `code`, in list order, holding the instruments
    // store's lock; returns early when `visit` says false.
    virtual void ForEachInstrumentOf(const std::string& code,
                                     const std::function<bool(FutSessContentsRecord&)>& visit) = 0;

  protected:
    ~ISettingsInstruments() = default;
};

// The stores' form: the futures reference data's contracts and the
// session-contents store's instruments. Either may be null (nothing then).
class CZvFutInfoDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}
class CStoreInstruments final : public ISettingsInstruments {
  public:
    CStoreInstruments(CZvFutInfoDataStream* info, ext::CZvFutSessContentsDataStream* contents)
        : m_info(info), m_contents(contents) {}
    void ForEachContract(const std::function<bool(const std::string& code)>& visit) override;
    void ForEachInstrumentOf(const std::string& code,
                             const std::function<bool(FutSessContentsRecord&)>& visit) override;

  private:
    CZvFutInfoDataStream* m_info;
    ext::CZvFutSessContentsDataStream* m_contents;
};

// The options terminal's underlying assets and their options.
struct OptSessContentsRecord;
class ISettingsOptions {
  public:
    // Calls `visit` with every underlying asset's code and the option
    // records of that asset, in the store's order, holding the options
    // store's lock for the whole walk.
    virtual void ForEachUnderlying(
        const std::function<void(const std::string& code,
                                 const std::vector<OptSessContentsRecord*>& options)>& visit) = 0;

  protected:
    ~ISettingsOptions() = default;
};

// The options session-contents store's form (null: nothing).
class CZvOptSessContentsDataStream;
class COptStoreUnderlyings final : public ISettingsOptions {
  public:
    explicit COptStoreUnderlyings(CZvOptSessContentsDataStream* options) : m_options(options) {}
    void ForEachUnderlying(
        const std::function<void(const std::string& code,
                                 const std::vector<OptSessContentsRecord*>& options)>& visit)
        override;

  private:
    CZvOptSessContentsDataStream* m_options;
};

// A per-underlying key is made of exchange data: only a code of letters,
// digits and "_" makes one.
bool IsUnderlyingKeyCode(std::string_view code);

// The docking type's rule: 0, 1, 2 and 4 are taken; any other value leaves
// `current`.
int32_t AcceptedDockingType(int32_t type, int32_t current);

class CTerminalSettings {
  public:
    // "./ini/Zezize.ini" and "Zezize" for the futures terminal, "./ini/Vireza.ini"
    // and "Vireza" for the options terminal, relative to the working folder.
    static std::string IniFileOf(ext::terminal_kind terminal);
    static std::string SectionOf(ext::terminal_kind terminal);

    // `settings` must outlive this object; `frame` and `instruments` may be
    // null (no frame effects; no per-contract keys).
    CTerminalSettings(CTradeAppSettings& settings, std::string ini_file, std::string section,
                      ISettingsFrame* frame, ISettingsInstruments* instruments);

    // Reads every key in the table's order, the per-contract keys after the
    // docking type. An exception ends the reading where it happened (what
    // was read stays) and leaves the protocol line
    // "CMainFrame::ReadFromIniFile(). CException". Sets the process-wide
    // copies (g_bFullIsin, the profit format, the texts in app_globals.h).
    void ReadFromIniFile();
    // The same over a text already parsed.
    void ReadFromIniText(const NS_ZvSysIni::IniText& text);
    // Writes every written key in the write order, one replacement of the
    // file; false (and a protocol line) when the file could not be written.
    bool WriteToIniFile();
    // The write into a text: what WriteToIniFile replaces the file with.
    void WriteToIniText(NS_ZvSysIni::IniText& text);

    // PlacementLastDeal: reads the last-deal strip's rectangle (left, top,
    // right, bottom; the values not given stay as they are) and writes it.
    void ReadSizePosLastDeal(int32_t rect[4]);
    bool WriteSizePosLastDeal(const int32_t rect[4]);

    // --- the options dialog's setters -------------------------------------
    void OnBarCheck(uint32_t bar_id);  // 0xE800 tool bar, 0xE801 status bar
    void OnViewCaption();
    void OnLastDeal();
    void OnMenuTime();
    void OnMenuNameDiler();
    void OnFullIsin();
    void OnSynchronizeDeal();
    void OnOneIsinWindow();
    void OnRedrawWindow();
    void OnBeepNewDeal();
    void OnBeepAnyError();
    void OnConfirmInputSell();
    void OnConfirmInputBuy();
    // The options terminal's PUT and CALL confirmations.
    void OnConfirmInputSellPut();
    void OnConfirmInputSellCall();
    void OnConfirmInputBuyPut();
    void OnConfirmInputBuyCall();
    void OnConfirmUpdate();
    void OnConfirmDelete();
    void OnAddBestOffer();
    void OnAddZero();
    void OnConfirmAddBestOffer();
    void OnConfirmAddZero();
    void OnConfirmYesCancel();
    void OnManyInput();
    void OnDefPushBattonEnter();
    void OnSaveWindowsOnExit();
    void OnWarningAutoCheckUpdate();
    void OnWarningSetOperatorFlag();
    void OnCheckUpdatesOnFtp();
    void OnNeedAlignColumns();
    void OnMoneyCopeck();
    void SetDockingType(int32_t type);
    void OnEnableRezerv(bool recreate);
    void OnEnableButton(bool recreate);
    void OnEnableClaim(bool recreate);
    void ReCreateAllActiveAuction(bool recreate, bool reopen);
    void SetToolTips(int32_t value);

    // Reads the colour table after the last key (the settings and reports
    // fill it in); called inside the reading's exception handler.
    std::function<void()> read_color_table;

    // The options terminal's stores for the per-underlying keys (may stay
    // null: no such keys).
    void SetOptionsStore(ISettingsOptions* options) { m_options = options; }

    const std::string& ini_file() const { return m_ini_file; }
    const std::string& section() const { return m_section; }

  private:
    void ReadKeys(const NS_ZvSysIni::IniText& text);
    void ReadContractKeys(const NS_ZvSysIni::IniText& text);
    void WriteContractKeys(NS_ZvSysIni::IniText& text);
    void PublishProcessValues();
    // The options terminal's section (options_settings.cpp).
    bool IsOptions() const;
    void ReadOptionKeys(const NS_ZvSysIni::IniText& text);
    void WriteOptionKeys(NS_ZvSysIni::IniText& text);
    void ReadUnderlyingKeys(const NS_ZvSysIni::IniText& text);
    void WriteUnderlyingKeys(NS_ZvSysIni::IniText& text);

    CTradeAppSettings& m_s;
    std::string m_ini_file;
    std::string m_section;
    ISettingsFrame* m_frame;
    ISettingsInstruments* m_instruments;
    ISettingsOptions* m_options = nullptr;
};
