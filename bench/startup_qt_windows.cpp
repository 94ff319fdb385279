// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's own share of a start-up: shows a window through Qt as each note's is made
// (32-bit, frameless, the note's size, place and window opacity) with nothing drawn in them,
// then waits. What the program pays for these is the least any Qt program pays for such
// windows: Qt's requests, round trips and event handling for each.
//
//   startup_qt_windows WINDOW...   (WINDOW: x,y,width,height,opacity)

#include "BenchWindows.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s x,y,width,height,opacity...\n", argv[0]);
        return 2;
    }
    std::vector<std::unique_ptr<QWindow>> windows;
    int status = 0;
    // From the event loop, as a program shows its windows.
    QTimer::singleShot(0, &app, [&] {
        for (int i = 1; i < argc; ++i) {
            const std::optional<TBenchWindow> given = ParseBenchWindow(argv[i]);
            if (!given) {
                std::fprintf(stderr, "%s: not a window: %s\n", argv[0], argv[i]);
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
            w->setOpacity(double(given->opacity >> 24) / 255.0);
            w->setGeometry(given->x, given->y, given->width, given->height);
            w->show();
            windows.push_back(std::move(w));
        }
    });
    const int done = QGuiApplication::exec();
    return status ? status : done;
}
