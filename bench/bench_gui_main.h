// The main of a benchmark of the terminal's widgets: offscreen unless a
// display is there, the terminal's style, font and palette, then the
// registered benchmarks and the program's summary.
#pragma once

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "controls/sys_color.h"

namespace bench {

inline int RunGuiBenchmarks(int argc, char** argv, void (*summary)()) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QApplication::setPalette(QorControls::WindowsDefaultPalette());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

}  // namespace bench
