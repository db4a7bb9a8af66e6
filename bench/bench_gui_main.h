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
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_scratch.h"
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
    // Without a session's runtime folder Qt makes one in the temporary
    // folder and leaves it there: give it one that goes with the program.
    std::unique_ptr<ScratchFolder> runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<ScratchFolder>("bench_qt_runtime_");
        std::filesystem::permissions(runtime->Path(), std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
    }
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
