// The control type value and the mixin base of the in-house controls.
// The value is process-wide: 1 selects the flat, self-drawn look, 0 leaves
// every in-house control behaving as the plain control it derives from; 0
// until the application sets it once at start-up. Controls read it on each
// event, so a change reaches controls on screen at their next event. Any
// thread may read it.
#pragma once

namespace QorControls {

class CQorControl {
  public:
    virtual ~CQorControl() = default;

    static void SetControlType(int value);
    static int ControlType();
    // The flat look of buttons: any value but 0. Edits, combo boxes and the
    // buttons' space bar take it only from the value 1 itself.
    static bool Flat() { return ControlType() != 0; }
    static bool FlatExactly() { return ControlType() == 1; }
};

}  // namespace QorControls
