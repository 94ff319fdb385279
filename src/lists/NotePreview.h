// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small picture of a note that the lists show: the note's face, unscaled and unturned,
// fitted into the preview's size over a background colour.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class TSkin;
struct TFont;

// The preview's size in the lists.
inline constexpr QSize NotePreviewSize(56, 64);

// Raises what renderSkin raises; a null image when the skin draws nothing.
QImage RenderNotePreview(TSkin& skin, const QString& text, const TFont& font, const QColor& background,
                         QSize size = NotePreviewSize);
