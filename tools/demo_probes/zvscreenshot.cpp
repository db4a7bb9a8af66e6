// zvscreenshot: the whole screen of the X display in a PNG file, as the
// demonstration keeps it, and the number of distinct colours in it.
//   zvscreenshot <file.png>
// Prints "<width>x<height> <colours> colours". Exit codes: 0 saved; 1 no
// screen or the file cannot be written; 2 a command line it cannot take.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <unordered_set>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: zvscreenshot <file.png>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "zvscreenshot: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "zvscreenshot: the screen cannot be read\n");
        return 1;
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "zvscreenshot: %s cannot be written\n", argv[1]);
        return 1;
    }
    std::unordered_set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        colours.insert(line, line + image.width());
    }
    std::printf("%dx%d %zu colours\n", image.width(), image.height(), colours.size());
    return 0;
}
