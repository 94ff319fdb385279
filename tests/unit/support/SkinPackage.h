// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin package the note tests stand on: a description and one paper layer of one colour
// covering the skin.

#include "ZipFixture.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class SkinPackage {
public:
    // Yellow paper, the text area 0, 0, 100 x 100 and DejaVu Sans 20 unless set.
    SkinPackage(const QString& name, int width, int height);

    SkinPackage& paper(QColor colour);
    // The paper stops `pixels` short of each edge; the border is transparent.
    SkinPackage& border(int pixels);
    SkinPackage& area(QRect area);
    // The text area `pixels` inside each edge.
    SkinPackage& margin(int pixels);
    SkinPackage& font(const QString& face, int size);

    QByteArray description() const;
    QList<ZipEntry> entries() const;
    // Writes the package, creating its folder; false when that or libzip fails.
    bool write(const QString& path) const;

private:
    QString m_name;
    int m_width;
    int m_height;
    QColor m_paper{250, 230, 90};
    int m_border = 0;
    QRect m_area{0, 0, 100, 100};
    QString m_fontFace = QStringLiteral("DejaVu Sans");
    int m_fontSize = 20;
};

// A package whose name reads but which cannot be made into a skin.
bool writeUnusableSkin(const QString& path, const QString& name);
