// What the benchmarks of the terminal's widgets share: the median of their
// runs, and a main (offscreen unless a display is there; the terminal's
// style, font and palette; the registered benchmarks, then the summary).
#pragma once

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "controls/sys_color.h"

namespace bench {

// The median of a benchmark's per-run figures (0 for none).
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
