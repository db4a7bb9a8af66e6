/*
 * Draws a small sort picture in one header column of a list view. A header click only emits
 * columnClicked; the column and picture are set in SetSortArrow. PlaceGlyph then keeps the picture
 * at that column's right edge as sections, geometry or scroll position change.
 */
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>

#include "controls/flat_header_ctrl.h"
#include "gui/my_form_view.h"

namespace {

// The glyphs are the program's own pictures, never a language pack's.
QPixmap Glyph(int order) {
    const int id = order == 1 ? 7622 : order == 2 ? 7621 : 7620;
    return QPixmap(QStringLiteral(":/instruments/%1.png").arg(id));
}

constexpr int kGlyphWidth = 16;

}  // namespace

CSortPriceLC::CSortPriceLC(QorControls::IListOwnerData* owner, QWidget* parent)
    : CListViewCtrl(owner, parent) {
    // A click on the header sorts nothing here: the window decides.
    QHeaderView* header = Header();
    // The null slot matches every connection from this signal to this object, so this must come
    // before the connect below or it would drop that one too.
    disconnect(header, &QHeaderView::sectionClicked, this, nullptr);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { emit columnClicked(column); });
    for (auto signal : {&QHeaderView::sectionResized, &QHeaderView::sectionMoved})
        connect(header, signal, this, [this] { PlaceGlyph(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceGlyph(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceGlyph(); });
}

void CSortPriceLC::SetSortArrow(int column, int order) {
    // A column out of range leaves the earlier arrow as it was.
    if (column < 0 || column >= GetColumnCount()) return;
    if (!m_glyph) {
        m_glyph = new QLabel(Header()->viewport());
        // Clicks on the picture fall through to the header, so columnClicked still fires there.
        m_glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_glyph->setObjectName(QStringLiteral("sortGlyph"));
    }
    m_glyph_column = column;
    m_glyph_order = order;
    m_glyph->setPixmap(Glyph(order));
    m_glyph->resize(kGlyphWidth, kGlyphWidth);
    PlaceGlyph();
    m_glyph->show();
}

int CSortPriceLC::GetHeaderExtraWidth(int column) const {
    return CListViewCtrl::GetHeaderExtraWidth(column) +
           (column == m_glyph_column ? kGlyphWidth : 0);
}

void CSortPriceLC::PlaceGlyph() {
    if (!m_glyph || m_glyph_column < 0) return;
    QHeaderView* header = Header();
    const int x =
        header->sectionViewportPosition(m_glyph_column) + header->sectionSize(m_glyph_column);
    // A section starting at 100 and 80 wide ends at 180, so the picture starts at 162, two pixels
    // short of the edge; in a header 24 high its top is 4.
    m_glyph->move(x - kGlyphWidth - 2, (header->height() - kGlyphWidth) / 2);
    m_glyph->setVisible(!header->isSectionHidden(m_glyph_column) &&
                        header->sectionSize(m_glyph_column) > 0);
}
