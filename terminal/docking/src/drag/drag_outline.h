// The outline of an outline-mode drag: a frame of a given thickness drawn
// in a halftone pattern by four small top-level windows that take no input
// and no focus, moved with the pointer and hidden to erase. GUI thread only.
#pragma once

#include <QWidget>
#include <array>

#include "docking/core/geometry.h"

namespace Docking {

class CDragOutline {
  public:
    explicit CDragOutline(QWidget* owner);
    ~CDragOutline();
    CDragOutline(const CDragOutline&) = delete;
    CDragOutline& operator=(const CDragOutline&) = delete;

    // Shows the frame of `rect` (screen) `thickness` wide; a thickness of
    // 0 or an empty rectangle erases it.
    void Draw(const Rect& rect, int thickness);
    bool IsShown() const;
    // The frame shown (empty when erased).
    const Rect& Shown() const { return shown_; }

  private:
    std::array<QWidget*, 4> bars_{};
    Rect shown_;
};

}  // namespace Docking
