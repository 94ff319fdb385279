// SPDX-License-Identifier: GPL-3.0-or-later
#include "skins/LayerCache.h"

#include "common/Errors.h"
#include "common/FileUtils.h"
#include "common/Logging.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The head of a kept layer, in the machine's byte order; the identity and the rows follow.
struct TLayerHead {
    char magic[8];
    quint32 identityBytes;
    quint32 width;
    quint32 height;
    quint32 bytesPerLine;
    quint32 format;
};
constexpr char LayerMagic[8] = {'T', 'K', 'L', 'A', 'Y', 'E', 'R', '1'};

// The head of a kept picture; the identity and the rows of the part the face covers,
// compressed as one block, follow: the rest of a canvas is clear. The block's CRC-32 keeps a
// changed byte from showing other pixels: the compression itself has no check.
struct TPictureHead {
    char magic[8];
    quint32 identityBytes;
    quint32 width;
    quint32 height;
    quint32 coverX;
    quint32 coverY;
    quint32 coverWidth;
    quint32 coverHeight;
    quint32 packedBytes;
    quint32 packedCrc;
};
constexpr char PictureMagic[8] = {'T', 'K', 'P', 'I', 'C', 'T', 'R', '2'};

constexpr quint32 MaxLayerSide = 32767;
// Entries used within this time are not marked used again: that would write to the disk
// for every image at every start.
constexpr qint64 TouchAfterSeconds = 24 * 3600;

QString entryPath(const QByteArray& identity, const char* suffix) {
    return LayerCacheFolder +
           QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex()) +
           QLatin1String(suffix);
}

// Removes the images used longest ago while the folder holds more than it may, and what a
// write that never finished left behind; returns what the folder holds then.
qint64 trimFolder() {
    const QDir dir(LayerCacheFolder);
    QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.layer"), QStringLiteral("*.picture"), QStringLiteral("~layer.*.tmp")},
        QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-3600);
    qint64 total = 0;
    for (const QFileInfo& f : files)
        total += f.size();
    for (const QFileInfo& f : files) {
        const bool unfinished = f.fileName().endsWith(QLatin1String(".tmp"));
        if (unfinished ? f.lastModified() < stale : total > MaxLayerCacheBytes) {
            if (QFile::remove(f.filePath()))
                total -= f.size();
        }
    }
    return total;
}

// What the folder holds as far as this process knows, -1 before it first looked: a start
// that keeps hundreds of pictures looks through the folder once, not after each of them.
std::mutex FolderMutex;
qint64 FolderBytes = -1;

void addedToFolder(qint64 bytes) {
    const std::lock_guard lock(FolderMutex);
    if (FolderBytes >= 0)
        FolderBytes += bytes;
    if (FolderBytes < 0 || FolderBytes > MaxLayerCacheBytes)
        FolderBytes = trimFolder();
}

// The open entry for `identity` if it is a regular file, with its status; marks it used.
int openEntry(const QByteArray& identity, const char* suffix, struct stat* st) {
    if (LayerCacheFolder.isEmpty() || identity.isEmpty())
        return -1;
    const int fd =
        ::open(QFile::encodeName(entryPath(identity, suffix)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    if (st->st_mtime < ::time(nullptr) - TouchAfterSeconds)
        ::futimens(fd, nullptr);
    return fd;
}

bool readIdentity(int fd, const QByteArray& identity) {
    QByteArray stored(identity.size(), Qt::Uninitialized);
    return ReadAll(fd, stored.data(), stored.size()) && stored == identity;
}

// Writes the head, the identity and `body` to a new entry for `identity`, in place of any
// entry before it.
void writeEntry(const QByteArray& identity, const char* suffix, const void* head, size_t headBytes,
                const void* body, size_t bodyBytes) {
    if (!QDir().mkpath(LayerCacheFolder))
        return;
    QByteArray temp = QFile::encodeName(LayerCacheFolder + QStringLiteral("~layer.XXXXXX.tmp"));
    const int fd = ::mkstemps(temp.data(), 4);
    if (fd < 0) {
        const int err = errno;
        qCDebug(lcSkins) << "cannot keep an image in" << LayerCacheFolder << SystemErrorText(err);
        return;
    }
    const bool written = WriteAll(fd, head, headBytes) &&
                         WriteAll(fd, identity.constData(), identity.size()) && WriteAll(fd, body, bodyBytes);
    // Not flushed to disk: an image lost in a crash is made again, and one cut short does
    // not read back.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed ||
        ::rename(temp.constData(), QFile::encodeName(entryPath(identity, suffix)).constData()) != 0) {
        ::unlink(temp.constData());
        return;
    }
    addedToFolder(qint64(headBytes + size_t(identity.size()) + bodyBytes));
}

quint32 crcOf(const char* data, size_t bytes) {
    return quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), bytes));
}

bool plainPremultiplied(const QImage& image) {
    return !image.isNull() && image.format() == QImage::Format_ARGB32_Premultiplied &&
           image.bytesPerLine() == qsizetype(image.width()) * 4;
}

} // namespace

QByteArray LayerIdentity(const QString& fileName, qint64 size, quint32 crc) {
    // The first field changes whenever the decoding makes other pixels of the same bytes.
    return QByteArrayLiteral("layer 1|") + qVersion() + '|' + QByteArray::number(size) + '|' +
           QByteArray::number(crc, 16) + '|' + fileName.toUtf8();
}

QImage CachedLayer(const QByteArray& identity, qint64 budget) {
    struct stat st {};
    const int fd = openEntry(identity, ".layer", &st);
    if (fd < 0)
        return QImage();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    TLayerHead head{};
    if (!ReadAll(fd, &head, sizeof head))
        return QImage();
    const qint64 pixelBytes = qint64(head.bytesPerLine) * head.height;
    if (std::memcmp(head.magic, LayerMagic, sizeof LayerMagic) != 0 ||
        head.identityBytes != quint32(identity.size()) ||
        head.format != quint32(QImage::Format_ARGB32_Premultiplied) || head.width < 1 || head.height < 1 ||
        head.width > MaxLayerSide || head.height > MaxLayerSide || head.bytesPerLine != head.width * 4 ||
        pixelBytes > budget || st.st_size != qint64(sizeof head) + identity.size() + pixelBytes ||
        !readIdentity(fd, identity))
        return QImage();
    QImage image(int(head.width), int(head.height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != qsizetype(head.bytesPerLine) ||
        !ReadAll(fd, image.bits(), pixelBytes))
        return QImage();
    return image;
}

namespace {

// A clear premultiplied image of `size` whose pages are not touched until written: the
// canvas around a kept picture's cover is never drawn.
QImage ClearCanvas(QSize size) {
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    void* bits = std::calloc(size_t(bytesPerLine) * size_t(size.height()), 1);
    if (!bits)
        return QImage();
    return QImage(
        static_cast<uchar*>(bits), size.width(), size.height(), bytesPerLine,
        QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, bits);
}

bool CoverWithin(const QRect& cover, QSize size) {
    return !cover.isEmpty() && QRect(QPoint(0, 0), size).contains(cover);
}

// Where the rows of a cover are packed and unpacked, one per thread: a start reads hundreds.
std::vector<char>& CoverRows(size_t bytes) {
    thread_local std::vector<char> rows;
    if (rows.size() < bytes)
        rows.resize(bytes);
    return rows;
}

} // namespace

QImage CachedPicture(const QByteArray& identity, QSize size, const QRect& cover) {
    if (size.width() < 1 || size.height() < 1 || size.width() > int(MaxLayerSide) ||
        size.height() > int(MaxLayerSide) || !CoverWithin(cover, size))
        return QImage();
    struct stat st {};
    const int fd = openEntry(identity, ".picture", &st);
    if (fd < 0)
        return QImage();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    TPictureHead head{};
    const qint64 rowBytes = qint64(cover.width()) * 4;
    const qint64 pixelBytes = rowBytes * cover.height();
    if (!ReadAll(fd, &head, sizeof head) || std::memcmp(head.magic, PictureMagic, sizeof PictureMagic) != 0 ||
        head.identityBytes != quint32(identity.size()) || head.width != quint32(size.width()) ||
        head.height != quint32(size.height()) || head.coverX != quint32(cover.x()) ||
        head.coverY != quint32(cover.y()) || head.coverWidth != quint32(cover.width()) ||
        head.coverHeight != quint32(cover.height()) || pixelBytes > LZ4_MAX_INPUT_SIZE ||
        head.packedBytes < 1 || head.packedBytes > quint32(LZ4_compressBound(int(pixelBytes))) ||
        st.st_size != qint64(sizeof head) + identity.size() + head.packedBytes || !readIdentity(fd, identity))
        return QImage();
    QByteArray packed(qsizetype(head.packedBytes), Qt::Uninitialized);
    std::vector<char>& rows = CoverRows(size_t(pixelBytes));
    if (!ReadAll(fd, packed.data(), packed.size()) ||
        crcOf(packed.constData(), size_t(packed.size())) != head.packedCrc ||
        LZ4_decompress_safe(packed.constData(), rows.data(), int(packed.size()), int(pixelBytes)) !=
            int(pixelBytes))
        return QImage();
    QImage image = ClearCanvas(size);
    if (image.isNull())
        return QImage();
    for (int y = 0; y < cover.height(); ++y)
        std::memcpy(image.scanLine(cover.y() + y) + qsizetype(cover.x()) * 4, rows.data() + rowBytes * y,
                    size_t(rowBytes));
    return image;
}

void KeepLayer(const QByteArray& identity, const QImage& image) {
    if (LayerCacheFolder.isEmpty() || identity.isEmpty() || !plainPremultiplied(image) ||
        image.sizeInBytes() > MaxLayerCacheBytes / 4)
        return;
    TLayerHead head{};
    std::memcpy(head.magic, LayerMagic, sizeof LayerMagic);
    head.identityBytes = quint32(identity.size());
    head.width = quint32(image.width());
    head.height = quint32(image.height());
    head.bytesPerLine = quint32(image.bytesPerLine());
    head.format = quint32(image.format());
    writeEntry(identity, ".layer", &head, sizeof head, image.constBits(), size_t(image.sizeInBytes()));
}

void KeepPicture(const QByteArray& identity, const QImage& picture, const QRect& cover) {
    if (LayerCacheFolder.isEmpty() || identity.isEmpty() || !plainPremultiplied(picture) ||
        picture.width() > int(MaxLayerSide) || picture.height() > int(MaxLayerSide) ||
        !CoverWithin(cover, picture.size()))
        return;
    const qint64 rowBytes = qint64(cover.width()) * 4;
    const qint64 pixelBytes = rowBytes * cover.height();
    if (pixelBytes > LZ4_MAX_INPUT_SIZE)
        return;
    // Only a picture that is clear outside its cover reads back as it is.
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(picture.constScanLine(y));
        const bool inside = y >= cover.top() && y <= cover.bottom();
        const auto clear = [](const quint32* from, const quint32* to) {
            return std::all_of(from, to, [](quint32 pixel) { return pixel == 0; });
        };
        if (inside ? !clear(line, line + cover.left()) ||
                         !clear(line + cover.right() + 1, line + picture.width())
                   : !clear(line, line + picture.width()))
            return;
    }
    std::vector<char>& rows = CoverRows(size_t(pixelBytes));
    for (int y = 0; y < cover.height(); ++y)
        std::memcpy(rows.data() + rowBytes * y,
                    picture.constScanLine(cover.y() + y) + qsizetype(cover.x()) * 4, size_t(rowBytes));
    QByteArray packed(LZ4_compressBound(int(pixelBytes)), Qt::Uninitialized);
    const int packedBytes =
        LZ4_compress_default(rows.data(), packed.data(), int(pixelBytes), int(packed.size()));
    if (packedBytes <= 0 || packedBytes > MaxLayerCacheBytes / 16)
        return;
    TPictureHead head{};
    std::memcpy(head.magic, PictureMagic, sizeof PictureMagic);
    head.identityBytes = quint32(identity.size());
    head.width = quint32(picture.width());
    head.height = quint32(picture.height());
    head.coverX = quint32(cover.x());
    head.coverY = quint32(cover.y());
    head.coverWidth = quint32(cover.width());
    head.coverHeight = quint32(cover.height());
    head.packedBytes = quint32(packedBytes);
    head.packedCrc = crcOf(packed.constData(), size_t(packedBytes));
    writeEntry(identity, ".picture", &head, sizeof head, packed.constData(), size_t(packedBytes));
}
