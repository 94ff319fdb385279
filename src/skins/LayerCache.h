// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Images kept between runs: the decoded layers of the skins, since decoding a skin's images
// costs more than the rest of its first note, and the composed pictures of the notes, since
// drawing every note's text, scaling and turning it is most of what a start costs.

#include "common/GlobalsUnit.h" // LayerCacheFolder

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// What names the decoded pixels of one image file: the file's name, size and CRC-32, and
// the decoder that made them.
QByteArray LayerIdentity(const QString& fileName, qint64 size, quint32 crc);

// The premultiplied image kept for `identity`, when one is kept whole and needs at most
// `budget` bytes; null otherwise.
QImage CachedLayer(const QByteArray& identity, qint64 budget);

// Keeps `image` (premultiplied) for `identity`. Never fails: what cannot be written is not
// kept, and the folder is trimmed to a bounded size.
void KeepLayer(const QByteArray& identity, const QImage& image);

// The premultiplied picture of `size` kept for `identity`, clear outside `cover`, when one
// is kept whole; null otherwise. Pictures are kept compressed, and only what `cover` holds:
// they are mostly clear and flat.
QImage CachedPicture(const QByteArray& identity, QSize size, const QRect& cover);

// Keeps `picture` (premultiplied), which is clear outside `cover`, for `identity`, as
// KeepLayer keeps a layer; a picture with pixels outside `cover` is not kept.
void KeepPicture(const QByteArray& identity, const QImage& picture, const QRect& cover);

// The most the folder holds, layers and pictures together; the images used longest ago
// beyond it are removed.
constexpr qint64 MaxLayerCacheBytes = 128LL << 20;
