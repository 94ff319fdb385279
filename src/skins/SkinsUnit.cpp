// SPDX-License-Identifier: GPL-3.0-or-later
#include "skins/SkinsUnit.h"

#include "skins/LayerCache.h"
#include "skins/NoteTextLayout.h"

#include "common/Logging.h"
#include "common/XmlUnit.h"

#include <QColorSpace>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

// Reads skin packages, which are zip archives holding an XML description and image files, and
// paints a note's face from their layers and the note's text. refreshSkinList reads only the names
// into the catalogue; getSkin looks a name up there and makes the TSkin on first request, whose
// constructor parses the description and unpacks the files. Images are decoded later and once, by
// decodeLayers, when something is first painted. paintSkin copies ready composed layers and draws
// the text over them where that gives the same picture, and leaves the remaining rows to
// paintSkinLayerByLayer. Trouble with a package is raised as an exception, which the folder scan
// catches for each package.
TSkins* SkinLibrary = nullptr;

namespace {

// Limits that keep a hostile package from eating the machine. Real descriptions are a few
// kilobytes and real layer images a few megabytes.
constexpr qint64 MaxDescriptionBytes = 1 << 20;
// Bounds one unpacked file, while MaxPackageBytes bounds the sum over a package; extractEntry
// applies whichever is smaller at that moment.
constexpr qint64 MaxEntryBytes = 64LL << 20;
constexpr qint64 MaxPackageBytes = 256LL << 20;
// Caps the image reader's own allocation even when more of the skin's budget is left.
constexpr int MaxImageAllocationMB = 128;
// A face of 4096 x 4096 at 4 bytes a pixel already takes 64 MiB.
constexpr int MaxFaceSide = 4096;

// Only ever counts up, so two skins unpacked in one run, even from the same package, get different
// folders.
int UnpackCounter = 0;

// An open package; closes itself (discarding nothing, it is read-only).
class ZipReader {
public:
    explicit ZipReader(const QString& path) : m_path(path) {
        int code = 0;
        // The error code comes back through `code` because a failed open leaves no archive object
        // to ask.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!m_zip)
            raiseError(QStringLiteral("Cannot open skin package %1: %2").arg(path, ZipErrorText(code)));
        if (count() > MaxPackageEntries) {
            // The destructor does not run for a constructor that throws, so the archive must be
            // closed here before raising.
            zip_discard(m_zip);
            m_zip = nullptr;
            raiseError(QStringLiteral("Cannot open skin package %1: it holds more than %2 entries")
                           .arg(path)
                           .arg(MaxPackageEntries));
        }
    }
    ~ZipReader() {
        if (m_zip)
            zip_discard(m_zip);
    }
    // The archive handle has one owner; a copy would discard it a second time.
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    zip_int64_t count() const { return zip_get_num_entries(m_zip, 0); }

    QString storedName(zip_int64_t index) const {
        // With this flag libzip guesses the encoding of the stored name and hands it back as
        // UTF-8, whatever the archive used.
        const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
        return name ? QString::fromUtf8(name) : QString();
    }

    // The last component of the stored path; packages made on Windows may use backslashes.
    QString fileName(zip_int64_t index) const {
        const QString stored = storedName(index);
        // lastIndexOf gives -1 for a missing separator, so a bare name has cut -1 and is kept
        // whole from index 0. For "a/b\c.png" the cut is 3 and the result "c.png"; a folder entry
        // such as "a/" gives an empty name.
        const qsizetype cut =
            std::max(stored.lastIndexOf(QLatin1Char('/')), stored.lastIndexOf(QLatin1Char('\\')));
        return stored.mid(cut + 1);
    }

    // Folders, symbolic links and other special entries carry no layer image.
    bool isRegularFile(zip_int64_t index) const {
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_zip, static_cast<zip_uint64_t>(index), 0, &opsys,
                                             &attributes) != 0)
            return false;
        if (opsys == ZIP_OPSYS_UNIX) {
            // Archives made on Unix keep the file mode in the upper 16 bits: 0x81A40000 gives
            // 0x81A4, octal 100644, a regular file. A mode without type bits says nothing about
            // the kind and is let through below.
            const mode_t mode = attributes >> 16;
            if ((mode & S_IFMT) != 0 && !S_ISREG(mode))
                return false;
        } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS) {
            if (attributes & 0x10) // directory
                return false;
        }
        // Entries from other systems, or with no sign of being special, count as regular files.
        return true;
    }

    // Streams one entry to `sink` in chunks, refusing more than `limit` bytes.
    template <typename Sink> void read(zip_int64_t index, qint64 limit, Sink&& sink) const {
        zip_file_t* file = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0);
        if (!file)
            raiseError(QStringLiteral("Cannot read %1 from skin package %2: %3")
                           .arg(storedName(index), m_path, QString::fromUtf8(zip_strerror(m_zip))));
        char buffer[64 * 1024];
        qint64 total = 0;
        QString error;
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                // The text is copied before zip_fclose, which frees the handle it belongs to.
                error = QString::fromUtf8(zip_file_strerror(file));
                break;
            }
            if (n == 0)
                break;
            total += n;
            // Counts the bytes really unpacked instead of relying on the size the archive
            // declares. The check comes before the sink, so the sink never receives more than
            // `limit` bytes: with a limit of 100000 and two full chunks of 65536, only the first
            // is passed on.
            if (total > limit) {
                error = QStringLiteral("the entry is larger than %1 bytes").arg(limit);
                break;
            }
            // The sink may throw, as extractEntry's does on a failed write, and the raw entry
            // handle would then stay open.
            try {
                sink(buffer, n);
            } catch (...) {
                zip_fclose(file);
                throw;
            }
        }
        // Both ways out of the loop meet here, so the entry is closed before a kept error is
        // raised.
        zip_fclose(file);
        if (!error.isEmpty())
            raiseError(QStringLiteral("Cannot read %1 from skin package %2: %3")
                           .arg(storedName(index), m_path, error));
    }

    const QString& path() const { return m_path; }

private:
    QString m_path;
    zip_t* m_zip = nullptr;
};

// The first entry named skin.xml (ASCII case ignored), parsed.
QDomDocument readDescription(const ZipReader& zip) {
    const zip_int64_t n = zip.count();
    for (zip_int64_t i = 0; i < n; ++i) {
        // Compares the last path component only, so a description inside a folder of the archive
        // is found too. The first match decides: it is returned or raises, and later ones are not
        // looked at.
        if (zip.fileName(i).compare(QLatin1String("skin.xml"), Qt::CaseInsensitive) != 0)
            continue;
        QByteArray data;
        zip.read(i, MaxDescriptionBytes, [&](const char* bytes, qint64 size) { data.append(bytes, size); });
        QDomDocument doc;
        QString message;
        int line = 0;
        int column = 0;
        // False turns namespace processing off, so element names are matched as written. The raw
        // bytes are passed so that the parser can follow the encoding the XML declares.
        if (!doc.setContent(data, false, &message, &line, &column))
            raiseError(QStringLiteral("skin.xml in %1 is not well-formed XML (line %2, column %3): %4")
                           .arg(zip.path())
                           .arg(line)
                           .arg(column)
                           .arg(message));
        return doc;
    }
    raiseError(QStringLiteral("Skin package %1 holds no skin.xml").arg(zip.path()));
}

const QString DescriptionName = QStringLiteral("skin.xml");

QString nameFromDescription(const QDomDocument& doc) {
    const QDomElement name =
        RequiredChild(RequiredChild(doc.documentElement(), QStringLiteral("info"), DescriptionName),
                      QStringLiteral("name"), DescriptionName);
    const QDomNodeList children = name.childNodes();
    // An empty <name/> is no error here; refreshSkinList leaves such a package out of the
    // catalogue.
    if (children.isEmpty())
        return QString();
    const QDomNode only = children.at(0);
    // A child element, a comment beside the text, or text mixed with CDATA makes more than one
    // node or a node of another kind, and is refused.
    if (children.size() != 1 || !(only.isText() || only.isCDATASection()))
        raiseError(QStringLiteral("The <name> element of skin.xml must hold text only"));
    return only.nodeValue();
}

// Only a missing attribute gives 0; one that is present is read by the same helper as the required
// ones.
qint32 optionalIntAttribute(const QDomElement& e, const QString& attribute) {
    return e.hasAttribute(attribute) ? RequiredIntAttribute(e, attribute, DescriptionName) : 0;
}

// Writes one entry as `target`. A link or file already there is replaced, never followed.
// Returns what identifies the bytes written.
QByteArray extractEntry(const ZipReader& zip, zip_int64_t index, const QString& target, qint64& budget) {
    const QByteArray path = QFile::encodeName(target);
    struct stat st {};
    // lstat looks at the link itself, where stat would report the file it points to.
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISLNK(st.st_mode))
            raiseError(
                QStringLiteral("Cannot unpack %1: a folder or special file is in the way").arg(target));
        ::unlink(path.constData());
    }
    // O_NOFOLLOW makes the open fail if a link appears after the check above. Mode 0600 keeps the
    // file to its owner, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        raiseError(QStringLiteral("Cannot unpack %1: %2").arg(target, SystemErrorText(errno)));
    qint64 written = 0;
    // This call yields the checksum's start value; feeding the chunks in order then gives the same
    // result as one pass over the whole file.
    uLong crc = crc32_z(0, nullptr, 0);
    try {
        // With 10 MiB of the package's budget left, an entry may take 10 MiB, not 64. With nothing
        // left an empty entry still passes, since the limit is tested only once bytes arrive.
        zip.read(index, std::min(MaxEntryBytes, budget), [&](const char* bytes, qint64 size) {
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(size));
            if (!WriteAll(fd, bytes, size))
                raiseError(QStringLiteral("Cannot unpack %1: %2").arg(target, SystemErrorText(errno)));
            written += size;
        });
    } catch (...) {
        ::close(fd);
        ::unlink(path.constData());
        // The half-written file is already closed and removed, so the caller sees either a
        // complete file or none.
        throw;
    }
    // A delayed write error may show only at close, so its result counts as part of writing. errno
    // is saved first because unlink may change it.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.constData());
        raiseError(QStringLiteral("Cannot unpack %1: %2").arg(target, SystemErrorText(err)));
    }
    budget -= written;
    // Takes the bare file name, not the path, so the numbered unpack folder does not enter the
    // identity.
    return LayerIdentity(QFileInfo(target).fileName(), written, quint32(crc));
}

// Decodes one layer image if its pixels fit into what is left of the skin's `budget`,
// which it then takes them from. An image whose bytes are known by `identity` may come
// decoded from an earlier run.
QImage decodeLayerImage(const QString& folder, const QString& fileName, const QByteArray& identity,
                        qint64& budget) {
    // A layer names a file of the flat package; anything with a path in it names none.
    if (!IsPlainFileName(fileName)) {
        // A layer without a file name simply has no image; only a name that is given but unusable
        // is worth a warning.
        if (!fileName.isEmpty())
            qCWarning(lcSkins) << "a layer names no file of its package:" << fileName;
        return QImage();
    }
    if (QImage kept = CachedLayer(identity, budget); !kept.isNull()) {
        // A kept image is charged like a newly decoded one, so it counts against the skin's total
        // as well.
        budget -= kept.sizeInBytes();
        return kept;
    }
    QImageReader reader(folder + fileName);
    // Asks for the size before decoding, so an oversized image is turned away before its pixels
    // are allocated. 10000 x 10000 needs 400,000,000 bytes at 4 a pixel; qint64 keeps the product
    // from overflowing. A format that does not tell its size goes on to the later checks.
    const QSize declared = reader.size();
    const auto overBudget = [&] {
        qCWarning(lcSkins) << "the layer image" << fileName << "is larger than what is left of"
                           << MaxSkinImageBytes << "bytes for the skin";
        return QImage();
    };
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > budget)
        return overBudget();
    // The reader's limit is in whole megabytes and 0 would lift it; the exact check follows.
    reader.setAllocationLimit(int(std::clamp<qint64>(budget >> 20, 1, MaxImageAllocationMB)));
    // The image is used as stored; orientation data in the file must not turn it, as layer
    // positions count in stored pixels.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcSkins) << "cannot decode the layer image" << fileName << reader.errorString();
        return image;
    }
    // Without a colour space the pixel values are taken as they are, and no later conversion
    // shifts them.
    image.setColorSpace(QColorSpace());
    image.setDevicePixelRatio(1.0);
    // overText reads alpha from this format only, and the composed face uses it too. The size can
    // change with the conversion, so the exact budget check comes after it.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.sizeInBytes() > budget)
        return overBudget();
    budget -= image.sizeInBytes();
    // Reached only by an image that decoded and fitted; failures are not kept.
    KeepLayer(identity, image);
    return image;
}

// The description names something it lacks or holds wrongly: the error names the package.
[[noreturn]] void descriptionError(const QString& packagePath, const TacklyError& e) {
    // The XML errors speak of skin.xml without saying whose, and a scan reads many packages, so
    // the path goes in front.
    raiseError(QStringLiteral("Skin package %1: %2").arg(packagePath, e.message()));
}

// Compares by Unicode code point, so that supplementary characters sort after U+FFFF.
bool codePointLess(const QString& a, const QString& b) {
    // Plain QString comparison goes by UTF-16 units: U+1F600 starts with 0xD83D and would sort
    // before U+FFFD, although its code point is higher.
    const auto ua = a.toUcs4();
    const auto ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

TSkin::TSkin(const QString& packagePath) {
    ZipReader zip(packagePath);
    const QDomDocument doc = readDescription(zip);
    try {
        // Done before anything is unpacked, so a faulty description leaves no folder behind.
        readFromDescription(doc);
    } catch (const TacklyError& e) {
        descriptionError(packagePath, e);
    }

    folder = TempFolder + QStringLiteral("Skin%1/").arg(++UnpackCounter);
    if (!QDir().mkpath(folder))
        raiseError(QStringLiteral("Cannot create the folder %1").arg(folder));
    try {
        // One budget for the whole package: each extractEntry call lowers it by what it wrote.
        qint64 budget = MaxPackageBytes;
        const zip_int64_t n = zip.count();
        for (zip_int64_t i = 0; i < n; ++i) {
            const QString file = zip.fileName(i);
            if (!IsPlainFileName(file) || !zip.isRegularFile(i))
                continue;
            // The folders of the archive are flattened: a/x.png and b/x.png both become x.png, and
            // the later entry wins on disk and in this map alike.
            m_unpacked.insert(file, extractEntry(zip, i, folder + file, budget));
        }
    } catch (...) {
        // A skin that is never made has no use for what it unpacked so far.
        DeleteFolderTree(folder);
        throw;
    }
    QStringList files = m_unpacked.keys();
    // Sorting makes the identity independent of the order in which the map gives its keys.
    files.sort();
    m_identity = name.toUtf8() + '\n';
    for (const QString& file : std::as_const(files))
        m_identity += file.toUtf8() + '=' + m_unpacked.value(file) + '\n';
}

void TSkin::readFromDescription(const QDomDocument& doc) {
    const QDomElement root = doc.documentElement();
    name = nameFromDescription(doc);
    const QDomElement size = RequiredChild(root, QStringLiteral("size"), DescriptionName);
    const QDomElement area = RequiredChild(root, QStringLiteral("area"), DescriptionName);
    const QDomElement fontElement = RequiredChild(root, QStringLiteral("font"), DescriptionName);
    const QDomElement layersElement = RequiredChild(root, QStringLiteral("layers"), DescriptionName);
    width = RequiredIntAttribute(size, QStringLiteral("width"), DescriptionName);
    height = RequiredIntAttribute(size, QStringLiteral("height"), DescriptionName);
    // A note's scale divides by the face size, and the face is one image of that size.
    if (width < 1 || height < 1 || width > MaxFaceSide || height > MaxFaceSide)
        raiseError(QStringLiteral("skin.xml: the face size %1 x %2 is outside 1 to %3 pixels")
                       .arg(width)
                       .arg(height)
                       .arg(MaxFaceSide));
    // The text area is not checked against the face; painting later cuts it to the face.
    areaX = RequiredIntAttribute(area, QStringLiteral("x"), DescriptionName);
    areaY = RequiredIntAttribute(area, QStringLiteral("y"), DescriptionName);
    areaWidth = RequiredIntAttribute(area, QStringLiteral("width"), DescriptionName);
    areaHeight = RequiredIntAttribute(area, QStringLiteral("height"), DescriptionName);
    FontFromXml(font, fontElement);
    // Each child element counts as a layer whatever its tag, and document order is painting order,
    // the first at the bottom.
    for (QDomElement e = layersElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        auto layer = std::make_unique<TSkinLayer>();
        // A missing attribute gives an empty name, which decodeLayerImage takes as a layer without
        // an image.
        layer->fileName = e.attribute(QStringLiteral("file"));
        layer->x = optionalIntAttribute(e, QStringLiteral("x"));
        layer->y = optionalIntAttribute(e, QStringLiteral("y"));
        layer->option = e.attribute(QStringLiteral("option"));
        // A layer that does not mention defaultOption has it on.
        layer->defaultOption = e.hasAttribute(QStringLiteral("defaultOption"))
                                   ? TextToBool(e.attribute(QStringLiteral("defaultOption")))
                                   : true;
        layers.push_back(std::move(layer));
    }
}

void TSkin::decodeLayers() {
    // Callers on several threads wait here until the first has finished. Should it throw, the next
    // call tries again.
    std::call_once(m_decoded, [this] {
        // Keyed by file name, so layers sharing a file share its pixels and are charged once. A
        // failed decode is remembered too, as a null image, and warned about once.
        QHash<QString, QImage> decoded;
        // Spent in layer order, so when the images do not all fit, lower layers get their share
        // first.
        qint64 budget = MaxSkinImageBytes;
        for (const auto& layer : layers) {
            auto known = decoded.constFind(layer->fileName);
            if (known == decoded.cend())
                known = decoded.insert(
                    layer->fileName,
                    decodeLayerImage(folder, layer->fileName, m_unpacked.value(layer->fileName), budget));
            // Each layer gets a value here, null image or not; drawLayer and overText dereference
            // it unchecked and rely on this having run.
            layer->image = *known;
        }
    });
}

// Reads the description alone and unpacks nothing, which keeps a folder scan cheap.
QString readSkinName(const QString& packagePath) {
    ZipReader zip(packagePath);
    const QDomDocument doc = readDescription(zip);
    try {
        return nameFromDescription(doc);
    } catch (const TacklyError& e) {
        descriptionError(packagePath, e);
    }
}

QImage renderSkin(TSkin& skin, const QString& text, const TFont& font) {
    return renderSkin(skin, TNoteTextLayout(skin, text, font, TTextLayoutMode::Reading));
}

namespace {
QImage premultipliedFace(TSkin& skin, const TNoteTextLayout& layout, const TNoteEditView* view) {
    QImage face(std::max(skin.width, 0), std::max(skin.height, 0), QImage::Format_ARGB32_Premultiplied);
    // Null for an empty size or when the memory could not be had; callers get the null image on.
    if (face.isNull())
        return QImage();
    paintSkin(face, skin, layout, view, face.rect());
    return face;
}
} // namespace

QImage renderSkin(TSkin& skin, const TNoteTextLayout& layout, const TNoteEditView* view) {
    return premultipliedFace(skin, layout, view).convertToFormat(QImage::Format_ARGB32);
}

// Leaves out the conversion that renderSkin ends with, for callers that can use premultiplied
// pixels directly.
QImage renderSkinPremultiplied(TSkin& skin, const QString& text, const TFont& font) {
    return premultipliedFace(skin, TNoteTextLayout(skin, text, font, TTextLayoutMode::Reading), nullptr);
}

namespace {

// Shared by every painter here, so that text and layers come out the same whichever way a row is
// painted.
constexpr QPainter::RenderHints FaceHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

void drawLayer(QPainter& painter, const TSkinLayer& layer) {
    const QImage& image = *layer.image;
    // Source and target have the same size, so one image pixel covers one face pixel.
    if (!image.isNull())
        painter.drawImage(QRectF(layer.x, layer.y, image.width(), image.height()), image,
                          QRectF(0, 0, image.width(), image.height()));
}

// How the text over `rect` can be drawn on the composed layers: from the topmost layer that
// is opaque over all of it on, every pass of the text lands on that layer, where the layers
// above it are clear. The rows where they are not are drawn layer by layer.
struct TOverText {
    int passes = -1; // -1: every row layer by layer
    int layeredTop = 0;
    int layeredBottom = -1;
};

// Walks from the topmost layer down. `top` and `bottom` span the rows where layers already passed
// have ink; text under that ink would be partly hidden, so those rows go layer by layer. For a
// rect of rows 20 to 199, a glare inked on rows 20 to 30 and an opaque layer below it, the result
// is 2 passes with rows 20 to 30 layered.
TOverText overText(const std::vector<std::unique_ptr<TSkinLayer>>& layers, const QRect& rect) {
    TOverText r;
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    for (size_t j = layers.size(); j-- > 0;) {
        // Every row layer by layer gains nothing.
        if (top <= rect.top() && bottom >= rect.bottom())
            return TOverText();
        const TSkinLayer& layer = *layers[j];
        const QImage& image = *layer.image;
        const QRect over = QRect(layer.x, layer.y, image.width(), image.height()) & rect;
        // A layer that does not reach the text changes nothing here but still counts in `passes`,
        // since the text is drawn after it too.
        if (image.isNull() || over.isEmpty())
            continue;
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            return TOverText();
        // A layer narrower than the text area leaves part of each row uncovered, so its rows
        // cannot count as opaque.
        const bool wide = over.left() == rect.left() && over.right() == rect.right();
        bool opaque = true;
        int inkTop = std::numeric_limits<int>::max();
        int inkBottom = std::numeric_limits<int>::min();
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            // Rows already given to layer-by-layer painting need not be opaque in this layer.
            const bool layered = y >= top && y <= bottom;
            if (y < over.top() || y > over.bottom()) {
                opaque = opaque && layered;
                continue;
            }
            // Shifted by layer.x so that the row can be indexed with face coordinates.
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y - layer.y)) - layer.x;
            bool rowOpaque = wide;
            bool rowClear = true;
            for (int x = over.left(); x <= over.right(); ++x) {
                const int a = qAlpha(row[x]);
                rowOpaque = rowOpaque && a == 255;
                rowClear = rowClear && a == 0;
            }
            opaque = opaque && (rowOpaque || layered);
            if (!rowClear) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
        if (opaque) {
            // One pass for this layer and one for each above it: of 3 layers with the opaque one
            // at index 1, 3 - 1 = 2 passes remain visible.
            r.passes = int(layers.size() - j);
            if (top <= bottom) {
                r.layeredTop = top;
                r.layeredBottom = bottom;
            }
            return r;
        }
        // The rows are kept as one span, so ink at rows 10 and 50 gives all of 10 to 50 to
        // layer-by-layer painting, clear rows between included.
        top = std::min(top, inkTop);
        bottom = std::max(bottom, inkBottom);
    }
    // No layer hides what lies under it over the whole area, so `passes` is still -1.
    return r;
}

} // namespace

QImage TSkin::composedLayers(const QRect& touched, int* passes, QRect* layered) {
    decodeLayers();
    // Guards the remembered result for the last rectangle and the composed image, which several
    // painting threads may ask for at once.
    const std::lock_guard lock(m_composedMutex);
    if (m_passesRect != touched) {
        // With no text in the painted part there is nothing to draw over the layers: 0 passes and
        // no layered rows.
        const TOverText over = touched.isEmpty() ? TOverText{0, 0, -1} : overText(layers, touched);
        m_passes = over.passes;
        // The default rows 0 to -1 give height 0, an empty rectangle; rows 20 to 30 give height
        // 11.
        m_layeredRows =
            QRect(0, over.layeredTop, std::max(width, 0), over.layeredBottom - over.layeredTop + 1);
        m_passesRect = touched;
    }
    *passes = m_passes;
    *layered = m_layeredRows;
    // A null image tells paintSkin to paint everything layer by layer.
    if (m_passes < 0 || width < 1 || height < 1)
        return QImage();
    // Made once, on first need, and without text, so it serves every note that uses this skin.
    if (m_composed.isNull()) {
        QImage composed(width, height, QImage::Format_ARGB32_Premultiplied);
        if (composed.isNull())
            return QImage();
        composed.fill(Qt::transparent);
        QPainter painter(&composed);
        painter.setRenderHints(FaceHints);
        for (const auto& layer : layers)
            drawLayer(painter, *layer);
        // Painting must have ended before the assignment, as QImage makes a deep copy of an image
        // that is still being painted on.
        painter.end();
        m_composed = composed;
    }
    return m_composed;
}

// Draws the whole text again after every layer. Half-transparent glyph edges grow denser with each
// pass, which is why paintSkin has to repeat the exact number of visible passes.
void paintSkinLayerByLayer(QImage& face, TSkin& skin, const TNoteTextLayout& layout,
                           const TNoteEditView* view, const QRect& clip) {
    const QRect part = clip & face.rect();
    if (part.isEmpty())
        return;
    // Points become pixels at 96 dpi whatever the screen says: 96 / 0.0254 dots per metre.
    face.setDotsPerMeterX(3780);
    face.setDotsPerMeterY(3780);

    const QColor color = layout.textColor();

    QPainter painter(&face);
    // Source mode writes the transparent colour over the old pixels; the default mode would blend
    // it in and leave them unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(part, Qt::transparent);
    painter.setClipRect(part);
    painter.setRenderHints(FaceHints);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    skin.decodeLayers();
    for (const auto& layer : skin.layers) {
        drawLayer(painter, *layer);
        layout.draw(painter, color, view);
    }
    painter.end();
}

void paintSkin(QImage& face, TSkin& skin, const TNoteTextLayout& layout, const TNoteEditView* view,
               const QRect& clip) {
    const QRect part = clip & face.rect();
    if (part.isEmpty())
        return;
    // The text draws only within its area (a pixel more for safety), and a layer that covers
    // that completely hides every pass of the text before it: the layers need not be drawn
    // for every face, only the passes that stay visible.
    const QRect touched = layout.area().toAlignedRect().adjusted(-1, -1, 1, 1) & part;
    // Stays -1 when composedLayers is not asked, in which case `composed` is null and the fallback
    // is taken.
    int passes = -1;
    QRect layered;
    // The rows are copied as raw bytes below, which needs the same format and size on both sides.
    const QImage composed =
        face.format() == QImage::Format_ARGB32_Premultiplied && face.size() == QSize(skin.width, skin.height)
            ? skin.composedLayers(touched, &passes, &layered)
            : QImage();
    if (composed.isNull()) {
        paintSkinLayerByLayer(face, skin, layout, view, clip);
        return;
    }
    // Four bytes a pixel: a part starting at x 10 and 50 wide copies 200 bytes from offset 40.
    const qsizetype offset = qsizetype(part.left()) * 4;
    const size_t bytes = size_t(part.width()) * 4;
    // The copy replaces whatever the face held, so this path needs no clearing first.
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(face.scanLine(y) + offset, composed.constScanLine(y) + offset, bytes);
    if (passes > 0) {
        face.setDotsPerMeterX(3780);
        face.setDotsPerMeterY(3780);
        const QColor color = layout.textColor();
        // Above and below the rows where a layer lies over the text: each band a rectangle,
        // as a partial repaint clips, so that every glyph pixel comes out as in a whole one.
        const QRect bands[] = {
            layered.isEmpty()
                ? part
                : QRect(QPoint(part.left(), part.top()), QPoint(part.right(), layered.top() - 1)) & part,
            layered.isEmpty()
                ? QRect()
                : QRect(QPoint(part.left(), layered.bottom() + 1), QPoint(part.right(), part.bottom())) &
                      part};
        // With a part of rows 0 to 299 and layered rows 20 to 30, the bands are rows 0 to 19 and
        // 31 to 299. A layered span that starts at the part's top leaves the first band empty.
        for (const QRect& band : bands) {
            if (band.isEmpty())
                continue;
            QPainter painter(&face);
            painter.setClipRect(band);
            painter.setRenderHints(FaceHints);
            for (int i = 0; i < passes; ++i)
                layout.draw(painter, color, view);
        }
    }
    // These rows hold the composed layers from the copy above; the call clears them and builds
    // them up again with text between the layers.
    if (!layered.isEmpty())
        paintSkinLayerByLayer(face, skin, layout, view, layered & part);
}

TSkins::TSkins() = default;
TSkins::~TSkins() = default;

// Returns an empty string when every package could be read, otherwise all the messages in one
// text. `loaded` is left alone, so pointers handed out by getSkin outlive a rescan.
QString TSkins::refreshSkinList() {
    catalogue.clear();
    unreadable.clear();
    // Forgetting the failures lets getSkin try a repaired package again.
    m_failed.clear();
    QStringList errors;
    const auto failed = [&](const QString& path, const QString& message) {
        unreadable << path;
        errors << message;
    };
    // The skins that come with the program first, so that a user's package of the same
    // name replaces them.
    QStringList folders{BundledSkinsFolder()};
    // Canonical paths resolve links, so one folder reached by two paths is scanned once. The
    // result is empty when the bundled folder does not exist, and then the user's folder is still
    // added.
    const QString bundled = QFileInfo(folders.first()).canonicalFilePath();
    if (bundled.isEmpty() || bundled != QFileInfo(SkinsFolder).canonicalFilePath())
        folders << SkinsFolder;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            continue;
        const QStringList files =
            dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QString& file : files) {
            if (!file.endsWith(QLatin1String(".TKSkin"), Qt::CaseInsensitive))
                continue;
            const QString path = IncludeBackslash(folder) + file;
            QString skinName;
            // One package that cannot be read costs only itself.
            try {
                skinName = readSkinName(path);
            } catch (const TacklyError& e) {
                failed(path, e.message());
                continue;
            } catch (const std::exception& e) {
                failed(path, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(e.what())));
                continue;
            }
            if (skinName.isEmpty())
                continue;
            // Names differing only in case count as one skin. The later package takes the earlier
            // one's place with its own spelling; within one folder that is the later file in name
            // order.
            auto same = std::find_if(catalogue.begin(), catalogue.end(), [&](const TSkinEntry& e) {
                return e.name.compare(skinName, Qt::CaseInsensitive) == 0;
            });
            if (same != catalogue.end())
                *same = TSkinEntry{skinName, path};
            else
                catalogue.append(TSkinEntry{skinName, path});
        }
    }
    std::stable_sort(catalogue.begin(), catalogue.end(),
                     [](const TSkinEntry& a, const TSkinEntry& b) { return codePointLess(a.name, b.name); });
    if (errors.isEmpty())
        return QString();
    return QStringLiteral("Error in TSkins.refreshSkinList\r\n") + errors.join(QStringLiteral("\r\n"));
}

// Matches the name exactly, case included, unlike the scan above. The returned skin belongs to
// `loaded`, and callers must not delete it.
TSkin* TSkins::getSkin(const QString& name) {
    const auto entry = std::find_if(catalogue.cbegin(), catalogue.cend(),
                                    [&](const TSkinEntry& e) { return e.name == name; });
    if (entry == catalogue.cend())
        return nullptr;
    for (const auto& skin : loaded)
        if (skin->name == name)
            return skin.get();
    // A package removed since the scan is treated like an unknown name, not as an error.
    if (!QFileInfo::exists(entry->path))
        return nullptr;
    // Each try unpacks the whole package: a broken one is tried once per rescan.
    if (const auto known = m_failed.constFind(entry->path); known != m_failed.cend())
        raiseError(*known);
    try {
        // The skin is complete before it enters the list, so a constructor that throws adds
        // nothing to `loaded`.
        loaded.push_back(std::make_unique<TSkin>(entry->path));
    } catch (const TacklyError& e) {
        m_failed.insert(entry->path, e.message());
        throw;
    } catch (const std::exception& e) {
        m_failed.insert(entry->path, QString::fromLocal8Bit(e.what()));
        throw;
    }
    return loaded.back().get();
}

// True when the name is not in the catalogue but some package could not be read, so the skin may
// exist in one of those and its absence proves nothing.
bool TSkins::unreadableMightHold(const QString& name) const {
    return !unreadable.isEmpty() && std::none_of(catalogue.cbegin(), catalogue.cend(),
                                                 [&](const TSkinEntry& e) { return e.name == name; });
}
