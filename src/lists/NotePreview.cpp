// SPDX-License-Identifier: GPL-3.0-or-later
#include "lists/NotePreview.h"

#include "skins/SkinsUnit.h"

#include <QPainter>

#include <algorithm>

// Draws the note's face at its own size first, then scales that picture evenly and centres it on
// the filled canvas.
QImage RenderNotePreview(TSkin& skin, const QString& text, const TFont& font, const QColor& background,
                         QSize size) {
    const QImage face = renderSkin(skin, text, font);
    // The scale below divides by both sides.
    if (face.isNull() || face.width() <= 0 || face.height() <= 0)
        return QImage();
    QImage preview(size, QImage::Format_ARGB32_Premultiplied);
    preview.fill(background);
    // The smaller ratio fits both sides, enlarging small faces too: 112x64 into 56x64 gives min(1,
    // 0.5), so 56x32 drawn at (0, 16).
    const double s = std::min(double(size.height()) / face.height(), double(size.width()) / face.width());
    const int w = int(face.width() * s);
    const int h = int(face.height() * s);
    QPainter p(&preview);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect((size.width() - w) / 2, (size.height() - h) / 2, w, h), face);
    p.end();
    return preview;
}
