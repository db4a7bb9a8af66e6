// CIndexVqnDoc: the index document. It keeps the rows of the exchange's
// indices (table vqn_index of VQN_INDEX_REPL) in display order
// (IndexRowLess) and tells the index view, through a timer on the process's
// timer queue, that they changed.
//
// A row of a known replID replaces its row in place (even under a new
// name); a new one is inserted at its place by bisection; a row whose
// replAct is not 0 removes the row of its replID (a deleted index is not
// shown). A life-number change drops every row; a clear-deleted of table 0
// removes the rows below its revision. Each sets the changed flag, which
// the view clears when it has handled the refresh: until then every tick
// posts it.
//
// Threads and locks. The listeners run on the "base" connection's message
// thread under the stream's lock and take the document's lock. The timer's
// thread takes the document's lock and only posts. The destructor stops the
// timer, removes its listeners (which waits for one under way), asks the
// stream to close and only then waits, without the document's lock, for the
// stream to be removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/trade/document.h"
#include "base/trade/ui_post.h"
#include "ext/ref_ptr.h"
#include "ext/row.h"
#include "ext/schemes/vqn_index.h"

class CZvMQConnection;
class CZvIndexDataStream;
class CTimerQueueTimer;
class IMessagePump;

namespace vqn {

using table = ext::schemes::vqn_index::vqn_index;
using row = ext::row_buffer<table>;
using row_ref = ext::ref_ptr<row>;

inline constexpr char kViewKey[] = "IndexVqnViewKey";

}  // namespace vqn

// The display order: a name beginning with "VQNI" before one that does not;
// within a class, the names by the locale's collation (case-sensitive).
bool IndexRowLess(const vqn::row& a, const vqn::row& b);

// The text of a cell of the index view (columns 0 to 8): the name, the
// value, the change in points ("%+.2f") and percent (empty for a previous
// close of 0), the time of the last change (empty before 1970), open, min,
// max and previous close.
std::string IndexCellText(const vqn::row& r, int column);
// The row's picture: 1 (up) when the value exceeds the previous close by
// more than 0.000001, 2 (down) when it is below it by more, else 0.
int IndexArrow(const vqn::row& r);

// A view of the document as it sees it.
class IIndexVqnView {
  public:
    virtual void ApplyProperties() = 0;

  protected:
    ~IIndexVqnView() = default;
};

struct CIndexVqnDocSettings {
    CZvMQConnection* connection = nullptr;  // "base"; no stream without one
    IUiPoster* poster = nullptr;            // the refresh's posts
    uint32_t re_ask_period = 250;           // ReAskPeriod when made
    IMessagePump* pump = nullptr;           // the destructor's wait
    uint32_t close_wait_ms = 5000;
};

class CIndexVqnDoc : public CZvDocument {
  public:
    // Starts the timer (first call at once, then every period); throws
    // ext::win32_exception when it cannot.
    explicit CIndexVqnDoc(CIndexVqnDocSettings settings);
    ~CIndexVqnDoc() override;

    bool OnNewDocument() override;
    // Listens to `stream`, made and fed elsewhere, in place of its own.
    void UseStream(ext::ref_ptr<CZvIndexDataStream> stream);
    // At exit: asks the stream to close and stops listening; no wait.
    void RequestStreamClose();

    // The listeners (the connection's message thread, stream lock held).
    void OnNewRecord(const void* row);
    void OnVQNIndexLifeNumChanged(uint32_t life_num);
    void OnVQNIndexClearDeleted(uint32_t table, int64_t revision);
    // The timer's call.
    static void CommonUpdateCallback(void* document);

    void AddIndexView(IIndexVqnView* view);
    void RemoveIndexView(IIndexVqnView* view);
    void ApplyPropertiesToViews();

    // The document's lock, held while the rows and the flag are read.
    std::mutex& Lock() const { return m_lock; }
    const std::vector<vqn::row_ref>& Rows() const { return m_rows; }
    bool Changed() const { return m_changed; }
    void ClearChanged() { m_changed = false; }

  private:
    void Update();

    CIndexVqnDocSettings m_settings;
    ext::ref_ptr<CZvIndexDataStream> m_stream;
    std::vector<vqn::row_ref> m_rows;
    bool m_changed = false;
    mutable std::mutex m_lock;
    std::atomic<bool> m_closing{false};
    std::vector<IIndexVqnView*> m_views;
    std::unique_ptr<CTimerQueueTimer> m_timer;  // last: its first call comes at once
};
