// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSkins.h"

#include "FuzzSupport.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "skins/SkinsUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

// The home but for the unpack folders, the decoded images kept and the inputs: what no
// package may change.
QStringList homeOutsideTemp() {
    // Tree entries are relative to the home, so every prefix below is made relative to the same
    // root. relativeFilePath drops a closing slash, so the prefix in temp matches the unpack
    // folder itself as well as what is in it.
    const QDir home(FuzzHome().home());
    const QString temp = home.relativeFilePath(TempFolder);
    const QString kept = home.relativeFilePath(LayerCacheFolder) + '/';
    QStringList tree = FuzzTree(FuzzHome().home());
    // The cache's parent folders are dropped too, since the cache may first appear during a run.
    // With kept as "a/b/", the entries "a/" and "a/b/" both go, because kept starts with them,
    // while a file "a/x" stays and is compared.
    tree.removeIf([&](const QString& e) {
        return e.startsWith(temp) || (!LayerCacheFolder.isEmpty() && e.endsWith('/') && kept.startsWith(e)) ||
               e.startsWith(kept) || e.startsWith(QLatin1String("in/"));
    });
    return tree;
}

// Only images named by their identity, whatever a package holds.
void checkKeptLayers() {
    // A folder entry ends with '/' and a link entry carries " -> ", so neither can match this
    // pattern, whatever the file test says.
    static const QRegularExpression keptName(QStringLiteral("^[0-9a-f]{40}\\.layer$"));
    for (const QString& entry : FuzzTree(LayerCacheFolder)) {
        const QFileInfo info(LayerCacheFolder + entry);
        FuzzCheck(!info.isSymLink() && info.isFile() && keptName.match(entry).hasMatch(),
                  "the cache of decoded images holds " + entry);
    }
}

} // namespace

void FuzzCheckPackage(const QString& packagePath, const std::function<void(TSkin&)>& made) {
    // Taken once, at the first input, so whatever a target writes while it initialises belongs to
    // the baseline. Each later input is compared with that same list, not with the state the input
    // before it left.
    static const QStringList home = homeOutsideTemp();
    FuzzCheck(FuzzTree(TempFolder).isEmpty(), "the unpack folder is not empty before the input");

    // TacklyError is the ordinary way to reject a package. Any other exception leaves this
    // function and counts as a crash.
    std::optional<QString> name;
    try {
        name = readSkinName(packagePath);
    } catch (const TacklyError&) {
    }
    FuzzCheck(FuzzTree(TempFolder).isEmpty(), "reading the name wrote something");

    std::unique_ptr<TSkin> skin;
    try {
        skin = std::make_unique<TSkin>(packagePath);
    } catch (const TacklyError&) {
    }
    // Compared before looking at whether the skin was made, because a rejected package must not
    // write outside either. Only names are compared, so changed bytes in an existing file do not
    // show here.
    if (const QStringList now = homeOutsideTemp(); now != home) {
        QStringList changed;
        for (const QString& e : now)
            if (!home.contains(e))
                changed << '+' + e;
        for (const QString& e : home)
            if (!now.contains(e))
                changed << '-' + e;
        FuzzFail("something was written outside the unpack folder: " + changed.join(' '));
    }
    if (!skin) {
        FuzzCheck(FuzzTree(TempFolder).isEmpty(), "a skin that failed left files behind");
        return;
    }
    // One direction only: a readable name may belong to a package that fails later, but not the
    // reverse. The next check dereferences the optional and relies on this one.
    FuzzCheck(name.has_value(), "a skin was made from a package whose name cannot be read");
    FuzzCheck(*name == skin->name, "the name read and the skin made disagree");
    FuzzCheck(skin->width >= 1 && skin->height >= 1 && skin->width <= 4096 && skin->height <= 4096,
              "the face size is out of range");

    // Only regular files, directly in the skin's own folder.
    static const QRegularExpression skinFolder(QStringLiteral("^Skin[1-9][0-9]*/$"));
    // With TempFolder "/h/T/" and the folder "/h/T/Skin3/", the prefix is "Skin3/". The entries of
    // FuzzTree(TempFolder) start with the same text.
    const QString prefix = skin->folder.mid(TempFolder.size());
    FuzzCheck(skin->folder.startsWith(TempFolder) && skinFolder.match(prefix).hasMatch(),
              "the skin's folder is not a Skin<N> folder in TempFolder: " + skin->folder);
    const QStringList tree = FuzzTree(TempFolder);
    qint64 bytes = 0;
    int files = 0;
    for (const QString& entry : tree) {
        // The skin's own folder is listed as an entry too and is the one folder allowed.
        if (entry == prefix)
            continue;
        FuzzCheck(entry.startsWith(prefix), "unpacked outside the skin's folder: " + entry);
        const QFileInfo info(TempFolder + entry);
        FuzzCheck(!info.isSymLink() && info.isFile(),
                  "unpacked something that is not a plain file: " + entry);
        FuzzCheck(!entry.mid(prefix.size()).contains('/'), "unpacked into a subfolder: " + entry);
        bytes += info.size();
        ++files;
    }
    FuzzCheck(files <= MaxPackageEntries, "more files than a package may hold");
    // The limit is 268,435,456 bytes, summed over the unpacked sizes rather than the packed ones.
    FuzzCheck(bytes <= (256LL << 20), "more bytes unpacked than a package may hold");

    // Drawing: the face's size, the same twice, and the images within the skin's budget.
    // Large faces with many layers only decode: drawing them is slow, not interesting.
    const bool draw = qint64(skin->width) * skin->height * qint64(skin->layers.size() + 1) <= (8 << 20);
    // A 1024 x 1024 face with 7 layers counts 1,048,576 x 8 = 8,388,608 and is still drawn; one
    // more layer and it only decodes.
    if (draw) {
        const QImage face = renderSkin(*skin, QStringLiteral("Fuzz\r\ntext"), skin->font);
        FuzzCheck(face.size() == QSize(skin->width, skin->height), "the face has the wrong size");
        FuzzCheck(face.format() == QImage::Format_ARGB32, "the face is not ARGB32");
        FuzzCheck(renderSkin(*skin, QStringLiteral("Fuzz\r\ntext"), skin->font) == face,
                  "the same face drawn twice differs");
    } else {
        skin->decodeLayers();
    }
    // Layers may share one decoded image. Copies of a QImage that share pixels have the same
    // cacheKey, so shared pixels count once towards the budget.
    QSet<qint64> counted;
    qint64 held = 0;
    for (const auto& layer : skin->layers) {
        FuzzCheck(layer->image.has_value(), "a layer was not decoded");
        // A null image still counts as decoded, but adds no bytes.
        if (!layer->image->isNull() && !counted.contains(layer->image->cacheKey())) {
            counted.insert(layer->image->cacheKey());
            held += layer->image->sizeInBytes();
        }
    }
    FuzzCheck(held <= MaxSkinImageBytes, "the skin holds more decoded pixels than its budget");
    checkKeptLayers();

    if (made)
        made(*skin);
    // Must come after the callback, which may read the unpacked files, and before returning, since
    // the next input starts by requiring an empty unpack folder.
    DeleteFolderTree(skin->folder);
    FuzzCheck(FuzzTree(TempFolder).isEmpty(), "the skin's folder could not be removed");
}
