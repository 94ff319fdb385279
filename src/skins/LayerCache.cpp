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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The head of a kept image, in the machine's byte order; the identity and the rows follow.
struct TLayerHead {
    char magic[8];
    quint32 identityBytes;
    quint32 width;
    quint32 height;
    quint32 bytesPerLine;
    quint32 format;
};
constexpr char LayerMagic[8] = {'T', 'K', 'L', 'A', 'Y', 'E', 'R', '1'};
constexpr quint32 MaxLayerSide = 32767;

QString entryPath(const QByteArray& identity) {
    return LayerCacheFolder +
           QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".layer");
}

// Removes the oldest images while the folder holds more than it may, and what a write that
// never finished left behind.
void trimFolder() {
    const QDir dir(LayerCacheFolder);
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.layer"), QStringLiteral("~layer.*.tmp")},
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
}

} // namespace

QByteArray LayerIdentity(const QString& fileName, qint64 size, quint32 crc) {
    // The first field changes whenever the decoding makes other pixels of the same bytes.
    return QByteArrayLiteral("layer 1|") + qVersion() + '|' + QByteArray::number(size) + '|' +
           QByteArray::number(crc, 16) + '|' + fileName.toUtf8();
}

QImage CachedLayer(const QByteArray& identity, qint64 budget) {
    if (LayerCacheFolder.isEmpty() || identity.isEmpty())
        return QImage();
    const int fd =
        ::open(QFile::encodeName(entryPath(identity)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QImage();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    TLayerHead head{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(fd, &head, sizeof head))
        return QImage();
    const qint64 pixelBytes = qint64(head.bytesPerLine) * head.height;
    if (std::memcmp(head.magic, LayerMagic, sizeof LayerMagic) != 0 ||
        head.identityBytes != quint32(identity.size()) ||
        head.format != quint32(QImage::Format_ARGB32_Premultiplied) || head.width < 1 || head.height < 1 ||
        head.width > MaxLayerSide || head.height > MaxLayerSide || head.bytesPerLine != head.width * 4 ||
        pixelBytes > budget || st.st_size != qint64(sizeof head) + identity.size() + pixelBytes)
        return QImage();
    QByteArray stored(identity.size(), Qt::Uninitialized);
    if (!ReadAll(fd, stored.data(), stored.size()) || stored != identity)
        return QImage();
    QImage image(int(head.width), int(head.height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != qsizetype(head.bytesPerLine) ||
        !ReadAll(fd, image.bits(), pixelBytes))
        return QImage();
    return image;
}

void KeepLayer(const QByteArray& identity, const QImage& image) {
    if (LayerCacheFolder.isEmpty() || identity.isEmpty() || image.isNull() ||
        image.format() != QImage::Format_ARGB32_Premultiplied ||
        image.bytesPerLine() != qsizetype(image.width()) * 4 ||
        image.sizeInBytes() > MaxLayerCacheBytes / 4 || !QDir().mkpath(LayerCacheFolder))
        return;
    QByteArray temp = QFile::encodeName(LayerCacheFolder + QStringLiteral("~layer.XXXXXX.tmp"));
    const int fd = ::mkstemps(temp.data(), 4);
    if (fd < 0) {
        const int err = errno;
        qCDebug(lcSkins) << "cannot keep a decoded layer in" << LayerCacheFolder << SystemErrorText(err);
        return;
    }
    TLayerHead head{};
    std::memcpy(head.magic, LayerMagic, sizeof LayerMagic);
    head.identityBytes = quint32(identity.size());
    head.width = quint32(image.width());
    head.height = quint32(image.height());
    head.bytesPerLine = quint32(image.bytesPerLine());
    head.format = quint32(image.format());
    const bool written = WriteAll(fd, &head, sizeof head) &&
                         WriteAll(fd, identity.constData(), identity.size()) &&
                         WriteAll(fd, image.constBits(), image.sizeInBytes());
    // Not flushed to disk: an image lost in a crash is decoded again, and one cut short
    // does not read back.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed ||
        ::rename(temp.constData(), QFile::encodeName(entryPath(identity)).constData()) != 0) {
        ::unlink(temp.constData());
        return;
    }
    trimFolder();
}
