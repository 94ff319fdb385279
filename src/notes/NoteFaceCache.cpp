// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFaceCache.h"

#include "skins/SkinsUnit.h"

namespace {

// The face last composed, for redraws that change only the scale, the angle or the alpha
// (wheel steps, hovering): one face for the whole process, not one per note. The unpack
// folder tells a skin from a later one at the same address.
struct TFaceCache {
    const TSkin* skin = nullptr;
    QString folder;
    QString text;
    TFont font;
    QImage face;
};
TFaceCache LastFace;

} // namespace

QImage FaceOf(TSkin& skin, const QString& text, const TFont& font) {
    TFaceCache& c = LastFace;
    if (c.skin != &skin || c.folder != skin.folder || c.text != text || !(c.font == font) ||
        c.face.isNull()) {
        c.face = QImage();
        c.face = renderSkinPremultiplied(skin, text, font);
        c.skin = &skin;
        c.folder = skin.folder;
        c.text = text;
        c.font = font;
    }
    return c.face;
}
