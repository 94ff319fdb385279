// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Skin packages (zip archives with a skin.xml description and layer images), the loaded
// skin, the drawing of a note face, and the library of installed skins.

#include "common/GlobalsUnit.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QDomDocument;
class TNoteTextLayout;
struct TNoteEditView;

class TSkinLayer {
public:
    QString fileName;
    qint32 x = 0;
    qint32 y = 0;
    // Decoded on the skin's first drawing and kept, also when decoding failed; layers
    // naming the same file share one image.
    std::optional<QImage> image;
    QString option;
    bool defaultOption = true;
};

class TSkin {
public:
    // Reads the package's description and unpacks it below TempFolder; raises TacklyError.
    explicit TSkin(const QString& packagePath);
    TSkin(const TSkin&) = delete;
    TSkin& operator=(const TSkin&) = delete;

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

    // Fills every layer's image the first time it is called, at most once per image file
    // and within one pixel budget for the whole skin; safe to call from several threads.
    void decodeLayers();

    // The decoded layers drawn one over the other, without text, and how many times the text
    // is drawn over them: a face is that composition with the text drawn on it once for each
    // layer from the one that covers all of `touched` (where the text draws) on, except in
    // the rows `layered`, where a layer above that one draws and the face is drawn layer by
    // layer. Null when the whole face must be drawn so. Safe to call from several threads.
    QImage composedLayers(const QRect& touched, int* passes, QRect* layered);

    // What names everything the skin draws from: its name and every file of its package by
    // what identifies that file's bytes. The same for the same package wherever it lies.
    const QByteArray& identity() const { return m_identity; }

private:
    void readFromDescription(const QDomDocument& doc);

    // Each file unpacked, by name, and what identifies its bytes.
    QHash<QString, QByteArray> m_unpacked;
    QByteArray m_identity;
    std::once_flag m_decoded;
    std::mutex m_composedMutex;
    QImage m_composed;
    // The last place asked about and its answer, -1: drawn one by one.
    std::optional<QRect> m_passesRect;
    int m_passes = -1;
    QRect m_layeredRows;
};

// The decoded pixels one skin may hold, all its layers together; the layers beyond draw
// nothing, as if their images could not be decoded.
constexpr qint64 MaxSkinImageBytes = 256LL << 20;
// The most entries a skin package may have.
constexpr qint64 MaxPackageEntries = 10000;

// The skin name of a package, without unpacking anything; raises TacklyError.
QString readSkinName(const QString& packagePath);

// The unscaled note face: width x height, QImage::Format_ARGB32 (straight alpha). Safe to
// call for one skin from several threads at once.
QImage renderSkin(TSkin& skin, const QString& text, const TFont& font);
// The same with a layout made for this skin's text area (the writing mode's, possibly
// scrolled), and with `view` the caret and selection drawn in the face.
QImage renderSkin(TSkin& skin, const TNoteTextLayout& layout, const TNoteEditView* view = nullptr);
// The same face premultiplied, as the windows take it. It equals renderSkin's image
// premultiplied again, pixel for pixel (premultiplying undoes renderSkin's conversion to
// straight alpha exactly), without the two conversions of the whole image.
QImage renderSkinPremultiplied(TSkin& skin, const QString& text, const TFont& font);
// Draws the same anew into the part `clip` of `face` (premultiplied, the skin's size),
// leaving the rest as it is: a caret or a typed letter repaints only the lines it touched.
void paintSkin(QImage& face, TSkin& skin, const TNoteTextLayout& layout, const TNoteEditView* view,
               const QRect& clip);
// The same drawn as described, layer by layer with the text after each: what paintSkin gives
// by whichever way, pixel for pixel.
void paintSkinLayerByLayer(QImage& face, TSkin& skin, const TNoteTextLayout& layout,
                           const TNoteEditView* view, const QRect& clip);

struct TSkinEntry {
    QString name;
    QString path;
};

class TSkins {
public:
    TSkins();
    ~TSkins();
    // Rebuilds the catalogue from the bundled skins folder and SkinsFolder. A package that
    // cannot be read is left out. Returns the error that names every such package (for a
    // plain box), empty when every package could be read.
    QString refreshSkinList();
    // The skin of that name (exact letter case), constructed on first use; nullptr when the
    // catalogue lacks the name or its package has gone. Construction errors propagate; a
    // package that failed is not tried again before the next rescan, which raises the same
    // error.
    TSkin* getSkin(const QString& name);
    // Whether a package the last rescan could not read might be the one of skin `name`:
    // some package was unreadable and no listed one has that name.
    bool unreadableMightHold(const QString& name) const;

    std::vector<std::unique_ptr<TSkin>> loaded;
    QList<TSkinEntry> catalogue;
    // The packages the last rescan could not read.
    QStringList unreadable;

private:
    // Package path to the error its construction raised, since the last rescan.
    QHash<QString, QString> m_failed;
};

// The program's single library; created by the start sequence.
extern TSkins* SkinLibrary;
