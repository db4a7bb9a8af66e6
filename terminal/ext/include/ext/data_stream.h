// ext::CZvDataStreamBase: the base of every replication data stream a
// terminal or the launcher keeps in memory. It owns the replication
// client's data stream and the stream's custom scheme, keeps the state word
// its connection's service pass acts on, handles every notification of the
// replication client, keeps the next revision of each table and the
// filters, switches between a snapshot server and the online server, times
// every row, and tells its listeners of life-number changes, deletions and
// data blocks. Subclasses give the scheme (CreateScheme) and file the rows
// (OnData).
//
// A stream is registered with one CZvMQConnection (AddDataStream), whose
// message thread acts on the state word at each service pass:
//   0 new               Create          (sets 1, or 7 on failure; stays 0
//                                        when it should be tried again)
//   1 created,
//   2 reopen requested  Open            (3 when it reports success)
//   5 close requested   Close           (6, still registered)
//   7 close and remove  Close, listeners bound to the connection removed,
//                       dropped from the connection (8)
//   3 open, 4 closed on complete, 6 closed, 8 removed: nothing.
// A notification that reports a failure sets 2 (unless the state is 0 or
// 4, or a close is asked for or done: 5 to 8), so that the next pass opens
// the stream again. No notification takes a stream out of 5 to 8: a close
// asked for always reaches the pass that releases the channel, and an
// owner waiting for 6 or 8 gets it.
//
// Threads and locks: Create, Open and Close run on the message thread with
// the connection's lock and the stream's lock held; rows and notifications
// arrive on the same thread, inside the replication client. The stream's
// lock is re-entrant and guards the state word, the records of the
// subclass, the revisions, filters, addresses, statistics and the listener
// lists; OnNotification holds it for its whole run, so listeners run with
// it held. The base takes it around OnData only for the statistics: each
// subclass enters it inside its OnData. Other threads read a stream only
// through a lock reader (ext/stream_locker.h). Lock order: a connection's
// lock before a stream's, never the other way. The state word, the online
// flag and the time of the last row may be read without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ext/listener_list.h"
#include "ext/string.h"
#include "zvreplclient/repl.h"
#include "zvsys/lock.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

class CZvMQConnection;

namespace ext {

struct library_calls;

class CZvDataStreamBase {
  public:
    enum State : int32_t {
        kNew = 0,
        kCreated = 1,
        kReopenRequested = 2,
        kOpened = 3,
        kClosedOnComplete = 4,
        kCloseRequested = 5,
        kClosed = 6,
        kRemoveRequested = 7,
        kRemoved = 8,
    };

    // GetStreamType: snapshot then online data, or online data only; the
    // 0x100 bit makes the stream ask for its data itself at SCHEME_IS_SET.
    static constexpr uint32_t kTypeOnline = 0x101;
    static constexpr uint32_t kTypeOnlyOnline = 0x102;

    // Row times of one table, in milliseconds.
    struct table_statistics {
        int32_t block_records = 0;
        double block_average = 0;
        double block_minimum = 100000000.0;
        double block_maximum = 0;
        int32_t total_records = 0;
        double total_average = 0;
        double total_minimum = 100000000.0;
        double total_maximum = 0;

        void reset_block() {
            block_records = 0;
            block_average = 0;
            block_minimum = 100000000.0;
            block_maximum = 0;
        }
        void add(double ms);
    };

    // A null connection is allowed where no stream is opened (the library's
    // own calls are used then).
    explicit CZvDataStreamBase(CZvMQConnection* connection);
    // Waits for any thread inside the stream's lock, then frees the scheme
    // and the data stream. Subclass destructors remove their own listener
    // registrations first.
    virtual ~CZvDataStreamBase();
    CZvDataStreamBase(const CZvDataStreamBase&) = delete;
    CZvDataStreamBase& operator=(const CZvDataStreamBase&) = delete;

    // Virtual operations in their fixed order.
    // The name used in log lines: a copy of the name, or a display name.
    virtual basic_string<char> GetName();
    // Builds the stream's custom scheme (one reference, owned by the
    // caller); the library's code. The base has none: COMMON:NOT_IMPLEMENTED.
    virtual ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme);
    virtual void OnClose();
    virtual void OnCloseOnComplete();
    // The four events: the base tells its listeners.
    virtual void LifeNumChanged(uint32_t life_num);
    virtual void ClearDeleted(uint32_t table, int64_t revision);
    virtual void OnDataBegin();
    virtual void OnDataEnd();
    // The type flags the stream opens with (kTypeOnline by default).
    virtual uint32_t GetStreamType();
    virtual void Create();
    // True when the stream counts as opened.
    virtual bool Open();
    virtual void Close();
    // One row of the table at that index. May throw: the row is then logged
    // and dropped. A table index outside the scheme is passed on as well.
    virtual void OnData(ZvDBRecord* record, uint64_t table) = 0;

    // State word.
    void SetState(int32_t state);
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    bool IsClosed() const { return GetState() == kRemoved; }
    bool IsCloseRequested() const { return GetState() == kRemoveRequested; }
    bool IsClosedOnComplete() const { return GetState() == kClosedOnComplete; }
    // 7 unless the state is 7 or 8 already.
    void RequestClose();
    // 5 unless the state is 5, 6, 7 or 8 already.
    void RequestReopen();
    // Adds a filter text for table `table` to the filter list; the stream
    // sends its filters when it sets its scheme, so add them before it is
    // registered with its connection.
    void AddFilter(uint64_t table, std::string text);
    // Set by the first ONLINE, never cleared.
    bool IsOnline() const { return m_online.load(std::memory_order_acquire); }
    // Milliseconds since the last row began to be filed (since construction
    // before the first row).
    double GetTimeSinceLastData() const;

    CZvLock* GetLock() { return &m_lock; }
    CZvMQConnection* GetConnection() const { return m_connection; }

    // Copies, taken under the stream's lock.
    uint32_t GetLifeNum();
    std::vector<int64_t> GetNextRevisions();
    std::string GetOpenAddress();
    bool IsOnSnapshot();
    std::vector<table_statistics> GetStatistics();

    // Listeners, told newest first, with the stream's lock held. Adding and
    // removing take the lock.
    template <class Owner>
    void AddLifeNumListener(Owner* owner, void (Owner::*handler)(uint32_t)) {
        CZvLockGuard guard(m_lock);
        m_life_num_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddClearDeletedListener(Owner* owner, void (Owner::*handler)(uint32_t, int64_t)) {
        CZvLockGuard guard(m_lock);
        m_clear_deleted_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddDataBeginListener(Owner* owner, void (Owner::*handler)()) {
        CZvLockGuard guard(m_lock);
        m_data_begin_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddDataEndListener(Owner* owner, void (Owner::*handler)()) {
        CZvLockGuard guard(m_lock);
        m_data_end_listeners.add(owner, handler);
    }
    void RemoveLifeNumListener(const void* owner);
    void RemoveClearDeletedListener(const void* owner);
    void RemoveDataBeginListener(const void* owner);
    void RemoveDataEndListener(const void* owner);
    // Every listener of the four lists bound to `owner`.
    void RemoveListenersBoundTo(const void* owner);

    void NotifyLifeNumChanged(uint32_t life_num);
    void NotifyClearDeleted(uint32_t table, int64_t revision);
    void NotifyDataBegin();
    void NotifyDataEnd();

    // The callback given to the replication client, with the stream as its
    // user value: a notification goes to OnNotification, a row to OnData.
    // Nothing it calls can throw past it.
    static void DataStreamCallback(ZvDBRecord* record, uint64_t table, ZvMsg* message, void* user,
                                   uint64_t size);
    // One notification of the replication client, under the stream's lock.
    void OnNotification(ZvMsg* message);
    // The next open goes to the snapshot server at `address`.
    void SwitchToSnapshotServer(const char* address);
    // Back from a snapshot server: the data stream is closed and opened
    // again at the stream's own name by the next pass.
    void SwitchToOnlineServer();

  protected:
    const library_calls& Calls() const { return m_calls; }

    // Set by subclasses before the stream opens: the tables that get a
    // filter and one filter text each, in the same order.
    std::vector<uint64_t> m_filtered_tables;
    std::vector<std::string> m_filters;
    // One per table of the scheme: the revision the stream asks for data
    // from. Subclasses that check revisions keep theirs one past the last
    // row they accepted.
    std::vector<int64_t> m_next_revisions;
    // The replication stream's name; set by the subclass constructor.
    basic_string<char> m_name;
    ZvReplDatastream m_data_stream = nullptr;
    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;

  private:
    // The notification's own step; true when the reopen rule follows.
    bool HandleNotification(uint32_t code, ZvMsg* message, const std::string& name);
    void OnOpened(const std::string& name);
    void OnSchemeIsSet(const std::string& name);
    void OnOnline(ZvMsg* message, const std::string& name);
    bool OnClosedByServer(ZvMsg* message, const std::string& name);
    void OnDataEndNotification(const std::string& name);
    bool OnClearDeletedNotification(ZvMsg* message, const std::string& name);
    void OnLifeNumNotification(const std::string& name);
    // Sets 2 unless the state is 0 or 4 or the stream is closing.
    void ApplyReopenRule();
    // A close asked for or done, for a reopen or for good (5 to 8).
    bool IsClosing() const {
        const int32_t state = GetState();
        return state >= kCloseRequested && state <= kRemoved;
    }
    void OnRow(ZvDBRecord* record, uint64_t table);
    void LogDroppedRow(uint64_t table, const char* what) noexcept;
    void LogCloseStatistics(const std::string& name);

    CZvMQConnection* m_connection;
    const library_calls& m_calls;
    uint32_t m_life_num = 0;
    std::atomic<int32_t> m_state{kNew};
    bool m_on_snapshot = false;
    std::atomic<bool> m_online{false};
    std::string m_open_address;
    CZvLock m_lock;
    double m_ticks_per_ms;
    std::atomic<uint64_t> m_last_row_start;
    std::vector<table_statistics> m_statistics;
    listener_list<uint32_t> m_life_num_listeners;
    listener_list<uint32_t, int64_t> m_clear_deleted_listeners;
    listener_list<> m_data_begin_listeners;
    listener_list<> m_data_end_listeners;
};

}  // namespace ext
