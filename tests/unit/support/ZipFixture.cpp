// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipFixture.h"

#include <QBuffer>
#include <QColor>
#include <QFile>

#include <sys/stat.h>
#include <zip.h>

// Reads and writes zip archives through libzip and produces the XML and PNG contents that go into
// them. writeZip() turns a list of entries into an archive, and readZip() gives contents and
// compression methods back by name. The skinXml() pair wraps text in a skin root, while the PNG
// helpers all encode through pngBytes(). pngDeclaring() then patches the encoded bytes, relying on
// the fixed layout of a PNG's start.
QMap<QString, QByteArray> readZip(const QString& path, QMap<QString, int>* methods) {
    QMap<QString, QByteArray> entries;
    int code = 0;
    // ZIP_CHECKCONS adds stricter consistency checks, so an archive that fails them gives an empty
    // map.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0)
            continue;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        if (zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0)) {
            // A short or failed read leaves an empty entry rather than partial data.
            if (zip_fread(f, data.data(), st.size) != zip_int64_t(st.size))
                data.clear();
            zip_fclose(f);
        }
        entries.insert(QString::fromUtf8(st.name), data);
        if (methods)
            methods->insert(QString::fromUtf8(st.name), int(st.comp_method));
    }
    zip_discard(zip);
    return entries;
}

bool writeZip(const QString& path, const QList<ZipEntry>& entries) {
    QFile::remove(path);
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        if (e.kind == ZipEntry::Folder) {
            ok = ok && zip_dir_add(zip, e.name.constData(), ZIP_FL_ENC_UTF_8) >= 0;
            continue;
        }
        // libzip keeps the pointer until zip_close; the list outlives that.
        zip_source_t* source = zip_source_buffer(zip, e.data.constData(), e.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(zip, e.name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        // zip_file_add() takes over the source only when it succeeds; after a failure it must be
        // freed here. The remaining entries are still tried, but the result is false.
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            continue;
        }
        // The Unix mode goes into the upper 16 bits: a link is 0120777, or 0xA1FF, giving
        // 0xA1FF0000, and a file of mode 0644 gives 0x81A40000. The type bits are what mark an
        // entry as a link.
        if (e.kind == ZipEntry::Symlink)
            zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        else if (e.mode != 0)
            zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX,
                                             (S_IFREG | (e.mode & 07777u)) << 16);
        if (e.method != ZIP_CM_DEFAULT)
            ok = ok && zip_set_file_compression(zip, index, e.method, 0) == 0;
    }
    // The archive is written only here, so many errors show up first at this point. A failed close
    // leaves the handle open, and it has to be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return ok;
}

QByteArray skinXml(const QByteArray& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skin>\n" + inner + "\n</skin>\n";
}

// The name and the parts go in unescaped, so the caller must pass well-formed XML text.
QByteArray skinXml(const QString& name, int width, int height, const QByteArray& layers,
                   const QByteArray& area, const QByteArray& font) {
    return skinXml("<info><name>" + name.toUtf8() + "</name></info>\n<size width=\"" +
                   QByteArray::number(width) + "\" height=\"" + QByteArray::number(height) + "\"/>\n" + area +
                   "\n" + font + "\n<layers>" + layers + "</layers>");
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray solidPng(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return pngBytes(image);
}

namespace {
quint32 crc32Of(const char* data, int size) {
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(data[i]);
        // CRC-32 one bit at a time. Subtracting the low bit from 0 gives a mask of all ones or all
        // zeros, so the polynomial is applied only when that bit was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
} // namespace

QByteArray pngDeclaring(quint32 width, quint32 height) {
    QByteArray png = solidPng(1, 1, Qt::red);
    // Signature (8), then the IHDR chunk: length (4), type (4), width, height, ...
    auto put = [&](int at, quint32 v) {
        // PNG numbers are big-endian: 65536 is written as 00 01 00 00.
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    // The checksum comes last because it covers the sizes just written. It spans the type at
    // offset 12 and 13 bytes of data, 17 in all, and sits at 16 + 13 = 29; with a stale one a
    // decoder may reject the header before looking at the size.
    put(29, crc32Of(png.constData() + 12, 17));
    return png;
}
