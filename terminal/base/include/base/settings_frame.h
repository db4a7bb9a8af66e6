// What the terminal settings ask of the main frame, and the main frame's
// small records and helpers.
//
// ISettingsFrame: the frame's operations that the settings' setters call
// after they change a value (the tool and status bars, the caption, the
// last-deal strip, the menu items, the panes' captions, the instruments
// windows, the documents' tips). The main frame implements it; tools and
// tests pass a frame of their own. Every call is on the GUI thread and may
// throw; the setters say which failures they report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zvsys/zv_time.h"

class CSerialObject;
class CWorkplaceDoc;

// An instruments window as the application keeps it (CMyFormView).
class IInstrumentWindow {
  public:
    // A copy of the window's view key, "MyFormViewKey#<isin>#<n>".
    virtual std::string GetViewKey() const = 0;
    // Builds the window's parts again after a setting changed them.
    virtual void ReCreate() = 0;

  protected:
    ~IInstrumentWindow() = default;
};

class ISettingsFrame {
  public:
    // The tool bar (0xE800) or the status bar (0xE801) shown or hidden.
    virtual void ShowControlBar(uint32_t bar_id, bool show) = 0;
    // The caption shown or hidden.
    virtual void ShowCaption(bool show) = 0;
    // The last-deal strip made or destroyed.
    virtual void ShowLastDeal(bool show) = 0;
    // The menu bar's clock and user name items shown or hidden.
    virtual void ShowMenuTime(bool show) = 0;
    virtual void ShowMenuNameDiler(bool show) = 0;
    // The deals, repo deals, own deals, own repo deals and positions views
    // fill their instrument lists again, keeping the choice.
    virtual void RefillInstrumentLists() = 0;
    // Every window of the application refreshes (CTradeApp::RefreshAllWindow).
    virtual void RefreshAllWindow() = 0;
    // The docking panes read their captions again.
    virtual void RefreshAllPanes() = 0;
    // The traded-contracts document updates all its views.
    virtual void UpdateTradedContractsViews() = 0;
    // The money view refreshes; every instruments window refreshes.
    virtual void RefreshMoneyView() = 0;
    virtual void RefreshInstrumentWindows() = 0;
    // The docking frame's SetDockingType with `apply`: the effective value.
    virtual int32_t SetFrameDockingType(int32_t type, bool apply) = 0;
    // The wait cursor while the instruments windows are rebuilt.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The trade document, when it exists, makes its aggregated order-book
    // stream again; false when there is no document.
    virtual bool ReInitAggrStream() = 0;
    // The application's instruments windows (its instrument-window map).
    virtual std::vector<IInstrumentWindow*> InstrumentWindows() = 0;
    // The tab pane holding the view key hides its inactive views.
    virtual void HideInactiveViews(const std::string& view_key) = 0;
    // The traded-contracts, market-maker and orders-log documents pass the
    // tip switch to their views; the list controls' header tips follow it.
    virtual void SetDocumentToolTips(bool enable) = 0;
    virtual void EnableHeaderToolTips(bool enable) = 0;

  protected:
    ~ISettingsFrame() = default;
};

// The frame's forwarders to its workplace document: the entry replaced
// (the document owns it and is marked modified), the entries of a prefix
// removed.
void FrameSetEntry(CWorkplaceDoc& doc, const std::string& name,
                   std::unique_ptr<CSerialObject> object);
void FrameRemoveEntriesByPrefix(CWorkplaceDoc& doc, std::string_view prefix);

// Whether anything is at the path: a file, a folder, or a link, even one
// whose target is gone (the link itself is looked at, not followed).
bool FileExists(const std::string& path);

// Hour, minute and second of a deal moment in local time; each -1 when the
// moment cannot be converted.
struct DealTimeParts {
    int hour = -1, minute = -1, second = -1;
};
// A time value: seconds since 1970-01-01 00:00 UTC.
DealTimeParts LocalTimeParts(int64_t time_value);
// A moment of the messages' time type, taken as local time.
DealTimeParts LocalTimeParts(const ZvTIME& moment);
