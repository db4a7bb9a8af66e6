// CMoneyDoc: the money document. It keeps the whole table "part" of the
// money stream (VALMO_PART_REPL) in memory, files every row by its client
// code and keeps running totals: one total row per brokerage firm over its
// clients' rows (client code "=======") and one grand total over the firms'
// own rows ("Summa"). The money window reads one row of it; the limit
// dialogs and the report read the rest, all under the document's lock.
//
// Rows. The firm code of a row is the first four characters of its client
// code; a row whose code is its own firm code is a firm row, any other a
// client row of that firm. A row whose replAct is not 0 removes the row of
// its replID. A replacement whose client code differs from the old row's is
// filed as a removal of the old row and an insertion of the new one, so a
// row never stays filed under a code it no longer has.
//
// Totals. Every sum is made by the decimal library into the total's own
// field, never through floating point. A firm total adds the fourteen
// summed fields of each client row and is never removed (only a life-number
// change drops the totals). The grand total adds the ten money and pledge
// fields of each firm row, only the negative ones for a firm whose
// reference record (firm code + "000") has status bit 0 or 1, and
// vm_intercl and balance_money always.
//
// Refresh. A timer on the process's timer queue calls the refresh every
// period from construction on; while the changed flag is set (by every row
// or event that arrives) it posts the refresh message to the money view and
// to the three limit dialogs shown. The document never clears the flag:
// the refresh of the brokerage-firm and client limit lists does, and until
// one of them exists the view repaints every period.
//
// Threads and locks. The listeners run on the "base" connection's message
// thread under the stream's lock and take the document's lock: stream lock,
// then document lock, then the reference data's lock (the firm status). The
// destructor stops the timer, removes its listeners (which waits for one
// under way), asks the stream to close and only then waits, without the
// document's lock, for the stream to be removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/trade/document.h"
#include "base/trade/ui_post.h"
#include "ext/ref_ptr.h"
#include "ext/row.h"
#include "ext/schemes/part.h"

class CZvMQConnection;
class CZvPartDataStream;
class CTimerQueueTimer;
class IMessagePump;
struct ListColumnDef;

namespace money {

using part = ext::schemes::part::part;
using row = ext::row_buffer<part>;
using row_ref = ext::ref_ptr<row>;

inline constexpr char kFirmTotalCode[] = "=======";
inline constexpr char kGrandTotalCode[] = "Summa";
inline constexpr char kViewKey[] = "MoneyViewKey";

// The client code of a row, as its bytes.
std::string_view ClientCode(const row& r);
// Its first four characters.
std::string_view FirmCode(const row& r);
bool IsFirmRow(const row& r);

}  // namespace money

// Whether a's client code sorts before b's (byte comparison): the order of
// each firm's client rows.
bool CompareMoneyRowsByCode(const money::row_ref& a, const money::row_ref& b);

// The client rows by firm code, each vector in CompareMoneyRowsByCode
// order; operator[] inserts an empty vector for a firm without one.
using MoneyRowMap = std::map<std::string, std::vector<money::row_ref>>;

// The text of a cell of the money view (rows 0 money, 1 pledges, 2 total;
// columns 0 to 5) for the shown row `r`: the value printed by the decimal
// library, then FormatMoneyText with the kopeck switch. Empty without a
// row or outside the table.
std::string MoneyCellText(const money::row* r, int row, int column, bool copecks);

// The money view's six columns (and the terminating entry), registered once
// with the language modules.
ListColumnDef* GetMoneyColumnTable();

// A view of the document as it sees it.
class IMoneyView {
  public:
    virtual void ApplyProperties() = 0;

  protected:
    ~IMoneyView() = default;
};

struct CMoneyDocSettings {
    // The "base" connection; the stream is not opened without one.
    CZvMQConnection* connection = nullptr;
    // The refresh's posts; none without one.
    IUiPoster* poster = nullptr;
    // Whether the main frame marks a limit dialog as shown; without it, the
    // dialog's existence counts.
    std::function<bool(ui_target dialog)> dialog_shown;
    // The status of a firm's reference record (0 for a firm without one).
    std::function<int32_t(const std::string& firm_code)> firm_status;
    // ReAskPeriod in force when the document is made.
    uint32_t re_ask_period = 250;
    // The GUI thread's pump for the destructor's wait (a sleep without).
    IMessagePump* pump = nullptr;
    // The longest the destructor waits for the stream's close.
    uint32_t close_wait_ms = 5000;
};

class CMoneyDoc : public CZvDocument {
  public:
    // Starts the refresh timer; throws ext::win32_exception when it cannot.
    explicit CMoneyDoc(CMoneyDocSettings settings);
    ~CMoneyDoc() override;

    // Makes the money stream on the connection, listens to its rows, life
    // number and clear-deleted events and hands it to the connection.
    bool OnNewDocument() override;
    // Listens to `stream`, made and fed elsewhere, in place of its own.
    void UseStream(ext::ref_ptr<CZvPartDataStream> stream);
    // At exit: asks the stream to close and stops listening; no wait.
    void DetachFromStream();

    // The listeners (the connection's message thread, stream lock held).
    void OnNewRecord(const void* row);
    void OnPartLifeNumChanged(uint32_t life_num);
    void OnPartClearDeleted(uint32_t table, int64_t revision);
    // The timer's call.
    static void PartUpdateCallback(void* document);

    void AddMoneyView(IMoneyView* view);
    void RemoveMoneyView(IMoneyView* view);
    void ApplyViewProperties();

    // The document's lock, held while the containers below are read.
    std::mutex& Lock() const { return m_lock; }
    MoneyRowMap& ClientRows() { return m_clients; }
    const std::map<std::string, money::row_ref>& FirmTotals() const { return m_firm_totals; }
    const std::map<std::string, money::row_ref>& FirmRecords() const { return m_firms; }
    const money::row_ref& GrandTotal() const { return m_grand_total; }
    const std::map<int64_t, money::row_ref>& RecordsById() const { return m_by_id; }
    const std::map<int64_t, money::row_ref>& RecordsByRevision() const { return m_by_rev; }
    bool DataArrived() const { return m_data_arrived.load(std::memory_order_acquire); }
    // The changed flag: any thread, with or without the lock.
    bool Changed() const { return m_changed.load(std::memory_order_acquire); }
    void ClearChanged() { m_changed.store(false, std::memory_order_release); }

    // The row the money view shows, lock held: for a client user the row of
    // `client_code` among the firm's client rows, else the firm's record;
    // null when there is none.
    money::row_ref ShownRow(const std::string& firm_code, bool client_user,
                            const std::string& client_code);

  private:
    void Update();
    void Insert(const money::row_ref& n);
    void Replace(const money::row_ref& o, const money::row_ref& n);
    void Remove(const money::row_ref& o);
    void AddToTotals(const money::row& r);
    void SubtractFromTotals(const money::row& r);
    // Adds (or subtracts) a firm row to the grand total by its firm's rule.
    void GrandTotalStep(const money::row& r, bool subtract);
    int32_t FirmStatus(std::string_view firm);

    CMoneyDocSettings m_settings;
    ext::ref_ptr<CZvPartDataStream> m_stream;
    mutable std::mutex m_lock;
    MoneyRowMap m_clients;
    std::map<std::string, money::row_ref> m_firm_totals;
    std::map<std::string, money::row_ref> m_firms;
    money::row_ref m_grand_total;
    std::map<int64_t, money::row_ref> m_by_id;
    std::map<int64_t, money::row_ref> m_by_rev;
    std::atomic<bool> m_data_arrived{false};
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_closing{false};
    std::vector<IMoneyView*> m_views;
    std::unique_ptr<CTimerQueueTimer> m_timer;  // last: its first call comes at once
};
