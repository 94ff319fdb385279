// A skin package generated from structured input: entry names (plain, in folders, with
// Windows separators, climbing out, absolute), kinds (files, links, folders), modes,
// sizes and compression methods, and a description that names some of the entries.
#include "FuzzSkins.h"
#include "FuzzSupport.h"
#include "TestSupport.h"
#include "ZipFixture.h"

#include "skins/SkinsUnit.h"

#include <QDir>
#include <QHash>

#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

namespace {

// Several names share a last component on purpose: "paper.png", "a/b/paper.png" and "a\\paper.png"
// all unpack to paper.png and compete for it.
const char* const Names[] = {
    "skin.xml",
    "Skin.XML",
    "design/skin.xml",
    "design\\SKIN.xml",
    "paper.png",
    "a/b/paper.png",
    "a\\paper.png",
    "../paper.png",
    "../../../outside/target.png",
    "/tmp/absolute.png",
    "..",
    ".",
    "folder/",
    "pin.png",
    "shadow.png",
    "sub/.",
    "paper.png/",
    "",
};
const int Methods[] = {ZIP_CM_DEFAULT, ZIP_CM_STORE, ZIP_CM_DEFLATE, ZIP_CM_BZIP2, ZIP_CM_XZ};

// A C string: zip entry names end at the first NUL.
QByteArray text(FuzzedDataProvider& in, size_t most) {
    // Cutting here keeps the expected names equal to the stored ones: the bytes "ab", NUL, "cd"
    // become "ab".
    const std::string s = in.ConsumeRandomLengthString(most);
    return QByteArray(s.c_str());
}

QByteArray pick(FuzzedDataProvider& in) {
    if (in.ConsumeBool())
        return QByteArray(Names[in.ConsumeIntegralInRange<size_t>(0, std::size(Names) - 1)]);
    return text(in, 24);
}

QByteArray number(FuzzedDataProvider& in, int low, int high) {
    // One value in sixteen is free text instead of a number. Percent encoding keeps quotes and
    // angle brackets out, so the attribute stays well formed and the number parsing is what gets
    // tested.
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        return text(in, 8).toPercentEncoding();
    return QByteArray::number(in.ConsumeIntegralInRange(low, high));
}

QByteArray description(FuzzedDataProvider& in) {
    QByteArray layers;
    const int count = in.ConsumeIntegralInRange(0, 6);
    // Slashes, backslashes and dots are left unencoded, so a layer can name an entry such as
    // "a/b/paper.png" as it is stored. Quotes, '&' and '<' are encoded and cannot end the
    // attribute.
    for (int i = 0; i < count; ++i)
        layers += "<layer file=\"" + pick(in).toPercentEncoding("/\\.") + "\" x=\"" + number(in, -50, 300) +
                  "\" y=\"" + number(in, -50, 300) + "\"/>";
    return skinXml("<info><name>" + text(in, 16).toPercentEncoding() + "</name></info><size width=\"" +
                   number(in, -2, 600) + "\" height=\"" + number(in, -2, 600) + "\"/><area x=\"" +
                   number(in, -10, 600) + "\" y=\"" + number(in, -10, 600) + "\" width=\"" +
                   number(in, -10, 600) + "\" height=\"" + number(in, -10, 600) +
                   "\"/><font face=\"DejaVu Sans\" size=\"" + number(in, 0, 200) +
                   "\" color=\"0\" style=\"0\"/><layers>" + layers + "</layers>");
}

QByteArray content(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return solidPng(in.ConsumeIntegralInRange(1, 64), in.ConsumeIntegralInRange(1, 64),
                        QColor::fromRgba(in.ConsumeIntegral<quint32>()));
    case 1:
        // A run of one byte, up to 1 MiB, packs very small, so the unpacked size far exceeds the
        // package's.
        return QByteArray(in.ConsumeIntegralInRange(0, 1 << 20), char(in.ConsumeIntegral<quint8>()));
    // Takes both 2 and 3, so half the draws are arbitrary bytes.
    default:
        return QByteArray::fromStdString(in.ConsumeRandomLengthString(256));
    }
}

// The last component of a stored name, as the package reader takes it.
QString baseName(const QByteArray& stored) {
    // Without a separator both searches give -1 and the whole name is kept. "a\\paper.png" gives
    // "paper.png", and "folder/" gives an empty name.
    const QString s = QString::fromUtf8(stored);
    return s.mid(std::max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    // Written before the first input, so the file is already in the baseline that FuzzCheckPackage
    // takes. Links in the packages point at it, and its text is compared after each package.
    writeFile(FuzzHome().path(QStringLiteral("outside/target.png")), "do not touch");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    QList<ZipEntry> entries;
    const int count = in.ConsumeIntegralInRange(0, 10);
    // With count 3, -1 adds no description, 0 to 2 put it in place of that entry, and 3 appends it
    // after the others. A picked name may add further skin.xml entries beside it.
    const int descriptionAt = in.ConsumeIntegralInRange(-1, count);
    for (int i = 0; i < count; ++i) {
        if (i == descriptionAt) {
            entries.append({"skin.xml", description(in)});
            continue;
        }
        ZipEntry e;
        e.name = pick(in);
        // 0 is a link, 1 a folder, and the other four values a plain file.
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            e.kind = ZipEntry::Symlink;
            // Tries both an absolute target and a relative one that climbs out.
            e.data = in.ConsumeBool() ? FuzzHome().path(QStringLiteral("outside/target.png")).toUtf8()
                                      : QByteArray("../../../outside/target.png");
            break;
        case 1:
            e.kind = ZipEntry::Folder;
            break;
        default:
            e.data = content(in);
            // Covers all twelve Unix permission bits, so files may be stored without read
            // permission or with set-user-ID.
            e.mode = in.ConsumeBool() ? in.ConsumeIntegralInRange<quint32>(0, 07777) : 0;
            break;
        }
        if (e.kind != ZipEntry::Folder) {
            e.method = Methods[in.ConsumeIntegralInRange<size_t>(0, std::size(Methods) - 1)];
            // Which methods can be used depends on how libzip was built; the fallback keeps the
            // entry instead of losing the whole package.
            if (!zip_compression_method_supported(e.method, 1))
                e.method = ZIP_CM_DEFAULT;
        }
        entries.append(e);
    }
    if (descriptionAt == count)
        entries.append({"skin.xml", description(in)});

    const QString path = FuzzHome().path(QStringLiteral("in/fuzz.TKSkin"));
    if (!writeZip(path, entries))
        return 0; // libzip refuses to write some of these; nothing to read then
    FuzzCheckPackage(path, [&](TSkin& skin) {
        // Every plain file is unpacked under its last name, the later of two names winning,
        // with the bytes stored.
        QHash<QString, QByteArray> expected;
        // Goes in package order, and insert replaces an existing key, which is how the later name
        // wins: "paper.png" followed by "a/b/paper.png" leaves only the second one's bytes.
        for (const ZipEntry& e : entries) {
            const QString name = baseName(e.name);
            // Links and folders must leave nothing behind, nor may a file whose last name is empty
            // or a dot name: "paper.png/" gives an empty name and "sub/." gives ".".
            if (e.kind == ZipEntry::File && !name.isEmpty() && name != "." && name != "..")
                expected.insert(name, e.data);
        }
        // Hidden and system entries are included so that dot files and dangling links are counted
        // as well.
        const QStringList files =
            QDir(skin.folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Equal counts, together with the lookup of each expected name below, prove that the two
        // sets are the same.
        FuzzCheck(files.size() == expected.size(), "the unpacked files are not the package's");
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            FuzzCheck(readFile(skin.folder + it.key()) == it.value(),
                      "an unpacked file differs: " + it.key());
    });
    // Outside the callback, so it also runs for packages that were rejected. It compares the
    // bytes, which the tree comparison in FuzzCheckPackage does not.
    FuzzCheck(readFile(FuzzHome().path(QStringLiteral("outside/target.png"))) == "do not touch",
              "a file outside was changed");
    return 0;
}
