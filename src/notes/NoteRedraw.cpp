// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "notes/NoteFaceCache.h"
#include "skins/SkinsUnit.h"

#include <algorithm>

TNotePicture ComposePicture(const QImage& face, double scale, double angle) {
    const TNoteGeometry g = NoteGeometry(face.width(), face.height(), scale, angle);
    TNotePicture picture{ComposeCanvas(face, g), CoveredRect(g)};
    if (picture.covered.isNull())
        picture.covered = QRect(0, 0, 1, 1); // nothing drawn: one pixel to look at
    return picture;
}

void TNoteForm::Redraw() {
    TNotePicture picture;
    if (!Skin) {
        // No skin to draw with: a shown note is one clear pixel that takes no clicks.
        picture.canvas = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        picture.canvas.fill(Qt::transparent);
        picture.covered = QRect(0, 0, 1, 1);
    } else {
        picture = ComposePicture(FaceOf(*Skin, Text, Font), Scale, Angle);
    }
    UpdateLayered(picture.canvas, MouseInside ? HoverTransp : Transp, picture.covered);
}

void TNoteForm::ShowWithPicture(const TNotePicture& picture) {
    m_showPicture = picture.canvas.isNull() ? nullptr : &picture;
    // The window is made at its final size, rounded down as the surface does it.
    if (m_showPicture && !isVisible()) {
        const qreal ratio = devicePixelRatio();
        resize(std::max(1, int(picture.canvas.width() / ratio)),
               std::max(1, int(picture.canvas.height() / ratio)));
    }
    try {
        show();
    } catch (...) {
        m_showPicture = nullptr;
        throw;
    }
    m_showPicture = nullptr;
}

void TNoteForm::UpdateLayered(const QImage& canvas, quint8 alpha, const QRect& covered) {
    if (m_surface && !canvas.isNull()) {
        m_surface->update(canvas, alpha, covered);
        m_drawn = true;
        m_covered = covered;
    }
}
