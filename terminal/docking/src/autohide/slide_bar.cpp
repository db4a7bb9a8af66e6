/*
 * Draws the tabs of a bar's panes and turns a click on one into a slide-out. PlaceTabs is the one
 * source of tab rectangles, so painting, hit-testing and TabRect agree; it measures afresh on each
 * call and nothing needs invalidating when tabs change. The bar makes its slide-out on the first
 * click and reuses it. The two call each other: the bar shows and closes the slide-out, which
 * calls ClearActive when it closes or has slid in.
 */
#include "docking/slide_bar.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "docking/generic_pane.h"
#include "docking/pane_caption.h"

namespace Docking {

namespace qc = QorControls;

namespace {

QColor ToColor(COLORREF c) {
    return QColor(qc::GetRValue(c), qc::GetGValue(c), qc::GetBValue(c));
}

// The dock font's bar thickness: its point size times 1.9, truncated; 14
// without a screen or metrics.
int FontBarThickness(const QFont& font) {
    // With a font 16 pixels high at 96 dpi: 16 * 72 / 96 = 12 points, times 1.9 is 22.8, so 22.
    if (!QGuiApplication::primaryScreen()) return 14;
    const int dpi = qc::LogPixelsY();
    const int points = dpi > 0 ? qc::MulDiv(QFontMetrics(font).height(), 72, dpi) : 0;
    return points > 0 ? static_cast<int>(points * 1.9) : 14;
}

// A gradient whose first and last pixels are exactly the two colours.
void GradientFill(QPainter& p, const Rect& r, COLORREF from, COLORREF to, bool vertical) {
    if (r.Empty()) return;
    // The ends sit on pixel centres, as the right and bottom edges are exclusive: a fill from 10
    // to 20 runs from 10.5 to 19.5.
    const QPointF start(r.left + 0.5, r.top + 0.5);
    const QPointF end =
        vertical ? QPointF(r.left + 0.5, r.bottom - 0.5) : QPointF(r.right - 0.5, r.top + 0.5);
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, ToColor(from));
    gradient.setColorAt(1, ToColor(to));
    p.fillRect(qc::ToQRect(r), gradient);
}

}  // namespace

CSlideBar::CSlideBar(int style, CMDIDockFrame* frame, QWidget* parent)
    : QWidget(parent), style_(style), frame_(frame) {
    setObjectName(QStringLiteral("SlideBar%1").arg(CMDIDockFrame::kSlideBarId));
    setAttribute(Qt::WA_OpaquePaintEvent);
    ComputeThickness();
    hide();
}

CSlideBar::~CSlideBar() {
    // The slide-out is a child of the client area, not of the bar, so Qt would not delete it along
    // with the bar.
    delete slide_out_;
}

void CSlideBar::ComputeThickness() {
    // The left and right bars write with the vertical font: the same font
    // turned, so of the same thickness.
    thickness_ = FontBarThickness(CurrentPaneLook().font) + kBarThicknessExtra;
}

int CSlideBar::TabCount() const {
    int n = 0;
    for (const CTabPane* pane : panes_) n += pane->VisibleTabCount();
    return n;
}

int CSlideBar::GetSize() const {
    return TabCount() > 0 ? thickness_ : 0;
}

void CSlideBar::AddPane(CTabPane* pane) {
    // A pane listed twice would have its tabs drawn and counted twice.
    if (!pane || std::find(panes_.begin(), panes_.end(), pane) != panes_.end()) return;
    panes_.push_back(pane);
    update();
}

void CSlideBar::RemovePane(CTabPane* pane) {
    const auto it = std::find(panes_.begin(), panes_.end(), pane);
    if (it == panes_.end()) return;
    panes_.erase(it);
    // The pane is still alive here, so Close may hide its window and give it back to the frame;
    // ForgetPane is for the case where it may not be touched.
    if (slide_out_ && slide_out_->ShownPane() == pane) slide_out_->Close();
    if (pane == active_) active_ = nullptr;
    // The remaining tabs move up, so the remembered rectangle no longer belongs to the clicked
    // tab.
    clicked_ = {};
    update();
}

void CSlideBar::ForgetPane(const CTabPane* pane) {
    // The slide-out lets go first. From here on the pointer is only compared, never followed.
    if (slide_out_) slide_out_->ForgetPane(pane);
    if (pane == active_) active_ = nullptr;
    panes_.erase(std::remove(panes_.begin(), panes_.end(), pane), panes_.end());
    update();
}

void CSlideBar::SetOffsets(int start, int end) {
    // The offsets are used when a tab is clicked; a pane that is already out keeps its place.
    if (start == start_offset_ && end == end_offset_) return;
    start_offset_ = start;
    end_offset_ = end;
    update();
}

void CSlideBar::ClearActive() {
    active_ = nullptr;
    update();
}

void CSlideBar::Repaint() {
    update();
}

void CSlideBar::OnPaneChanged(CTabPane* pane) {
    if (pane && pane->VisibleTabCount() > 0) {
        update();
        return;
    }
    if (slide_out_) slide_out_->Close();
    // GetSize is now 0, so a new layout can take the bar's room away. With tabs of other panes
    // left, a repaint is enough.
    if (TabCount() == 0 && frame_)
        frame_->RecalcLayout(true);
    else
        update();
}

std::vector<BarTabPlace> CSlideBar::PlaceTabs() const {
    const QFontMetrics fm(CurrentPaneLook().font);
    // One entry per pane, even for a pane without visible tabs, so that the pane index in a place
    // is also the index into panes_.
    std::vector<BarPaneTabs> tabs(panes_.size());
    int active = -1;
    for (size_t p = 0; p < panes_.size(); ++p) {
        if (panes_[p] == active_) active = static_cast<int>(p);
        const std::vector<TabRecord>& records = panes_[p]->Tabs();
        for (size_t t = 0; t < records.size(); ++t) {
            if (!records[t].visible) continue;
            // The index in the pane's full tab list is kept, not the count of visible ones: with
            // tab 0 hidden, the first tab on the bar is 1, which SelectTabAt and Tabs()
            // understand.
            tabs[p].tabs.push_back(static_cast<int>(t));
            tabs[p].lengths.push_back(
                BarTabLength(fm.horizontalAdvance(QString::fromStdString(records[t].caption))));
        }
    }
    return PlaceBarTabs(Side(), {0, 0, width(), height()}, tabs, active);
}

Rect CSlideBar::TabRect(const CTabPane* pane, int tab) const {
    for (const BarTabPlace& place : PlaceTabs())
        if (panes_[place.pane] == pane && place.tab == tab) return place.rect;
    return {};
}

void CSlideBar::paintEvent(QPaintEvent*) {
    const PaneLook look = CurrentPaneLook();
    QPainter p(this);
    qc::FillSolidRect(p, {0, 0, width(), height()}, look.pane_face);
    const std::vector<BarTabPlace> places = PlaceTabs();
    if (places.empty()) return;
    const bool vertical_bar = IsVerticalBar(Side());
    const COLORREF highlight = qc::SysColor(qc::COLOR_BTNHIGHLIGHT);
    const QFontMetrics fm(look.font);
    // The left and right bars' titles run downwards; every title has the
    // font's height.
    text_height_ = fm.height();
    p.setFont(look.font);
    for (const BarTabPlace& place : places) {
        const CTabPane* pane = panes_[place.pane];
        const Rect& r = place.rect;
        const int s = place.side;
        // Only the selected tab of the pane that is out gets the hot colour; the pane's other tabs
        // are turned like it but keep the plain face.
        const bool hot = pane == active_ && place.tab == pane->Selected();
        const COLORREF face = hot ? look.hot : look.pane_face;
        const Point start = BarTabGradientStart(s, r);
        const Rect fill{start.x, start.y, r.right, r.bottom};
        // The highlight lies at the rounded end of the tab and the face colour at its open end.
        // The active pane's tabs are drawn with the opposite side, so their gradient turns too.
        if (s == kSideLeft || s == kSideTop)
            GradientFill(p, fill, face, highlight, !vertical_bar);
        else
            GradientFill(p, fill, highlight, face, !vertical_bar);
        const std::array<Point, 6> outline = BarTabOutline(s, r);
        DrawPolyline(p, outline, look.shadow);
        const QString title = QString::fromStdString(pane->Tabs()[place.tab].caption);
        if (!vertical_bar) {
            qc::DrawText(p, title, {r.left + 4, r.top, r.right - 4, r.bottom},
                         qc::DT_CENTER | qc::DT_VCENTER | qc::DT_SINGLELINE | qc::DT_END_ELLIPSIS,
                         look.tab_text);
            continue;
        }
        p.save();
        // The clip is set before the painter is turned, so it is in bar coordinates. It keeps 6
        // pixels free at both ends and cuts a long title, which has no ellipsis here.
        p.setClipRect(QRect(r.left, r.top + 6, r.Width(), std::max(0, r.Height() - 12)));
        // After the turn, text runs down and its lines grow to the left, so the origin is the
        // text's top right corner. A third of the spare width stays on the right: for a tab 25
        // wide and text 16 high, 9 / 3 = 3 pixels there and 6 on the left.
        p.translate(r.right - (r.Width() - text_height_) / 3, r.top + 6);
        p.rotate(90);
        p.setPen(ToColor(look.tab_text));
        p.drawText(QRect(0, 0, std::max(r.Height(), 1), text_height_),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
        p.restore();
    }
}

void CSlideBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint at = e->position().toPoint();
    const Point pt{at.x(), at.y()};
    // A second click on the tab whose pane is out must not close it and start the slide again.
    if (clicked_.Contains(pt) && slide_out_ && slide_out_->isVisible())
        return QWidget::mousePressEvent(e);
    clicked_ = {};
    for (const BarTabPlace& place : PlaceTabs()) {
        if (!place.rect.Contains(pt)) continue;
        CTabPane* pane = panes_[place.pane];
        clicked_ = place.rect;
        pane->SelectTabAt(place.tab);
        if (!slide_out_) {
            slide_out_ = new CAutoHidePane(style_);
            slide_out_->CreateSlideOut(frame_, this);
        }
        // Hands back the pane shown before. It also clears active_, so the new active pane is set
        // only after this call.
        slide_out_->Close();
        const TabRecord& tab = pane->Tabs()[place.tab];
        slide_out_->setWindowTitle(QString::fromStdString(tab.caption));
        slide_out_->SetSide(style_);
        // The bar's geometry is in its parent's coordinates, the same client area the slide-out is
        // placed in.
        const QRect g = geometry();
        const Rect bar{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        const Rect target = SlideOutRect(Side(), bar, start_offset_, end_offset_,
                                         SlideExtent(tab.slide_x, tab.floating.Width()),
                                         SlideExtent(tab.slide_y, tab.floating.Height()));
        active_ = pane;
        update();
        slide_out_->ShowPane(pane, target);
        break;
    }
    e->accept();
}

void CSlideBar::HideSlideOut() {
    // The target was worked out from the bar's place at the click, so it no longer fits once the
    // bar moves or changes size. The next click computes it again.
    if (slide_out_ && slide_out_->isVisible()) slide_out_->Close();
}

void CSlideBar::resizeEvent(QResizeEvent* e) {
    HideSlideOut();
    QWidget::resizeEvent(e);
}

void CSlideBar::moveEvent(QMoveEvent* e) {
    HideSlideOut();
    QWidget::moveEvent(e);
}

void CSlideBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange) {
        // The thickness is cached and comes from the font, so it has to follow a font change.
        ComputeThickness();
        update();
    }
}

bool CSlideBar::event(QEvent* e) {
    if (auto* m = qc::CMessageEvent::From(e); m && m->Message() == kPanePinnedMessage) {
        m->result = 0;  // the bar itself has nothing to close
        return true;
    }
    return QWidget::event(e);
}

}  // namespace Docking
