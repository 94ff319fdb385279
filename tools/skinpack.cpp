// SPDX-License-Identifier: GPL-3.0-or-later
// skinpack: builds a .TKSkin package from a skin's text sources.
//
//   skinpack <source folder> <package file>
//
// The folder holds skin.xml and one SVG per layer image: the layer file "paper.png" is
// drawn from "paper.svg" at the SVG's own size. An optional "paper.shadow.svg" of the same
// size is drawn first and lies under the picture. An SVG whose root has data-blur (a
// Gaussian sigma in pixels) is blurred after drawing: that makes soft shadows. A root data-grain (0-255) adds
// a fixed-seed paper grain. The package holds skin.xml first and then the layer images in layer order, with
// fixed entry times (SOURCE_DATE_EPOCH when set), so that equal sources give equal bytes.

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace {

// Ends the process on the spot, so callers need no error path after it. std::exit does not unwind
// the stack: local objects of the callers, such as open files, are not destroyed.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "skinpack: %s\n", qPrintable(message));
    std::exit(1);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

// A numeric attribute of the SVG's root element, or `fallback`.
double rootNumber(const QByteArray& svg, const char* name, double fallback) {
    // The first start element is the root, and the function returns there, so attributes of inner
    // elements are never used. A missing attribute, a value such as "4px" that is not a plain
    // number, and XML that breaks off before the root all give the fallback.
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            bool ok = false;
            const double v = xml.attributes().value(QLatin1String(name)).toDouble(&ok);
            return ok ? v : fallback;
        }
    }
    return fallback;
}

QImage renderSvg(const QString& path, const QByteArray& svg, QSize size = QSize()) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        fail(QStringLiteral("%1 is not a valid SVG").arg(path));
    // The default QSize() is invalid and stands for the SVG's own size. A given size stretches the
    // drawing to fill it.
    if (!size.isValid())
        size = renderer.defaultSize();
    if (size.isEmpty())
        fail(QStringLiteral("%1 has no size").arg(path));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

// One box blur pass along rows (or columns) of premultiplied pixels.
void boxPass(std::vector<double>& px, int w, int h, int r, bool horizontal) {
    // A running sum over 2r+1 pixels: each step adds the pixel entering the window and subtracts
    // the one leaving it, so the cost does not grow with r. Pixels outside count as transparent,
    // as the divisor stays 2r+1. With r = 1, the values 90, 0, 0 become 30, 30, 0.
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    // Results are collected here first, because the sum still has to subtract original values from
    // behind the current pixel. They go back only when all four channels of the line are done.
    std::vector<double> line(static_cast<size_t>(n) * 4);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> double* {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return &px[(static_cast<size_t>(y) * w + x) * 4];
        };
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int i = -r; i <= r; ++i)
                if (i >= 0 && i < n)
                    sum += at(i)[c];
            for (int i = 0; i < n; ++i) {
                line[static_cast<size_t>(i) * 4 + c] = sum / (2 * r + 1);
                if (i + r + 1 < n)
                    sum += at(i + r + 1)[c];
                if (i - r >= 0)
                    sum -= at(i - r)[c];
            }
        }
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c)
                at(i)[c] = line[static_cast<size_t>(i) * 4 + c];
    }
}

// Three box passes each way approximate a Gaussian of that sigma.
QImage blurred(const QImage& source, double sigma) {
    // Sigma is rounded and used as the box radius: 4 gives boxes 9 pixels wide. The radius is at
    // least 1, so calling this with sigma 0 still softens a little. The image keeps its size, and
    // blur that reaches beyond the edges is lost.
    const int r = std::max(1, static_cast<int>(std::lround(sigma)));
    const int w = source.width();
    const int h = source.height();
    std::vector<double> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // The pixels are read as raw 32-bit values, so the source has to be premultiplied ARGB, as
        // renderSvg() makes it. Averaging premultiplied colours keeps transparent pixels from
        // darkening the edges.
        const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            double* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = qRed(row[x]);
            p[1] = qGreen(row[x]);
            p[2] = qBlue(row[x]);
            p[3] = qAlpha(row[x]);
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(px, w, h, r, true);
        boxPass(px, w, h, r, false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            auto c = [](double v) {
                return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
            };
            const int a = c(p[3]);
            // In a premultiplied pixel no colour may exceed its alpha, so each channel is capped
            // by it after rounding.
            row[x] = qRgba(std::min(c(p[0]), a), std::min(c(p[1]), a), std::min(c(p[2]), a), a);
        }
    }
    return out;
}

// A light, deterministic paper grain on the opaque parts.
void addGrain(QImage& image, int amount) {
    // The fixed start value makes the grain equal on every run. It must not be zero, as the shifts
    // and XORs below would then give zero for ever.
    quint32 state = 0x2545F491u;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The generator advances before transparent pixels are skipped, so the grain at a
            // position does not depend on how many pixels before it are transparent.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int a = qAlpha(row[x]);
            if (a == 0)
                continue;
            // Amount 6 gives state % 13, which is 0 to 12, and so a shift from -6 to 6. All three
            // colours get the same shift, which changes the brightness and not the tint.
            const int d = static_cast<int>(state % (2 * amount + 1)) - amount;
            // Scaled by alpha to suit premultiplied colours: a shift of 6 at alpha 128 becomes 768
            // / 255 = 3.
            const int delta = d * a / 255;
            auto c = [&](int v) {
                return std::clamp(v + delta, 0, a);
            };
            row[x] = qRgba(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])), a);
        }
    }
}

QByteArray layerPng(const QString& folder, const QString& fileName) {
    // Only the last suffix is dropped: "paper.v2.png" is drawn from "paper.v2.svg". The folder
    // must already end with a slash, which main() sees to.
    const QString base = folder + QFileInfo(fileName).completeBaseName();
    const QString svgPath = base + QStringLiteral(".svg");
    const QByteArray svg = readAll(svgPath);
    QImage picture = renderSvg(svgPath, svg);
    const double blur = rootNumber(svg, "data-blur", 0);
    if (blur > 0)
        picture = blurred(picture, blur);
    // Grain comes after the blur, which would otherwise smooth it away. A fraction is cut off, so
    // a value below 1 adds none.
    const int grain = static_cast<int>(rootNumber(svg, "data-grain", 0));
    if (grain > 0)
        addGrain(picture, grain);

    QImage image(picture.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QString shadowPath = base + QStringLiteral(".shadow.svg");
    if (QFileInfo::exists(shadowPath)) {
        const QByteArray shadowSvg = readAll(shadowPath);
        // Drawn at the picture's size whatever its own, so that both line up from the top left
        // corner. Without data-blur it still gets the smallest blur, radius 1.
        const QImage shadow = renderSvg(shadowPath, shadowSvg, picture.size());
        painter.drawImage(0, 0, blurred(shadow, rootNumber(shadowSvg, "data-blur", 0)));
    }
    painter.drawImage(0, 0, picture);
    painter.end();

    // PNG stores colours that are not multiplied by alpha, so the image is converted before it is
    // saved.
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    straight.setDotsPerMeterX(3780);
    straight.setDotsPerMeterY(3780);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!straight.save(&buffer, "PNG", 0))
        fail(QStringLiteral("cannot encode %1").arg(fileName));
    return png;
}

time_t entryTime() {
    // An unset variable, or one that is not a whole number, leaves ok false and gives the fixed
    // time.
    const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
    bool ok = false;
    const qlonglong v = epoch.toLongLong(&ok);
    // 315532800 is the start of 1980 in UTC, where the time format of zip entries begins; that
    // value and earlier ones fall back to the fixed time.
    return ok && v > 315532800 ? static_cast<time_t>(v)
                               : static_cast<time_t>(1214740800); // 2008-06-29 12:00 UTC
}

} // namespace

int main(int argc, char** argv) {
    // Lets the tool run without a display, unless the caller has chosen a platform. It has to be
    // set before QGuiApplication is constructed, which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Zip entry times are local times: pin the zone so every machine writes the same bytes.
    setenv("TZ", "UTC", 1);
    tzset();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        fail(QStringLiteral("usage: skinpack <source folder> <package file>"));
    QString folder = args[1];
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString output = args[2];

    // These bytes go into the package as they are; the parsed document only serves to list the
    // layers.
    const QByteArray description = readAll(folder + QStringLiteral("skin.xml"));
    QDomDocument doc;
    QString error;
    if (!doc.setContent(description, false, &error))
        fail(QStringLiteral("%1skin.xml: %2").arg(folder, error));
    // This list owns the data until the archive is closed: libzip is handed pointers into it and
    // no copies.
    std::vector<std::pair<QByteArray, QByteArray>> entries{{"skin.xml", description}};
    const QDomElement layers = doc.documentElement().firstChildElement(QStringLiteral("layers"));
    // Each child element counts as a layer, whatever its tag, in document order. Without a layers
    // element the loop does not run, and the package holds only skin.xml.
    for (QDomElement e = layers.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString file = e.attribute(QStringLiteral("file"));
        // The name serves twice: as the entry's name in the package and, with its suffix replaced,
        // to find the SVG in the source folder.
        if (file.isEmpty() || file.contains(QLatin1Char('/')))
            fail(QStringLiteral("layer file '%1' must be a plain file name").arg(file));
        entries.emplace_back(file.toUtf8(), layerPng(folder, file));
    }

    // The package is built under a temporary name, so a failure while drawing or writing leaves an
    // existing package as it was.
    const QString temporary = output + QStringLiteral(".part");
    QFile::remove(temporary);
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(temporary).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        fail(QStringLiteral("cannot create %1").arg(temporary));
    const time_t when = entryTime();
    for (const auto& [name, data] : entries) {
        // The last argument, 0, tells libzip not to free the buffer, which belongs to entries.
        // Adding a name that is already there fails, so two layers with the same file end the run
        // below.
        zip_source_t* source = zip_source_buffer(zip, data.constData(), data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
            fail(QStringLiteral("cannot add %1: %2").arg(QString::fromUtf8(name), zip_strerror(zip)));
        zip_set_file_compression(zip, index, ZIP_CM_DEFLATE, 9);
        zip_file_set_mtime(zip, index, when, 0);
        // The upper 16 bits hold the Unix mode, here a regular file with 0644. A fixed mode keeps
        // the bytes independent of the machine's own file permissions.
        zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0644u) << 16);
    }
    // libzip reads the buffers, compresses and writes the file only now, so write errors such as a
    // full disk show up here.
    if (zip_close(zip) != 0)
        fail(QStringLiteral("cannot write %1: %2").arg(temporary, zip_strerror(zip)));
    // QFile::rename() does not replace an existing file, so the old package has to go first.
    QFile::remove(output);
    if (!QFile::rename(temporary, output))
        fail(QStringLiteral("cannot rename %1 to %2").arg(temporary, output));
    return 0;
}
