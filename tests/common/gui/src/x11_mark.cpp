// Linked into the gui test programs marked X11: they run on an X server of
// their own (tests/common/gui/src/main.cpp holds the offscreen default).
namespace zvtest::gui {
bool WantsX11() {
    return true;
}
}  // namespace zvtest::gui
