// The caption strip of a tab pane: the selected view's title on the left, a
// close button and a pin button at the right end. The caption and its
// buttons are plain objects, no windows: the pane gives the caption its
// rectangle, tracks the mouse over the buttons and has them painted into its
// own painter. Colours come from the pane look (the dock palette). GUI
// thread only.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>
#include <span>

#include "controls/core/color.h"
#include "docking/core/geometry.h"

class QPainter;

namespace Docking {

using QorControls::COLORREF;

// The docking windows' colours and font, from the system colours and the
// default GUI font at the time of the call.
struct PaneLook {
    COLORREF pane_face = 0;
    COLORREF hot = 0;
    COLORREF hot_dark = 0;
    COLORREF tab_text = 0;
    COLORREF active_caption_text = 0;
    COLORREF inactive_caption_text = 0;
    COLORREF shadow = 0;
    COLORREF active_caption = 0;
    COLORREF inactive_caption = 0;
    COLORREF selected_tab = 0;
    QFont font;
};
PaneLook CurrentPaneLook();

// The pixels of QorControls::Polyline, with the horizontal and vertical runs
// filled as rectangles (the panes repaint on every layout).
void DrawPolyline(QPainter& p, std::span<const Point> points, COLORREF color);

class CCaptionButton {
  public:
    virtual ~CCaptionButton() = default;
    // Fills the square, outlines it when asked; the glyph is the kind's.
    virtual void Draw(QPainter& p, COLORREF fill, COLORREF glyph, COLORREF frame, bool draw_frame);
    virtual void SetRect(const Rect& rect) { rect_ = rect; }

    void SetPressed(bool pressed) { pressed_ = pressed; }
    void SetHot(bool hot) { hot_ = hot; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsPressed() const { return pressed_; }
    bool IsHot() const { return hot_; }
    bool IsVisible() const { return visible_; }
    bool HitTest(Point p) const { return rect_.Contains(p); }
    const Rect& GetRect() const { return rect_; }

  private:
    Rect rect_;
    bool visible_ = true;
    bool pressed_ = false;
    bool hot_ = false;
};

// The close cross: the Marlett "r" of a (height - 8)-point font, nothing at
// 0 points.
class CCloseButton : public CCaptionButton {
  public:
    void Draw(QPainter& p, COLORREF fill, COLORREF glyph, COLORREF frame, bool draw_frame) override;
};

// The pin: upright while pinned (1), lying while unpinned (0).
class CPinButton : public CCaptionButton {
  public:
    void Draw(QPainter& p, COLORREF fill, COLORREF glyph, COLORREF frame, bool draw_frame) override;
    void SetPinState(int state) { pin_state_ = state; }
    int GetPinState() const { return pin_state_; }

  private:
    int pin_state_ = 1;
};

class CCaption {
  public:
    virtual ~CCaption() = default;
    // The strip: background, the text with an end ellipsis in the text
    // rectangle, the shadow outline when asked, then the buttons.
    virtual void Draw(QPainter& p, const QString& text, const PaneLook& look, COLORREF background,
                      COLORREF text_colour, bool draw_frame);
    virtual void SetRect(const Rect& rect);
    virtual void Layout();

    // A button as its state asks: pressed the hot dark fill, hot the hot
    // fill, else the background; framed while pressed or hot.
    void DrawButton(CCaptionButton& button, QPainter& p, const PaneLook& look, COLORREF background,
                    COLORREF text_colour);
    Size GetButtonSize() const;
    bool HitTest(Point p) const { return rect_.Contains(p); }
    const Rect& GetRect() const { return rect_; }
    const Rect& GetTextRect() const { return text_rect_; }
    CCloseButton& Close() { return close_; }
    CPinButton& Pin() { return pin_; }

  private:
    // Everything the strip's pixels depend on.
    struct Look {
        QString text;
        QFont font;
        Size size;
        qreal dpr = 1;
        COLORREF colours[7] = {};
        bool draw_frame = false;
        int buttons[2][8] = {};
        bool operator==(const Look& o) const;
    };
    void Paint(QPainter& p, const QString& text, const PaneLook& look, COLORREF background,
               COLORREF text_colour, bool draw_frame);
    static void ButtonKey(const CCaptionButton& b, int pin_state, Point origin, int (&key)[8]);

    CCloseButton close_;
    CPinButton pin_;
    Rect rect_;
    Rect text_rect_;
    // The strip as last drawn, drawn again only when its look changes (the
    // panes repaint on every layout of the frame).
    QPixmap cache_;
    Look cached_;
    bool cache_valid_ = false;
};

}  // namespace Docking
