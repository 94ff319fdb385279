#pragma once
// Skin packages (zip archives with a skin.xml description and layer images), the loaded
// skin, the drawing of a note face, and the library of installed skins.

#include "app/GlobalsUnit.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TSkinLayer {
public:
    QString fileName;
    qint32 x = 0;
    qint32 y = 0;
    // Decoded on first drawing and kept, also when decoding failed.
    std::optional<QImage> image;
    QString option;
    bool defaultOption = true;
};

class TSkin {
public:
    // Reads the package's description and unpacks it below TempFolder; raises TacklyError.
    explicit TSkin(const QString& packagePath);

    std::vector<std::unique_ptr<TSkinLayer>> layers;
    QString name;
    QString folder; // unpack folder, ends with '/'
    qint32 width = 0;
    qint32 height = 0;
    qint32 areaX = 0;
    qint32 areaY = 0;
    qint32 areaWidth = 0;
    qint32 areaHeight = 0;
    TFont font;
};

// The skin name of a package, without unpacking anything; raises TacklyError.
QString readSkinName(const QString& packagePath);

// Decodes every layer image not decoded yet. Afterwards renderSkin only reads the skin, so
// faces of it may be drawn on several threads at once.
void prepareSkin(TSkin& skin);

// The unscaled note face: width x height, QImage::Format_ARGB32 (straight alpha).
QImage renderSkin(TSkin& skin, const QString& text, const TFont& font);

struct TSkinEntry {
    QString name;
    QString path;
};

class TSkins {
public:
    TSkins();
    ~TSkins();
    // Rebuilds the catalogue from the bundled skins folder and SkinsFolder.
    void refreshSkinList();
    // The skin of that name (exact letter case), constructed on first use; nullptr when the
    // catalogue lacks the name or its package has gone. Construction errors propagate.
    TSkin* getSkin(const QString& name);

    std::vector<std::unique_ptr<TSkin>> loaded;
    QList<TSkinEntry> catalogue;
};

// The program's single library; created by the start sequence.
extern TSkins* SkinLibrary;
