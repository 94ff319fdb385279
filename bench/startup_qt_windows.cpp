// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's own share of a start-up: shows N windows through Qt as a note window is
// made (32-bit, frameless, the note's size, place and window opacity) with nothing drawn in
// them, then waits. What the program pays for these is the least any Qt program pays for N
// such windows: Qt's requests, round trips and event handling for each.
//
//   startup_qt_windows COUNT WIDTH HEIGHT OPACITY PLACES...   (PLACES: x,y per window)

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s COUNT WIDTH HEIGHT OPACITY x,y...\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const double opacity = double(std::strtoul(argv[4], nullptr, 0) >> 24) / 255.0;
    if (argc != 5 + count) {
        std::fprintf(stderr, "%s: %d places expected\n", argv[0], count);
        return 2;
    }
    std::vector<std::unique_ptr<QWindow>> windows;
    int status = 0;
    // From the event loop, as a program shows its windows.
    QTimer::singleShot(0, &app, [&] {
        for (int i = 0; i < count; ++i) {
            int x = 0;
            int y = 0;
            if (std::sscanf(argv[5 + i], "%d,%d", &x, &y) != 2) {
                std::fprintf(stderr, "%s: not a place: %s\n", argv[0], argv[5 + i]);
                status = 2;
                QGuiApplication::quit();
                return;
            }
            auto w = std::make_unique<QWindow>();
            QSurfaceFormat format = w->format();
            format.setAlphaBufferSize(8);
            w->setFormat(format);
            w->setSurfaceType(QSurface::RasterSurface);
            w->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            w->setOpacity(opacity);
            w->setGeometry(x, y, width, height);
            w->show();
            windows.push_back(std::move(w));
        }
    });
    const int done = QGuiApplication::exec();
    return status ? status : done;
}
