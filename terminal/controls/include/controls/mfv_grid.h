// CMFVGrid: a small, flat, read-only grid of a caption row above a value
// row, every cell centred, each column as wide as its widest text plus 6.
// Values are refreshed often, so SetValues compares first and repaints as
// little as it can: nothing when no text changed, only the value row when no
// column width changed, the whole grid otherwise. The grid keeps its own
// copy of the font it is given. GUI thread only.
#pragma once

#include <QFont>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "controls/core/value_grid_model.h"

struct ListColumnDef;
class QPainter;

namespace QorControls {

class CMFVGrid : public QWidget {
    Q_OBJECT

  public:
    explicit CMFVGrid(QWidget* parent = nullptr);

    // A copy of the font (null: the widget's own); the rows and columns are
    // measured again before the next painting.
    void SetFont(const QFont* font, bool redraw);
    // Row 0 (made when missing) and `count` columns titled by the table.
    void SetHeaders(const ListColumnDef* table, int count);
    // values[1], values[2], ... (at most `max`) into the value row's cells,
    // values[0] unused; makes both rows when missing.
    void SetValues(const std::vector<std::string>& values, int max);
    void SetRowCount(int count);
    void SetColumnCount(int count);

    const ValueGridModel& Model() const { return m_model; }
    // The value row's rectangle (row 1 across the client width).
    QRect ValueRowRect() const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QFont GridFont() const { return m_font ? *m_font : font(); }
    ValueGridModel::Extent Measurer() const;
    void DrawRow(QPainter& p, size_t row, int top);

    ValueGridModel m_model;
    std::optional<QFont> m_font;
};

}  // namespace QorControls
