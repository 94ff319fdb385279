// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoded layer images kept between runs: decoding a skin's images costs more than the rest
// of its first note, and every start would pay it again for every skin on the desktop.

#include "common/GlobalsUnit.h" // LayerCacheFolder

#include <QByteArray>
#include <QImage>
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

// The most the folder holds; the oldest images beyond it are removed.
constexpr qint64 MaxLayerCacheBytes = 128LL << 20;
