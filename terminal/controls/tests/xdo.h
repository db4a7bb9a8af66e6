// Real input on the test's own X server through xdotool.
#pragma once

#include <QPoint>
#include <string>
#include <vector>

#include "zvtest/child_process.h"

namespace QorControls::test {

// xdotool with the arguments; true when it succeeded.
inline bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, nullptr, 30000) == 0;
}

// A left click at a global point.
inline bool XdoClick(QPoint p) {
    return Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y()), "click", "1"});
}

}  // namespace QorControls::test
