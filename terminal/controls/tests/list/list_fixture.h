// What the report list's gui tests share: a small owner of fixed texts that
// records the rows it is asked for, and a fixture with a shown host, lists
// made in it and their viewport as an image.
#pragma once

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <string>
#include <utility>
#include <vector>

#include "controls/core/list_owner.h"
#include "controls/list_view_ctrl.h"
#include "controls_test.h"

namespace QorControls::test {

// Row r, column c reads texts[r][c], or "r:c" past the given texts.
class TableOwner : public IListOwnerData {
  public:
    explicit TableOwner(int rows, std::vector<std::vector<std::string>> texts = {})
        : rows_(rows), texts_(std::move(texts)) {}
    void SetRows(int rows) { rows_ = rows; }
    void SetText(int row, int column, std::string text) {
        if (static_cast<int>(texts_.size()) <= row) texts_.resize(static_cast<size_t>(row) + 1);
        auto& line = texts_[static_cast<size_t>(row)];
        if (static_cast<int>(line.size()) <= column) {
            for (int c = static_cast<int>(line.size()); c <= column; ++c)
                line.push_back(std::to_string(row) + ":" + std::to_string(c));
        }
        line[static_cast<size_t>(column)] = std::move(text);
    }
    int ItemCount() const override { return rows_; }
    std::string CellText(int row, int column) const override {
        asked_.push_back(row);
        if (row < static_cast<int>(texts_.size()) &&
            column < static_cast<int>(texts_[static_cast<size_t>(row)].size()))
            return texts_[static_cast<size_t>(row)][static_cast<size_t>(column)];
        return std::to_string(row) + ":" + std::to_string(column);
    }
    std::vector<int>& Asked() const { return asked_; }

  private:
    int rows_;
    std::vector<std::vector<std::string>> texts_;
    mutable std::vector<int> asked_;
};

class ListTest : public ControlsTest {
  protected:
    static constexpr int kRowHeight = 20;

    void SetUp() override {
        ControlsTest::SetUp();
        other_ = new QLineEdit(host());
        other_->setGeometry(0, 280, 100, 20);
        other_->show();
    }

    // A list at (0, 0) of the host, 400 x 270, rows 20 pixels high.
    CListViewCtrl* MakeList(IListOwnerData* owner = nullptr) {
        auto* list = owner ? new CListViewCtrl(owner, host()) : new CListViewCtrl(host());
        list->setGeometry(0, 0, 400, 270);
        list->SetRowHeight(kRowHeight);
        list->show();
        return list;
    }
    // Columns of the given titles, `width` pixels each.
    static void AddColumns(CListViewCtrl* list, std::initializer_list<const char*> titles,
                           int width = 60) {
        for (const char* title : titles)
            list->InsertColumn(list->GetColumnCount(), QString::fromUtf8(title), LVCFMT_LEFT,
                               width);
    }
    // Rows of the rows model, one text per column.
    static void AddRows(CListViewCtrl* list, std::initializer_list<std::vector<const char*>> rows) {
        for (const std::vector<const char*>& texts : rows) {
            const int row = list->InsertItem(list->GetItemCount(), QString());
            for (size_t c = 0; c < texts.size(); ++c)
                list->SetItemText(row, static_cast<int>(c), QString::fromUtf8(texts[c]));
        }
    }
    // The focus on the list, or away from it (on a line edit of the host).
    void Focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 10000));
    }
    void FocusAway() { Focus(other_); }

    // The list's viewport as painted now.
    static QImage Shot(CListViewCtrl* list) { return list->viewport()->grab().toImage(); }
    // The centre of a cell in viewport coordinates, and its rectangle.
    static QRect Cell(CListViewCtrl* list, int row, int column) {
        return list->visualRect(list->model()->index(row, column));
    }
    static COLORREF CellPixel(const QImage& image, CListViewCtrl* list, int row, int column) {
        const QRect r = Cell(list, row, column);
        // Right of the centre, away from left-aligned text.
        return Pixel(image, r.right() - 4, r.center().y());
    }

  private:
    QLineEdit* other_ = nullptr;
};

}  // namespace QorControls::test
