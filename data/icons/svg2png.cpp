// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: renders an SVG drawing into a PNG of the given size.
//   tackly_svg2png <in.svg> <out.png> <width> <height>
// The drawings hold no text, so no fonts and no window system are needed.

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool okW = false;
    bool okH = false;
    const int width = args.size() == 5 ? args[3].toInt(&okW) : 0;
    const int height = args.size() == 5 ? args[4].toInt(&okH) : 0;
    if (!okW || !okH || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: tackly_svg2png <in.svg> <out.png> <width> <height>\n");
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "tackly_svg2png: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    if (!image.convertToFormat(QImage::Format_ARGB32).save(args[2], "PNG")) {
        std::fprintf(stderr, "tackly_svg2png: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
