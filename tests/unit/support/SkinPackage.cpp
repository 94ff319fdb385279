// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkinPackage.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

// Collects the look of a skin through chained setters and turns it into a zip package on request.
// write() asks entries() for the contents, which takes the XML from description() and paints the
// paper image anew from the current fields. Nothing is drawn or written before that, so setters
// may come in any order, and the last one to touch a field wins.
SkinPackage::SkinPackage(const QString& name, int width, int height)
    : m_name(name), m_width(width), m_height(height) {}

SkinPackage& SkinPackage::paper(QColor colour) {
    m_paper = colour;
    return *this;
}

SkinPackage& SkinPackage::border(int pixels) {
    m_border = pixels;
    return *this;
}

SkinPackage& SkinPackage::area(QRect area) {
    m_area = area;
    return *this;
}

SkinPackage& SkinPackage::margin(int pixels) {
    // Both edges move inwards, so the size shrinks by twice the margin: 200 x 100 with 10 gives
    // 10, 10, 180 x 80.
    return area(QRect(0, 0, m_width, m_height).adjusted(pixels, pixels, -pixels, -pixels));
}

SkinPackage& SkinPackage::font(const QString& face, int size) {
    m_fontFace = face;
    m_fontSize = size;
    return *this;
}

QByteArray SkinPackage::description() const {
    auto number = [](int v) {
        return QByteArray::number(v);
    };
    const QByteArray area = "<area x=\"" + number(m_area.x()) + "\" y=\"" + number(m_area.y()) +
                            "\" width=\"" + number(m_area.width()) + "\" height=\"" +
                            number(m_area.height()) + "\"/>";
    const QByteArray font = "<font face=\"" + m_fontFace.toUtf8() + "\" size=\"" + number(m_fontSize) +
                            "\" color=\"0\" style=\"0\"/>";
    return skinXml(m_name, m_width, m_height, "<layer file=\"paper.png\"/>", area, font);
}

QList<ZipEntry> SkinPackage::entries() const {
    QImage image(m_width, m_height, QImage::Format_ARGB32);
    image.fill(m_border > 0 ? QColor(Qt::transparent) : m_paper);
    // The temporary painter is gone at the end of this statement, so painting has finished before
    // the image is encoded.
    if (m_border > 0)
        QPainter(&image).fillRect(
            QRect(0, 0, m_width, m_height).adjusted(m_border, m_border, -m_border, -m_border), m_paper);
    return {{"skin.xml", description()}, {"paper.png", pngBytes(image)}};
}

bool SkinPackage::write(const QString& path) const {
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeZip(path, entries());
}

bool writeUnusableSkin(const QString& path, const QString& name) {
    // Only a name is given, under a root of s instead of skin, with no size or layers.
    return writeZip(path, {{"skin.xml", "<s><info><name>" + name.toUtf8() + "</name></info></s>"}});
}
