// The report lists, below both looks (the list has one look): a list holding
// its rows, sorted by a header click, and an owner-data list of 1,000 rows
// over a store that a thread of its own keeps changing, refreshed every
// 250 ms as the market windows are.
#include <QTimer>
#include <random>
#include <thread>

#include "controls/flat_header_ctrl.h"
#include "controls/list_view_ctrl.h"
#include "gallery.h"
#include "testing/list_demo_store.h"

namespace gallery {

namespace {

using namespace QorControls;

// The writer thread changes the store while the timer, on the thread of the widgets, has the list
// refresh from it through the owner. The two are not synchronised here, so rows change between
// refreshes.
class OwnerDataDemo : public QWidget {
  public:
    explicit OwnerDataDemo(QWidget* parent) : QWidget(parent), owner_(store_) {
        store_.Append(1000);
        list_ = new CListViewCtrl(&owner_, this);
        for (int c = 0; c < testing::DemoOwner::kColumns; ++c)
            list_->InsertColumn(c, QStringLiteral("Field %1").arg(c),
                                c == 3 || c == 4 ? LVCFMT_RIGHT : LVCFMT_LEFT, 70);
        list_->SetGridStyle(LIST_GRID_HORZ | LIST_GRID_VERT | LIST_ZEBRA_ROWS);
        list_->SetExtendGrid(true);
        list_->Refresh();
        refresh_.setInterval(250);
        connect(&refresh_, &QTimer::timeout, list_, &CListViewCtrl::Refresh);
        refresh_.start();
        // Started last, once the store has the 1000 rows that the index (0 to 999) relies on.
        // Twenty changes every 50 ms make about 100 per refresh; the fixed seed repeats the same
        // row sequence on each run.
        writer_ = std::jthread([this](std::stop_token stop) {
            std::mt19937 random(3);
            while (!stop.stop_requested()) {
                for (int i = 0; i < 20; ++i) store_.Change(static_cast<int>(random() % 1000));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    // The writer has to end before the store goes. The list is deleted here because QWidget would
    // delete it as a child only after the members, leaving it with a destroyed owner.
    ~OwnerDataDemo() override {
        writer_.request_stop();
        writer_.join();
        delete list_;
    }

  protected:
    void resizeEvent(QResizeEvent*) override { list_->setGeometry(rect()); }

  private:
    // Declared before the owner, which is constructed from it.
    testing::DemoStore store_;
    testing::DemoOwner owner_;
    CListViewCtrl* list_ = nullptr;
    QTimer refresh_;
    std::jthread writer_;
};

}  // namespace

CListViewCtrl* AddListControls(QWidget* area) {
    auto* rows = new CListViewCtrl(area);
    // With an area 250 high the list ends at y 209, which leaves room for the 24-high buttons that
    // AddColumnControls puts at 215.
    rows->setGeometry(10, 10, 420, area->height() - 50);
    rows->InsertColumn(0, QStringLiteral("Code"), LVCFMT_LEFT, 90);
    rows->InsertColumn(1, QStringLiteral("Price"), LVCFMT_RIGHT, 90);
    rows->InsertColumn(2, QStringLiteral("Date"), LVCFMT_CENTER, 90);
    rows->InsertColumn(3, QStringLiteral("Note"), LVCFMT_LEFT, 90);
    // Compared as plain text, "112340.5" would come before "98.75" and "01/02/2025" before
    // "15/11/2024", hence the types.
    rows->Header()->SetColumnType(1, LIST_TYPE_REAL);
    rows->Header()->SetColumnType(2, LIST_TYPE_DATE);
    const char* texts[][4] = {
        {"RTS-12.24", "112340.5", "20/12/2024", "futures"},
        {"Si-3.25", "98.75", "01/02/2025", "currency"},
        {"GAZR-6.25", "15230", "31/01/2025", "shares"},
        {"BR-1.25", "74.1", "15/11/2024", "oil"},
        {"GOLD-3.25", "2650.3", "01/03/2025", "metal"},
    };
    for (const auto& row : texts)
        rows->AppendRowTexts3(rows->GetItemCount(), {QString(), row[0], row[1], row[2]});
    // The row number indexes the array too, so this must run before anything reorders the rows.
    for (int r = 0; r < rows->GetItemCount(); ++r)
        rows->SetItemText(r, 3, QString::fromUtf8(texts[r][3]));
    rows->SetGridStyle(LIST_ZEBRA_COLUMNS | LIST_GRID_HORZ);
    rows->SetExtendGrid(true);
    rows->AutoSizeColumns(false);

    auto* owner_data = new OwnerDataDemo(area);
    owner_data->setGeometry(440, 10, area->width() - 450, area->height() - 20);
    return rows;
}

}  // namespace gallery
