// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "notes/NoteFaceCache.h"
#include "skins/LayerCache.h"
#include "skins/SkinsUnit.h"

#include <algorithm>
#include <limits>

namespace {

// The part of the canvas a picture at `g` shows.
QRect PictureCover(const TNoteGeometry& g) {
    const QRect covered = CoveredRect(g);
    return covered.isNull() ? QRect(0, 0, 1, 1) : covered; // nothing drawn: one pixel to look at
}

} // namespace

TNotePicture ComposePicture(const QImage& face, double scale, double angle) {
    const TNoteGeometry g = NoteGeometry(face.width(), face.height(), scale, angle);
    return {ComposeCanvas(face, g), PictureCover(g)};
}

QByteArray PictureIdentity(const QByteArray& drawing, const TSkin& skin, const QString& text,
                           const TFont& font, const QColor& textColor, double scale, double angle) {
    // The first field changes whenever the same values make other pixels in a way that the
    // builds of the program and its libraries do not tell.
    QByteArray id = QByteArrayLiteral("picture 1\n") + drawing + '\n' + skin.identity() + '\n';
    id += text.toUtf8() + '\n' + font.Name.toUtf8() + '\n' + QByteArray::number(font.Size) + ' ' +
          QByteArray::number(font.Color) + ' ' + QByteArray::number(font.Style) + ' ' +
          QByteArray::number(textColor.rgba(), 16) + '\n';
    id += QByteArray::number(scale, 'g', 17) + ' ' + QByteArray::number(angle, 'g', 17);
    return id;
}

TNotePicture StartPicture(const QByteArray& identity, TSkin& skin, const QString& text, const TFont& font,
                          double scale, double angle) {
    const TNoteGeometry g = NoteGeometry(std::max(skin.width, 1), std::max(skin.height, 1), scale, angle);
    const QRect cover = PictureCover(g);
    if (QImage kept = CachedPicture(identity, QSize(g.side, g.side), cover); !kept.isNull())
        return {kept, cover};
    TNotePicture picture = ComposePicture(renderSkinPremultiplied(skin, text, font), scale, angle);
    if (picture.canvas.size() == QSize(g.side, g.side) && picture.covered == cover)
        KeepPicture(identity, picture.canvas, cover);
    return picture;
}

namespace {

bool SameView(const TNoteEditView& a, const TNoteEditView& b) {
    return a.caret == b.caret && a.caretVisible == b.caretVisible && a.selectionStart == b.selectionStart &&
           a.selectionEnd == b.selectionEnd;
}

bool SamePreedit(const TPreedit& a, const TPreedit& b) {
    return a.position == b.position && a.text == b.text && a.cursor == b.cursor;
}

// The part of the text area a change from `was` to the layout's text and `view` touches:
// whole lines, from the first one changed (and the one above it, which a change can rewrap)
// down to the lower end of the old and the new text when the text changed.
QRect ChangedPart(const TWritingFace& was, const TNoteTextLayout& layout, const TNoteEditView& view) {
    const QString& text = layout.text();
    const int size = int(text.size());
    qreal top = std::numeric_limits<qreal>::max();
    qreal bottom = std::numeric_limits<qreal>::lowest();
    const auto take = [&](int position) {
        const QRectF r = layout.caretRect(std::clamp(position, 0, size));
        top = std::min(top, r.top());
        bottom = std::max(bottom, r.bottom());
    };
    if (text != was.text) {
        const int common = int(std::min(text.size(), was.text.size()));
        int first = 0;
        while (first < common && text[first] == was.text[first])
            ++first;
        int from = layout.lineStart(first);
        if (from > 0)
            from = layout.lineStart(layout.previousCursorPosition(from));
        take(from);
        const qreal newBottom = layout.area().top() + layout.contentHeight() - layout.scroll();
        bottom = std::max({bottom, was.contentBottom, newBottom});
    }
    if (!SameView(was.view, view) || text != was.text) {
        for (int p : {was.view.caret, was.view.selectionStart, was.view.selectionEnd, view.caret,
                      view.selectionStart, view.selectionEnd})
            if (p >= 0)
                take(p);
    }
    if (top > bottom)
        return QRect();
    const QRectF area = layout.area();
    // Two pixels more either way for the antialiased edges of glyphs and boxes.
    const QRectF lines(area.left(), top - 2, area.width(), bottom - top + 4);
    return (lines & area).toAlignedRect();
}

} // namespace

QImage TNoteForm::WritingFace(QRect* changed) {
    // At rest the face of the text alone, shared with the other redraws; while writing the
    // caret, selection and scroll are drawn in it.
    const std::optional<TNoteEditView> view = m_writing.view();
    if (!view) {
        m_writingFace.reset();
        return FaceOf(*Skin, Text, Font);
    }
    const TNoteTextLayout& layout = m_writing.layout();
    if (!m_writingFace)
        m_writingFace = std::make_unique<TWritingFace>();
    TWritingFace& c = *m_writingFace;
    QRect part;
    if (c.face.isNull() || c.skin != Skin || c.folder != Skin->folder || !(c.font == Font) ||
        c.scroll != layout.scroll() || !SamePreedit(c.preedit, m_writing.preedit())) {
        c.face =
            QImage(std::max(Skin->width, 1), std::max(Skin->height, 1), QImage::Format_ARGB32_Premultiplied);
        part = c.face.rect();
    } else {
        part = ChangedPart(c, layout, *view);
    }
    if (!part.isEmpty())
        paintSkin(c.face, *Skin, layout, &*view, part);
    if (changed)
        *changed = part;
    c.skin = Skin;
    c.folder = Skin->folder;
    c.font = Font;
    c.text = layout.text();
    c.scroll = layout.scroll();
    c.contentBottom = layout.area().top() + layout.contentHeight() - layout.scroll();
    c.view = *view;
    c.preedit = m_writing.preedit();
    return c.face;
}

void TNoteForm::Redraw() {
    TNotePicture picture;
    if (!Skin) {
        // No skin to draw with: a shown note is one clear pixel that takes no clicks.
        picture.canvas = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        picture.canvas.fill(Qt::transparent);
        picture.covered = QRect(0, 0, 1, 1);
    } else if (!m_writing.active()) {
        picture = ComposePicture(WritingFace(), Scale, Angle);
    } else {
        // A keystroke or a blink changes a few lines of the face: only their part of the
        // canvas is drawn again.
        QRect part;
        const QImage face = WritingFace(&part);
        TWritingFace& c = *m_writingFace;
        const TNoteGeometry g = NoteGeometry(face.width(), face.height(), Scale, Angle);
        const bool reuse =
            !c.canvas.isNull() && c.canvasScale == Scale && c.canvasAngle == Angle && part != face.rect();
        if (reuse && (part.isEmpty() || ComposeCanvasPart(c.canvas, face, g, part))) {
            picture = {c.canvas, c.covered};
        } else {
            picture = ComposePicture(face, Scale, Angle);
            c.canvas = picture.canvas;
            c.covered = picture.covered;
            c.canvasScale = Scale;
            c.canvasAngle = Angle;
        }
    }
    UpdateLayered(picture.canvas, MouseInside ? HoverTransp : Transp, picture.covered);
    m_drawnLook = m_drawn ? CurrentLook() : std::nullopt;
}

std::optional<TNoteForm::TLook> TNoteForm::CurrentLook() const {
    if (!Skin || m_writing.active())
        return std::nullopt;
    return TLook{Skin, Skin->folder, Text, Font, Scale, Angle};
}

void TNoteForm::RedrawAlpha() {
    if (m_surface && m_drawn && m_drawnLook && m_drawnLook == CurrentLook() &&
        m_surface->setAlpha(MouseInside ? HoverTransp : Transp))
        return;
    Redraw();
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
