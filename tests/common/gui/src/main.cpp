// The main of the gui test programs: tests are listed without a display, and
// run inside the application RunInApplication makes.
#include <gtest/gtest.h>

#include <string_view>

#include "zvtest/gui.h"

namespace zvtest::gui {
// Offscreen unless the program links src/x11_mark.cpp.
__attribute__((weak)) bool WantsX11() {
    return false;
}
}  // namespace zvtest::gui

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) listing = true;
    testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    return zvtest::gui::RunInApplication(argc, argv, zvtest::gui::WantsX11());
}
