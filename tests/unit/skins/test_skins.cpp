// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/GlobalsUnit.h"
#include "skins/NoteTextLayout.h"
#include "skins/SkinsUnit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <thread>

// Drives skins through their whole life: packages are written as zip fixtures, read by
// readSkinName or unpacked by TSkin, drawn by renderSkin, and listed by the global SkinLibrary.
// Most checks look at one of three things: the fields of the skin, the files left under
// TempFolder, or the pixels of a drawn face. Each test and each data row gets a fresh TestEnv from
// init, while the counter that numbers unpack folders runs on through the process. Tests that
// predict a folder therefore have to ask nextUnpackNumber immediately before making the skin. The
// metatype declaration lets lists of zip entries travel through the data columns.
Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

// The default text area covers the whole of makeSkin's default 100 by 100 face, so a test that
// gives no area can find text anywhere on it.
const QByteArray StdArea = "<area x=\"0\" y=\"0\" width=\"100\" height=\"100\"/>";

// Returns the path it was given so that a call can stand directly inside a constructor or another
// call. A fixture that can't be written ends the whole run, because the failures that followed
// would say nothing about skins.
QString package(const QString& path, const QList<ZipEntry>& entries) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeZip(path, entries))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// The pattern is anchored at the end and wants the closing slash: a path ending in "/Skin12/"
// gives 12, while the same path without the slash gives -1.
int folderNumber(const QString& folder) {
    static const QRegularExpression re(QStringLiteral("/Skin(\\d+)/$"));
    const auto m = re.match(folder);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The number the next skin will unpack into; the counter lives for the whole process.
int nextUnpackNumber() {
    // Finds the number by spending one: a probe skin is unpacked and its own number plus one is
    // returned, so a probe in Skin7 gives 8. Each call moves the counter on, and a skin made
    // between the call and the use of its result makes the prediction wrong.
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/probe.TKSkin";
    writeZip(path, {{"skin.xml", skinXml(QStringLiteral("Probe"), 1, 1, "")}});
    return folderNumber(TSkin(path).folder) + 1;
}

// Compared before and after a step, this shows whether the step left an unpack folder behind. It
// counts by name, so folders left by earlier skins are in both figures and cancel out.
int skinFolderCount() {
    return QDir(TempFolder).entryList({"Skin*"}, QDir::Dirs).size();
}

// Bounding box of the pixels whose alpha is above `threshold`.
QRect inkBox(const QImage& face, int threshold = 0) {
    // Starts as a null rectangle, which Qt's union ignores, so a face without ink gives a null
    // box. Threshold 0 counts the faintest edge pixel; callers that measure glyphs pass 127 to
    // keep only pixels at least half covered.
    QRect box;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (qAlpha(face.pixel(x, y)) > threshold)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Rows that hold ink, grouped into runs: one run per text line.
QList<QPair<int, int>> inkRuns(const QImage& face) {
    QList<QPair<int, int>> runs;
    int start = -1;
    // Goes one row past the bottom, where the pixel loop is skipped and ink stays false, so a run
    // that touches the last row is closed too. In a face of 10 rows with ink on rows 3 to 5 and 9,
    // the result is {3,5} and {9,9}.
    for (int y = 0; y <= face.height(); ++y) {
        bool ink = false;
        for (int x = 0; y < face.height() && x < face.width() && !ink; ++x)
            ink = qAlpha(face.pixel(x, y)) > 0;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            runs.append({start, y - 1});
            start = -1;
        }
    }
    return runs;
}

// The faces paintSkin draws for `layout` (whole, and a band of lines over a face holding
// something else) must equal the faces drawn layer by layer with the text after each layer.
bool sameAsLayerByLayer(TSkin& skin, const TNoteTextLayout& layout, const TNoteEditView* view,
                        QString* what) {
    const QRect whole(0, 0, skin.width, skin.height);
    // A strip inside the text area, so that its edges can cut through lines of text. For an area
    // starting at row 20 and 60 rows high it starts at 20 + 20 = 40 and is 15 rows high.
    const QRect band(0, skin.areaY + skin.areaHeight / 3, skin.width, skin.areaHeight / 4);
    for (const QRect& clip : {whole, band}) {
        QImage fast(skin.width, skin.height, QImage::Format_ARGB32_Premultiplied);
        fast.fill(QColor(10, 200, 30, 255));
        // Copied after the fill, so both painters start from the same opaque colour. The
        // comparison below covers the whole face, not just the clip, so a pixel that one painter
        // alone touches outside the clip counts as a difference.
        QImage slow = fast.copy();
        paintSkin(fast, skin, layout, view, clip);
        paintSkinLayerByLayer(slow, skin, layout, view, clip);
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                if (fast.pixel(x, y) != slow.pixel(x, y)) {
                    *what = QStringLiteral("%1 at %2,%3 (clip %4 lines): %5 instead of %6")
                                .arg(skin.name)
                                .arg(x)
                                .arg(y)
                                .arg(clip.height())
                                .arg(fast.pixel(x, y), 8, 16)
                                .arg(slow.pixel(x, y), 8, 16);
                    return false;
                }
    }
    return true;
}

// The colour keeps red in its lowest byte, so 0x0000FF is pure red here, unlike in a QRgb value.
// The default of 0 is black.
TFont testFont(int size = 20, qint32 color = 0) {
    TFont f;
    f.Name = QStringLiteral("DejaVu Sans");
    f.Size = size;
    f.Color = color;
    return f;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a slot from the one with
// the same name plus "_data". Helpers stay in plain private sections, so they are not taken for
// tests.
class TestSkins : public QObject {
    Q_OBJECT

private:
    // Made by init and dropped by cleanup, so it exists while a test body runs but not while a
    // "_data" slot fills its table.
    std::unique_ptr<TestEnv> env;
    // The closing slash matters, since callers append file names to it directly.
    QString dir() const { return env->path(QStringLiteral("fixtures/")); }
    // A skin of `width` x `height` with the given layers and files.
    std::unique_ptr<TSkin> makeSkin(const QByteArray& layers, const QList<ZipEntry>& files = {},
                                    int width = 100, int height = 100, const QByteArray& area = StdArea) {
        // The description is the first entry and the given files follow it. Every call writes the
        // same t.TKSkin, so a second skin in one test replaces the first one's package on disk.
        QList<ZipEntry> entries{{"skin.xml", skinXml(QStringLiteral("Test"), width, height, layers, area)}};
        entries += files;
        return std::make_unique<TSkin>(package(dir() + "t.TKSkin", entries));
    }

private slots:
    // Runs before each data row as well as before each plain test, so folders filled by one row
    // are not carried into the next.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() {
        // The library goes first, while the environment its skins were made in still exists.
        // Resetting the pointer keeps the next cleanup from deleting the same object again; tests
        // that make no library just delete null.
        delete SkinLibrary;
        SkinLibrary = nullptr;
        env.reset();
    }

    // The rows vary how the entries are spelled: the description is found whatever its letter case
    // and folder, and both kinds of separator divide a path.
    void readsPackage_data() {
        QTest::addColumn<QByteArray>("descriptionName");
        QTest::addColumn<QByteArray>("imageName");
        QTest::newRow("plain") << QByteArray("skin.xml") << QByteArray("paper.png");
        QTest::newRow("upper case") << QByteArray("Skin.XML") << QByteArray("paper.png");
        QTest::newRow("in a folder") << QByteArray("design/skin.xml") << QByteArray("design/paper.png");
        QTest::newRow("windows separators")
            << QByteArray("design\\SKIN.xml") << QByteArray("a\\b\\paper.png");
    }
    void readsPackage() {
        QFETCH(QByteArray, descriptionName);
        QFETCH(QByteArray, imageName);
        // The description mixes spellings on purpose: an unknown element that has to be passed
        // over, layers under two different element names, and a second layer without x and y,
        // which then lies at 0,0.
        const QByteArray xml =
            skinXml("<info><name>Ocean</name></info><size width=\"300\" height=\"200\"/>"
                    "<area x=\"10\" y=\"20\" width=\"280\" height=\"150\"/>"
                    "<font face=\"Tahoma\" size=\"49\" color=\"16711680\" style=\"21\"/>"
                    "<ignored/><layers><layer file=\"paper.png\" x=\"-3\" y=\"4\" option=\"shadow\"/>"
                    "<l file=\"pin.png\"/></layers>");
        const QString path =
            package(dir() + "p.TKSkin",
                    {{"readme.txt", "hello"}, {descriptionName, xml}, {imageName, solidPng(4, 4, Qt::blue)}});
        const int folders = skinFolderCount();
        QCOMPARE(readSkinName(path), QStringLiteral("Ocean"));
        QCOMPARE(skinFolderCount(), folders); // reading the name unpacks nothing

        // This is the probe's own number. If the probe got 7, `before` is 7, the skin below has to
        // unpack into Skin8, and the second one into Skin9.
        const int before = nextUnpackNumber() - 1;
        TSkin skin(path);
        QCOMPARE(skin.name, QStringLiteral("Ocean"));
        QCOMPARE(skin.width, 300);
        QCOMPARE(skin.height, 200);
        QCOMPARE(QList<int>({skin.areaX, skin.areaY, skin.areaWidth, skin.areaHeight}),
                 QList<int>({10, 20, 280, 150}));
        QCOMPARE(skin.font.Name, QStringLiteral("Tahoma"));
        QCOMPARE(skin.font.Size, 49);
        QCOMPARE(skin.font.Color, 16711680);
        // The description says 21, which is 16 + 4 + 1; the bit worth 16 is dropped and 5 remains.
        QCOMPARE(skin.font.Style, 5);
        QCOMPARE(skin.layers.size(), size_t(2));
        QCOMPARE(skin.layers[0]->fileName, QStringLiteral("paper.png"));
        QCOMPARE(skin.layers[0]->x, -3);
        QCOMPARE(skin.layers[0]->y, 4);
        QCOMPARE(skin.layers[0]->option, QStringLiteral("shadow"));
        QCOMPARE(skin.layers[1]->x, 0);
        QCOMPARE(skin.layers[1]->y, 0);
        // Construction decodes no image. The optional stays empty until the first draw or
        // decodeLayers, which tells "not tried yet" apart from "tried and failed", where it holds
        // a null image.
        QVERIFY(!skin.layers[0]->image);
        QCOMPARE(skin.folder, TempFolder + QStringLiteral("Skin%1/").arg(before + 1));
        QVERIFY(QFileInfo(skin.folder + "paper.png").isFile());
        QVERIFY(QFileInfo(skin.folder + "readme.txt").isFile());
        // The expected name is the last part of the entry's path with its letter case kept, so
        // "design\SKIN.xml" has to be found as SKIN.xml. The content must match byte for byte.
        QCOMPARE(readFile(skin.folder +
                          QFileInfo(QString::fromUtf8(descriptionName).replace('\\', '/')).fileName()),
                 xml);

        // The next skin takes the next folder.
        TSkin second(path);
        QCOMPARE(second.folder, TempFolder + QStringLiteral("Skin%1/").arg(before + 2));
    }

    void reusesLeftoverFolder() {
        // Plays an earlier run that left its folder behind. The number has to be asked for before
        // the files are planted, and makeSkin has to be the next thing that unpacks, or the skin
        // would land beside the leftover instead of in it.
        const QString leftover = TempFolder + QStringLiteral("Skin%1/").arg(nextUnpackNumber());
        writeFile(leftover + "paper.png", "stale");
        writeFile(leftover + "other.txt", "kept");
        auto skin = makeSkin("<layer file=\"paper.png\"/>", {{"paper.png", "fresh"}});
        QCOMPARE(skin->folder, leftover);
        QCOMPARE(readFile(leftover + "paper.png"), QByteArray("fresh"));
        QCOMPARE(readFile(leftover + "other.txt"), QByteArray("kept"));
    }

    void emptyName() {
        // An empty name element is accepted and gives an empty name. A missing name element is a
        // different case, which rejectsBadPackage expects to fail.
        const QString path = package(dir() + "e.TKSkin", {{"skin.xml", skinXml(QString(), 10, 10, "")}});
        QCOMPARE(readSkinName(path), QString());
        QCOMPARE(TSkin(path).name, QString());
        // Inside CDATA the ampersand needs no escaping, and the markers themselves must not show
        // up in the name.
        const QString cdata = package(dir() + "c.TKSkin",
                                      {{"skin.xml", skinXml(QStringLiteral("<![CDATA[A&B]]>"), 10, 10, "")}});
        QCOMPARE(readSkinName(cdata), QStringLiteral("A&B"));
    }

    // The word true counts in any of the letter cases tried, and a missing attribute means true as
    // well; "yes" and "1" do not.
    void defaultOption_data() {
        QTest::addColumn<QByteArray>("attribute");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray(" defaultOption=\"true\"") << true;
        QTest::newRow("True") << QByteArray(" defaultOption=\"True\"") << true;
        QTest::newRow("TRUE") << QByteArray(" defaultOption=\"TRUE\"") << true;
        QTest::newRow("yes") << QByteArray(" defaultOption=\"yes\"") << false;
        QTest::newRow("1") << QByteArray(" defaultOption=\"1\"") << false;
        QTest::newRow("absent") << QByteArray() << true;
    }
    void defaultOption() {
        QFETCH(QByteArray, attribute);
        QFETCH(bool, expected);
        const QList<ZipEntry> files{{"a.png", solidPng(30, 30, QColor(200, 0, 0, 128))}};
        auto skin = makeSkin("<layer file=\"a.png\" option=\"x\"" + attribute + "/>", files);
        QCOMPARE(skin->layers.at(0)->defaultOption, expected);
        auto reference = makeSkin("<layer file=\"a.png\"/>", files);
        // The face has to be the same whether the flag is true or false, and also with no option
        // at all. The half-transparent layer makes a layer that was skipped or drawn twice visible
        // in the comparison.
        QCOMPARE(renderSkin(*skin, "Hi", testFont()), renderSkin(*reference, "Hi", testFont()));
    }

    void rejectsBadPackage_data() {
        QTest::addColumn<QList<ZipEntry>>("entries");
        // Tells which reader has to fail. TSkin rejects every row, while readSkinName still
        // answers N when the fault lies in a part it does not need, such as a missing size or a
        // bad layer.
        QTest::addColumn<bool>("nameFails");
        const QByteArray info = "<info><name>N</name></info>";
        const QByteArray size = "<size width=\"10\" height=\"10\"/>";
        const QByteArray area = "<area x=\"0\" y=\"0\" width=\"5\" height=\"5\"/>";
        const QByteArray font = "<font face=\"F\" size=\"8\" color=\"0\" style=\"0\"/>";
        const QByteArray layers = "<layers/>";
        auto row = [](const char* tag, const QByteArray& inner, bool nameFails) {
            QTest::newRow(tag) << QList<ZipEntry>{{"skin.xml", skinXml(inner)}} << nameFails;
        };
        // Two near misses: a name one letter short, and a folder entry called skin.xml. Neither
        // may be taken for the description.
        QTest::newRow("no description")
            << QList<ZipEntry>{{"skin.xm", "x"}, {"skin.xml/", "", ZipEntry::Folder}} << true;
        // The name is complete here and just the closing tag of the root is absent. Reading the
        // name has to fail all the same, so the document must be well formed to its end even for
        // readSkinName.
        QTest::newRow("malformed xml")
            << QList<ZipEntry>{{"skin.xml", "<skin><info><name>N</name></info>"}} << true;
        QTest::newRow("empty description") << QList<ZipEntry>{{"skin.xml", ""}} << true;
        row("no info", size + area + font + layers, true);
        row("no name", "<info/>" + size + area + font + layers, true);
        row("name with element", "<info><name>N<b>x</b></name></info>" + size + area + font + layers, true);
        row("Info in other case", "<Info><name>N</name></Info>" + size + area + font + layers, true);
        row("no size", info + area + font + layers, false);
        row("no area", info + size + font + layers, false);
        row("no font", info + size + area + layers, false);
        row("no layers", info + size + area + font, false);
        row("size without height", info + "<size width=\"10\"/>" + area + font + layers, false);
        row("size not a number", info + "<size width=\"ten\" height=\"10\"/>" + area + font + layers, false);
        row("area without y", info + size + "<area x=\"0\" width=\"5\" height=\"5\"/>" + font + layers,
            false);
        // Coordinates have to be whole numbers; 1.5 is refused, not rounded.
        row("area not a number",
            info + size + "<area x=\"0\" y=\"1.5\" width=\"5\" height=\"5\"/>" + font + layers, false);
        row("font size missing", info + size + area + "<font face=\"F\" color=\"0\" style=\"0\"/>" + layers,
            false);
        row("font color not a number",
            info + size + area + "<font face=\"F\" size=\"8\" color=\"red\" style=\"0\"/>" + layers, false);
        row("font style missing", info + size + area + "<font face=\"F\" size=\"8\" color=\"0\"/>" + layers,
            false);
        row("layer x not a number",
            info + size + area + font + "<layers><l file=\"a.png\" x=\"left\"/></layers>", false);
        // An empty attribute is an error, although leaving y out altogether would give 0.
        row("layer y empty", info + size + area + font + "<layers><l file=\"a.png\" y=\"\"/></layers>",
            false);
        row("zero width", info + "<size width=\"0\" height=\"10\"/>" + area + font + layers, false);
        // A face of this size has 10,000,000,000 pixels, about 40 GB at four bytes each, so it has
        // to be turned down before an image is allocated.
        row("enormous face", info + "<size width=\"100000\" height=\"100000\"/>" + area + font + layers,
            false);
        QByteArray laughs = "<!DOCTYPE skin [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
        // Each entity from b to j repeats the one before it several times, so the text grows by
        // that factor at each of nine levels. A short document would expand into an enormous name
        // if the entities were followed.
        for (char c = 'b'; c <= 'j'; ++c)
            laughs += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + char(c - 1) + ";" + "&" +
                      char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" +
                      char(c - 1) + ";\">";
        laughs += "]><skin><info><name>&j;</name></info></skin>";
        QTest::newRow("entity expansion") << QList<ZipEntry>{{"skin.xml", laughs}} << true;
        // A description that inflates to more than any real one could be.
        QTest::newRow("enormous description")
            << QList<ZipEntry>{{"skin.xml", "<skin>" + QByteArray(8 << 20, ' ') + "</skin>"}} << true;
    }
    void rejectsBadPackage() {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(bool, nameFails);
        const QString path = package(dir() + "bad.TKSkin", entries);
        const int folders = skinFolderCount();
        // The braces are needed: TSkin(path) as a statement would declare a new variable called
        // path instead of constructing a skin from the file.
        QVERIFY_THROWS_EXCEPTION(TacklyError, TSkin{path});
        QCOMPARE(skinFolderCount(), folders); // nothing on disk
        if (nameFails)
            QVERIFY_THROWS_EXCEPTION(TacklyError, readSkinName(path));
        else
            QCOMPARE(readSkinName(path), QStringLiteral("N"));
    }

    void rejectsBadArchive_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Data slots run before init, when there is no TestEnv, so the model archive is built in a
        // folder of its own. Its bytes are read into the table before that folder goes away.
        QTemporaryDir tmp;
        const QString good =
            package(tmp.path() + "/good.zip", {{"skin.xml", skinXml(QStringLiteral("N"), 10, 10, "")},
                                               {"paper.png", solidPng(50, 50, Qt::yellow)}});
        const QByteArray zip = readFile(good);
        QTest::newRow("not a zip") << QByteArray("This is a text file, not an archive.\n");
        QTest::newRow("empty file") << QByteArray();
        // A zip ends with a directory record of at least 22 bytes, so cutting 30 removes that
        // record and the tail of the file list before it.
        QTest::newRow("truncated") << zip.left(zip.size() - 30);
        QTest::newRow("only the start") << zip.left(zip.size() / 2);
        QByteArray corrupt = zip;
        // Damage the deflated description (it starts after the 30-byte local header and name).
        for (int i = 40; i < 60; ++i)
            corrupt[i] = char(corrupt[i] ^ 0x5A);
        QTest::newRow("corrupt data") << corrupt;
    }
    void rejectsBadArchive() {
        QFETCH(QByteArray, bytes);
        const QString path = writeFile(dir() + "broken.TKSkin", bytes);
        QVERIFY_THROWS_EXCEPTION(TacklyError, readSkinName(path));
        QVERIFY_THROWS_EXCEPTION(TacklyError, TSkin{path});
        // A file that does not exist is reported with the same exception type as one with bad
        // contents, so callers need a single handler.
        QVERIFY_THROWS_EXCEPTION(TacklyError, readSkinName(dir() + "missing.TKSkin"));
    }

    // An entry that inflates far beyond any layer image stops the unpacking, and what was
    // unpacked before it goes at once.
    void rejectsEnormousEntry() {
        const QString path = bombPackage(dir() + "bomb.TKSkin");
        // The name can still be read, because that takes just the description and not the large
        // entry. Such a package therefore looks usable until a skin is made from it.
        QCOMPARE(readSkinName(path), QStringLiteral("N"));
        // Asked for immediately before the attempt, so it names the folder the failing constructor
        // will use. The last check looks for that very folder, not just for an unchanged count.
        const int next = nextUnpackNumber();
        QVERIFY_THROWS_EXCEPTION(TacklyError, TSkin{path});
        QVERIFY(!QFileInfo::exists(TempFolder + QStringLiteral("Skin%1").arg(next)));
    }

    // The limit is inclusive, and the two rows stand on either side of it.
    void entryCountLimit_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the limit") << int(MaxPackageEntries) << true;
        QTest::newRow("one more") << int(MaxPackageEntries) + 1 << false;
    }
    void entryCountLimit() {
        QFETCH(int, entries);
        QFETCH(bool, accepted);
        QList<ZipEntry> files{{"skin.xml", skinXml(QStringLiteral("Many"), 10, 10, "")}};
        // Counts from 1 because the description is already in the list, so the package holds
        // exactly `entries` entries in total.
        for (int i = 1; i < entries; ++i)
            files.append({"f" + QByteArray::number(i), QByteArray()});
        const QString path = package(dir() + "many.TKSkin", files);
        const int folders = skinFolderCount();
        if (accepted) {
            QCOMPARE(readSkinName(path), QStringLiteral("Many"));
            // The temporary skin lives until the end of the whole expression, so its folder is
            // there while it is listed. All the extra files are empty, and each still has to be
            // written out.
            QCOMPARE(QDir(TSkin(path).folder).entryList(QDir::Files).size(), entries);
            return;
        }
        // Both readers have to refuse the package with the same wording. The std::function
        // wrappers give the two lambdas one common type, so that they can share a list.
        for (const auto& attempt : {std::function<void()>([&] { readSkinName(path); }),
                                    std::function<void()>([&] { TSkin{path}; })}) {
            try {
                attempt();
                QFAIL("accepted");
            } catch (const TacklyError& e) {
                // The message has to name the package and, further on, the limit itself, so that a
                // user can tell which file is refused and why.
                QVERIFY2(e.message().startsWith("Cannot open skin package " + path + ": "),
                         qPrintable(e.message()));
                QVERIFY2(e.message().contains(QString::number(MaxPackageEntries)), qPrintable(e.message()));
            }
        }
        QCOMPARE(skinFolderCount(), folders);
    }

    // A header that claims a huge size for a small entry.
    void lyingEntrySize() {
        QByteArray zip =
            readFile(package(env->path("lie.zip"), {{"skin.xml", skinXml(QStringLiteral("N"), 10, 10, "")}}));
        auto patch = [&](int at) {
            // Four bytes of 0xFE make a claimed size of 4,278,124,286. The value 0xFFFFFFFF is
            // avoided because in a zip it means that the real size stands in a zip64 field.
            for (int i = 0; i < 4; ++i)
                zip[at + i] = char(0xFE);
        };
        patch(22); // local header: uncompressed size
        // A zip keeps the size twice, in the local header and in the central directory. The
        // directory entry is found by its signature, and both copies are changed so that they
        // agree.
        const int central = zip.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        patch(central + 24); // central directory: uncompressed size
        const QString path = writeFile(dir() + "lie.TKSkin", zip);
        try {
            QCOMPARE(readSkinName(path), QStringLiteral("N"));
        } catch (const TacklyError&) {
            // Refusing the entry is fine too; what matters is no crash and no huge allocation.
        }
    }

    void unsafeEntries() {
        const QString outside = env->path("outside/");
        QDir().mkpath(outside);
        writeFile(outside + "target.png", "do not touch");
        // The folder has to be known in advance, since the link must be in place before the skin
        // unpacks there.
        const QString folder = TempFolder + QStringLiteral("Skin%1/").arg(nextUnpackNumber());
        // A link left in the folder where a layer will land.
        QDir().mkpath(folder);
        QVERIFY(QFile::link(outside + "target.png", folder + "paper.png"));
        // The entries cover the ways a name or kind can lead out of the folder. Paths going up or
        // starting at the root are cut to their last part, so "../../escape.png" becomes
        // escape.png; names that end in dots have no usable last part; links and folders are not
        // created.
        const QString path = package(
            dir() + "evil.TKSkin", {{"skin.xml", skinXml(QStringLiteral("Evil"), 20, 20,
                                                         "<l file=\"escape.png\"/><l file=\"paper.png\"/>")},
                                    {"../../escape.png", solidPng(5, 5, Qt::red)},
                                    {"/tmp/absolute.png", "abs"},
                                    {"..", "dots"},
                                    {"sub/.", "dot"},
                                    {"link.png", (outside + "target.png").toUtf8(), ZipEntry::Symlink},
                                    {"up.png", "../../../outside/target.png", ZipEntry::Symlink},
                                    {"folder.png/", "", ZipEntry::Folder},
                                    {"paper.png", solidPng(5, 5, Qt::green)}});
        TSkin skin(path);
        QCOMPARE(skin.folder, folder);
        // If paper.png had been written through the planted link, this outside file would now hold
        // the green image. The link has to be replaced by a regular file instead.
        QCOMPARE(readFile(outside + "target.png"), QByteArray("do not touch"));
        QFileInfo paper(folder + "paper.png");
        QVERIFY(!paper.isSymLink());
        QVERIFY(paper.isFile());
        QFileInfo escape(folder + "escape.png");
        QVERIFY(escape.isFile());
        QCOMPARE(readFile(folder + "absolute.png"), QByteArray("abs"));
        QVERIFY(!QFileInfo::exists(folder + "link.png"));
        QVERIFY(!QFileInfo::exists(folder + "up.png"));
        QVERIFY(!QFileInfo::exists(folder + "folder.png"));
        // Nothing but regular files landed in the folder, and nothing landed elsewhere.
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        // An exact list, so an extra file of any kind fails the test. The System filter is needed
        // to see links that point nowhere.
        QCOMPARE(names, QStringList({"absolute.png", "escape.png", "paper.png", "skin.xml"}));
        for (const QString& n : names)
            QVERIFY2(!QFileInfo(folder + n).isSymLink(), qPrintable(n));
        QDirIterator it(env->home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            if (f.fileName() == "escape.png" || f.fileName() == "absolute.png")
                QCOMPARE(f.absolutePath() + '/', folder);
        }
        // Other programs share this folder, so a file of the same name is tolerated unless it
        // holds this package's bytes.
        QVERIFY(!QFileInfo::exists("/tmp/absolute.png") || readFile("/tmp/absolute.png") != "abs");
        // The layers draw the package's own images.
        const QImage face = renderSkin(skin, QString(), testFont());
        // Both layers are 5 by 5 at the corner, with the red one drawn first. Green shows that the
        // second layer drew the package's image and lies on top.
        QCOMPARE(face.pixelColor(2, 2), QColor(Qt::green));
    }

    // The windows' premultiplied face is renderSkin's, pixel for pixel, on soft edges and text.
    void premultipliedFaceIsTheSame() {
        QImage soft(100, 100, QImage::Format_ARGB32);
        // Alpha climbs from 0 in the first column to 255 in the last, so the comparison meets many
        // levels of transparency, where rounding between straight and premultiplied colour would
        // show.
        for (int y = 0; y < soft.height(); ++y)
            for (int x = 0; x < soft.width(); ++x)
                soft.setPixel(x, y, qRgba(200, 120 + y, 40, x * 255 / 99));
        auto skin = makeSkin("<l file=\"soft.png\"/>", {{"soft.png", pngBytes(soft)}});
        // The texts take different paths through the layout: none at all, a plain line, lines with
        // check boxes, and 1000 characters that overflow the area.
        for (const QString& text :
             {QString(), QStringLiteral("Hi there"), QStringLiteral("[x] done\r\n[ ] open"),
              QStringLiteral("word ").repeated(200)}) {
            const QImage straight = renderSkin(*skin, text, testFont());
            QCOMPARE(straight.format(), QImage::Format_ARGB32);
            QCOMPARE(renderSkinPremultiplied(*skin, text, testFont()),
                     straight.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }

    void undecodableImages_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The bytes begin with a valid PNG signature, so a check of the signature alone would
        // accept them.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\nnot really");
        QTest::newRow("empty") << QByteArray();
        // At four bytes a pixel, 60000 by 60000 would need 14.4 GB. The layer has to end up
        // without an image instead.
        QTest::newRow("huge dimensions") << pngDeclaring(60000, 60000);
        QTest::newRow("text") << QByteArray("<svg>no</svg>");
    }
    void undecodableImages() {
        QFETCH(QByteArray, bytes);
        // Three layers that can't draw come first: bad bytes, no file name, and a path that leaves
        // the skin's folder. The good one follows at x 50, so the ink box proves both that it is
        // drawn and that the others left no mark.
        auto skin =
            makeSkin("<l file=\"bad.png\"/><l/><l file=\"../t.TKSkin\"/><l file=\"ok.png\" x=\"50\"/>",
                     {{"bad.png", bytes}, {"ok.png", solidPng(10, 10, Qt::blue)}});
        const QImage face = renderSkin(*skin, QString(), testFont());
        QCOMPARE(face.size(), QSize(100, 100));
        QCOMPARE(inkBox(face), QRect(50, 0, 10, 10));
        // A failed decode is recorded as a null image, not left unset, so later draws don't try
        // the file again.
        QVERIFY(skin->layers[0]->image.has_value());
        QVERIFY(skin->layers[0]->image->isNull());
        QVERIFY(skin->layers[1]->image.has_value());
    }

    // Layers that name one file share one decoded image, and all a skin's images together
    // stay within one budget; the layers beyond it draw nothing.
    void layerImagesShareOneBudget() {
        const int side = 4096;
        // One image takes 4096 * 4096 * 4 = 67,108,864 bytes. Dividing the budget by that gives
        // the number that fit, and the loop below makes one more than that.
        const qint64 imageBytes = qint64(side) * side * 4;
        const int fitting = int(MaxSkinImageBytes / imageBytes);
        QList<ZipEntry> files;
        QByteArray layers;
        for (int i = 0; i <= fitting; ++i) {
            const QByteArray file = "big" + QByteArray::number(i) + ".png";
            files.append({file, solidPng(side, side, QColor::fromHsv(i * 40, 200, 200))});
            layers += "<l file=\"" + file + "\"/>";
        }
        // The package: many layers on one large image, and a small one after all.
        for (int i = 0; i < 60; ++i)
            layers += "<l file=\"big0.png\"/>";
        layers += "<l file=\"small.png\" x=\"20\"/>";
        files.append({"small.png", solidPng(10, 10, Qt::blue)});
        auto skin = makeSkin(layers, files);
        const QImage face = renderSkin(*skin, QString(), testFont());
        // The repeated layers lie above every other large one, so the face has to show the colour
        // of big0, whose hue is 0.
        QCOMPARE(face.pixel(5, 5), QColor::fromHsv(0, 200, 200).rgba()); // the last of the 60
        const auto& l = skin->layers;
        qint64 held = 0;
        for (int i = 0; i < fitting; ++i) {
            QVERIFY(!l[i]->image->isNull());
            held += l[i]->image->sizeInBytes();
        }
        QVERIFY(held <= MaxSkinImageBytes);
        QVERIFY(l[fitting]->image->isNull()); // over the budget
        // Equal cache keys mean that the layers hold the same pixel data, not equal copies.
        // Without that sharing, the 60 repeats would each need budget of their own and would draw
        // nothing.
        for (int i = fitting + 1; i <= fitting + 60; ++i)
            QCOMPARE(l[i]->image->cacheKey(), l[0]->image->cacheKey());
        // Too little is left even for the small image.
        QVERIFY(l.back()->image->isNull());
        // The large images reach far beyond the face and are cut to its 100 by 100 pixels.
        QCOMPARE(inkBox(face), QRect(0, 0, 100, 100));
    }

    // Once made, a skin draws the same face from several threads at once.
    void drawsFromSeveralThreads() {
        // No image is decoded yet when the threads start, so the first draws also compete to
        // decode, and two layers name the same file.
        auto skin = makeSkin("<l file=\"a.png\"/><l file=\"b.png\" x=\"30\"/><l file=\"a.png\" y=\"50\"/>",
                             {{"a.png", solidPng(30, 30, Qt::red)}, {"b.png", solidPng(20, 20, Qt::green)}});
        // Sized before the threads start. Each thread writes its own element, so the list must not
        // grow or be copied until all of them are joined.
        QList<QImage> faces(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < faces.size(); ++i)
            threads.emplace_back([&, i] { faces[i] = renderSkin(*skin, "Hello", testFont()); });
        for (auto& t : threads)
            t.join();
        for (const QImage& f : faces)
            QCOMPARE(f, faces[0]);
        QCOMPARE(faces[0].pixelColor(40, 10), QColor(Qt::green));
        QCOMPARE(faces[0].pixelColor(10, 60), QColor(Qt::red));
    }

    // A later run takes a layer's pixels from the cache instead of decoding its file again:
    // an entry whose pixels were altered shows them.
    void laterRunsTakeDecodedLayersFromTheCache() {
        const QList<ZipEntry> files{{"a.png", solidPng(30, 20, QColor(200, 0, 0, 128))}};
        auto first = makeSkin("<l file=\"a.png\"/>", files);
        first->decodeLayers();
        // Decoding has written one entry to the cache, and its bytes are altered below to leave a
        // mark that decoding the file could not produce.
        const QStringList kept = KeptImages(QStringLiteral(".layer"));
        QCOMPARE(kept.size(), 1);
        const QImage decoded = *first->layers[0]->image;
        QByteArray bytes = readFile(kept[0]);
        // The pixels are stored last and in rows, so the final byte belongs to pixel 29,19. The
        // file's own alpha there is 128; reading 127 later proves that the pixels came from the
        // cache.
        bytes[bytes.size() - 1] = char(0x7f); // alpha of the last pixel
        writeFile(kept[0], bytes);

        auto second = makeSkin("<l file=\"a.png\"/>", files);
        second->decodeLayers();
        const QImage& cached = *second->layers[0]->image;
        QCOMPARE(cached.size(), decoded.size());
        QCOMPARE(cached.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(qAlpha(cached.pixel(29, 19)), 0x7f);
        QCOMPARE(cached.pixel(0, 0), decoded.pixel(0, 0));

        // Another image under the same name is decoded, not taken for the old one.
        auto changed = makeSkin("<l file=\"a.png\"/>", {{"a.png", solidPng(30, 20, Qt::blue)}});
        changed->decodeLayers();
        QCOMPARE(changed->layers[0]->image->pixelColor(29, 19), QColor(Qt::blue));
        // The second image has the same name and size but other contents, and it got an entry of
        // its own. Entries therefore depend on what a file holds, not just on what it is called.
        QCOMPARE(KeptImages(QStringLiteral(".layer")).size(), 2);
    }

    // An entry that does not read back whole is decoded anew and written again.
    void brokenCacheEntriesAreDecodedAgain_data() {
        QTest::addColumn<int>("cut");    // bytes cut off the end
        QTest::addColumn<int>("offset"); // a byte changed there, -1: none
        // Negative cuts are codes, not lengths: -1 empties the entry and -2 adds one byte to it. A
        // cut of 0 leaves the length alone, so those rows test nothing but the changed byte.
        QTest::newRow("empty") << -1 << -1;
        QTest::newRow("cut short") << 7 << -1;
        QTest::newRow("one byte more") << -2 << -1;
        QTest::newRow("other magic") << 0 << 0;
        QTest::newRow("other width") << 0 << 12;
        QTest::newRow("other format") << 0 << 24;
        QTest::newRow("other identity") << 0 << 30;
    }
    void brokenCacheEntriesAreDecodedAgain() {
        QFETCH(int, cut);
        QFETCH(int, offset);
        const QList<ZipEntry> files{{"a.png", solidPng(30, 20, QColor(0, 90, 200, 255))}};
        makeSkin("<l file=\"a.png\"/>", files)->decodeLayers();
        const QString entry = KeptImages(QStringLiteral(".layer")).value(0);
        const QByteArray good = readFile(entry);
        QByteArray bad = cut < 0 ? (cut == -1 ? QByteArray() : good + 'x') : good.chopped(cut);
        // Flipping one bit guarantees that the byte differs from the good one, whatever it was.
        if (offset >= 0)
            bad[offset] = char(bad[offset] ^ 0x01);
        writeFile(entry, bad);

        auto skin = makeSkin("<l file=\"a.png\"/>", files);
        skin->decodeLayers();
        QCOMPARE(skin->layers[0]->image->size(), QSize(30, 20));
        QCOMPARE(skin->layers[0]->image->pixelColor(29, 19), QColor(0, 90, 200));
        // The entry has to come back byte for byte, so the same image always gives the same entry
        // and the broken one does not stay on disk.
        QCOMPARE(readFile(entry), good);
    }

    // Without a cache folder to write to, every run decodes.
    void decodesWithoutAWritableCache() {
        // A plain file takes the folder's name, so the folder can neither be created nor written
        // into. absolutePath drops a closing slash, which makes the path usable as a file name.
        writeFile(QDir(LayerCacheFolder).absolutePath(), "a file in the folder's place");
        auto skin = makeSkin("<l file=\"a.png\"/>", {{"a.png", solidPng(30, 20, Qt::red)}});
        QCOMPARE(renderSkin(*skin, QString(), testFont()).pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(KeptImages(QStringLiteral(".layer")).isEmpty());
    }

    void emptySkinShowsNothing() {
        // Text is drawn once after each layer, so a skin without layers shows no text either.
        // Other tests add a tiny transparent layer when they need text on an empty face.
        auto skin = makeSkin("");
        const QImage face = renderSkin(*skin, "Some text\r\nthat is not drawn", testFont(40));
        QCOMPARE(face.size(), QSize(100, 100));
        QCOMPARE(face.format(), QImage::Format_ARGB32);
        QVERIFY(inkBox(face).isNull());
    }

    void layerPlacement() {
        // No x and y: the top-left corner. A 300-dpi file is drawn at its size in pixels.
        QImage dense(40, 30, QImage::Format_ARGB32);
        dense.fill(Qt::red);
        // 11811 dots per metre is 300 dpi, and the second image has about 25 dpi. If the painter
        // scaled by resolution, neither would keep its 40 by 30 or 8 by 6 pixels.
        dense.setDotsPerMeterX(11811);
        dense.setDotsPerMeterY(11811);
        QImage sparse(8, 6, QImage::Format_ARGB32);
        sparse.fill(Qt::blue);
        sparse.setDotsPerMeterX(1000);
        sparse.setDotsPerMeterY(1000);
        auto skin = makeSkin("<l file=\"dense.png\"/><l file=\"sparse.png\" x=\"60\" y=\"70\"/>",
                             {{"dense.png", pngBytes(dense)}, {"sparse.png", pngBytes(sparse)}});
        const QImage face = renderSkin(*skin, QString(), testFont());
        QCOMPARE(inkBox(face.copy(0, 0, 50, 50)), QRect(0, 0, 40, 30));
        // The crop starts at 50,50, so the layer at 60,70 appears at 10,20 in it.
        QCOMPARE(inkBox(face.copy(50, 50, 50, 50)), QRect(10, 20, 8, 6));
        QCOMPARE(face.pixelColor(39, 29), QColor(Qt::red));
        QCOMPARE(face.pixelColor(67, 75), QColor(Qt::blue));
    }

    void perPixelAlphaStaysStraight() {
        auto skin = makeSkin("<l file=\"a.png\"/>", {{"a.png", solidPng(10, 10, QColor(40, 80, 200, 100))}});
        const QImage face = renderSkin(*skin, QString(), testFont());
        QCOMPARE(face.format(), QImage::Format_ARGB32);
        const QColor c = face.pixelColor(5, 5);
        QCOMPARE(c.alpha(), 100);
        // Passing through premultiplied colour costs a little precision: 200 at alpha 100 is
        // stored as 78 and comes back as 199. Two steps of tolerance allow for that.
        QVERIFY(std::abs(c.red() - 40) <= 2 && std::abs(c.green() - 80) <= 2 &&
                std::abs(c.blue() - 200) <= 2);
    }

    // The text is drawn once after every layer, so glyph edges gather coverage.
    void textDrawnAfterEveryLayer() {
        // The layer is fully transparent, so all the ink on the face comes from the text, and the
        // number of layers equals the number of times the text is drawn.
        const QList<ZipEntry> clear{{"clear.png", solidPng(100, 100, Qt::transparent)}};
        const QString text = QStringLiteral("Wavy glyphs & curves, 1234");
        const TFont font = testFont(30, 0x0000FF); // red
        // Indexed by the number of layers, so element 0 stays empty.
        QImage faces[4];
        for (int n = 1; n <= 3; ++n) {
            QByteArray layers;
            for (int i = 0; i < n; ++i)
                layers += "<l file=\"clear.png\"/>";
            auto skin = makeSkin(layers, clear);
            faces[n] = renderSkin(*skin, text, font);
        }
        int halfCovered = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const double a1 = qAlpha(faces[1].pixel(x, y)) / 255.0;
                for (int n = 2; n <= 3; ++n) {
                    // Each pass leaves the share 1 - a1 of what was still clear, so n passes cover
                    // 1 - (1 - a1)^n. A pixel at 128 goes to about 191 after two passes and about
                    // 223 after three.
                    const double expected = 255 * (1 - std::pow(1 - a1, n));
                    QVERIFY2(std::abs(qAlpha(faces[n].pixel(x, y)) - expected) <= 3,
                             qPrintable(QStringLiteral("%1,%2 n=%3").arg(x).arg(y).arg(n)));
                }
                if (std::abs(qAlpha(faces[1].pixel(x, y)) - 128) <= 2) {
                    ++halfCovered;
                    QVERIFY(std::abs(qAlpha(faces[2].pixel(x, y)) - 191) <= 3);
                }
                // Straight alpha: a partly covered pixel keeps the full colour.
                if (qAlpha(faces[1].pixel(x, y)) > 60) {
                    const QColor c = faces[1].pixelColor(x, y);
                    QVERIFY2(c.red() >= 250 && c.green() <= 4 && c.blue() <= 4, qPrintable(c.name()));
                }
            }
        // Makes sure that the check for 191 was really made; without a half-covered pixel the loop
        // would pass without testing it.
        QVERIFY(halfCovered > 0);
    }

    void textSizeAndFamily() {
        if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
            QSKIP("DejaVu Sans is not installed");
        // The 4 by 4 layer is there because text needs a layer to be drawn at all. It is clear, so
        // it adds no ink to the measurements.
        auto skin = makeSkin("<l file=\"clear.png\"/>", {{"clear.png", solidPng(4, 4, Qt::transparent)}}, 300,
                             200, "<area x=\"0\" y=\"0\" width=\"300\" height=\"200\"/>");
        // Size 48 is 24 points, 32 pixels at 96 dpi; DejaVu Sans's capital H is 0.729 em tall.
        const QRect h = inkBox(renderSkin(*skin, "H", testFont(48)), 127);
        QVERIFY2(std::abs(h.height() - 23) <= 1, qPrintable(QString::number(h.height())));
        const QRect h49 = inkBox(renderSkin(*skin, "HHHHHHHHHH", testFont(49)), 127);
        // 49 is 24.5 points or about 32.7 pixels, which makes the capital about 23.8 pixels tall.
        // The range shows that the odd size is neither lost nor doubled.
        QVERIFY(h49.height() >= 23 && h49.height() <= 25);

        // Style bits: underline reaches below the baseline, bold inks more.
        auto inkCount = [](const QImage& face) {
            int n = 0;
            for (int y = 0; y < face.height(); ++y)
                for (int x = 0; x < face.width(); ++x)
                    n += qAlpha(face.pixel(x, y)) > 127;
            return n;
        };
        TFont plain = testFont(48);
        TFont bold = plain;
        bold.Style = fsBold;
        TFont underlined = plain;
        underlined.Style = fsUnderline;
        TFont struck = plain;
        struck.Style = fsStrikeOut;
        const QImage plainFace = renderSkin(*skin, "HHH", plain);
        QVERIFY(inkCount(renderSkin(*skin, "HHH", bold)) > inkCount(plainFace) * 1.2);
        QVERIFY(inkBox(renderSkin(*skin, "HHH", underlined), 127).bottom() > inkBox(plainFace, 127).bottom());
        QVERIFY(inkCount(renderSkin(*skin, "HHH", struck)) > inkCount(plainFace));

        TFont missing = testFont(40);
        missing.Name = QStringLiteral("No Such Face Tackly");
        TFont generic = testFont(40);
        generic.Name = QStringLiteral("sans-serif");
        // A family that is not installed has to give exactly the face of the generic sans-serif
        // family, so a skin naming an unknown font still draws readable text.
        QCOMPARE(renderSkin(*skin, "Fallback text", missing), renderSkin(*skin, "Fallback text", generic));
    }

    void wrapsAndClips() {
        const QList<ZipEntry> clear{{"clear.png", solidPng(4, 4, Qt::transparent)}};
        auto skin = makeSkin("<l file=\"clear.png\"/>", clear, 200, 200,
                             "<area x=\"20\" y=\"30\" width=\"120\" height=\"103\"/>");
        const TFont font = testFont(24);
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        const QImage face = renderSkin(*skin, text, font);
        const QRect ink = inkBox(face);
        QVERIFY(QRect(20, 30, 120, 103).contains(ink));
        const auto runs = inkRuns(face);
        QVERIFY2(runs.size() >= 4, qPrintable(QString::number(runs.size())));
        // A line that would only partly fit is left out: the last line shown is whole (and
        // ends with an ellipsis, since more text follows).
        QVERIFY(ink.bottom() < 132);
        QVERIFY(TNoteTextLayout(*skin, text, font, TTextLayoutMode::Reading).elided());
        // Wrapped at word boundaries: no line reaches past the width, and a word that is
        // wider than the area is broken rather than left to overflow.
        QVERIFY(ink.right() <= 139);
        const QImage longWord = renderSkin(*skin, QString(60, QLatin1Char('m')), font);
        QVERIFY(inkRuns(longWord).size() >= 3);

        // Line breaks start new lines even when the text would fit on one.
        const QImage twoLines = renderSkin(*skin, "A\r\nB", font);
        const auto lineRuns = inkRuns(twoLines);
        QCOMPARE(lineRuns.size(), 2);
        QVERIFY(inkBox(twoLines).width() < 25);
        QCOMPARE(renderSkin(*skin, "A\nB", font), twoLines);
        // An empty line holds no ink and so forms no run of its own. It shows only in the next
        // check, where B has to start lower than it does without the empty line.
        QCOMPARE(inkRuns(renderSkin(*skin, "A\r\n\r\nB", font)).size(), 2);
        QVERIFY(inkRuns(renderSkin(*skin, "A\r\n\r\nB", font)).last().first > lineRuns.last().first);
    }

    // Layers composed once and the text drawn over them give every pixel of the faces drawn
    // layer by layer, and only where a layer covers the text area with nothing drawn above it.
    void composedLayers_data() {
        QTest::addColumn<QByteArray>("layers");
        QTest::addColumn<QList<ZipEntry>>("files");
        // The number of times the text is still drawn once the lower layers are composed: one for
        // the covering layer and one for each layer above it, even a missing one. -1 means that no
        // layer covers the area.
        QTest::addColumn<int>("passes");
        // The height of the part that must still be drawn layer by layer, because something lies
        // over the text there.
        QTest::addColumn<int>("layeredRows");
        QImage soft(100, 100, QImage::Format_ARGB32);
        for (int y = 0; y < soft.height(); ++y)
            for (int x = 0; x < soft.width(); ++x)
                soft.setPixel(x, y, qRgba(30, 60 + y, 90, (x + y) * 255 / 198));
        QImage holed(100, 100, QImage::Format_ARGB32);
        holed.fill(QColor(250, 240, 140));
        // Alpha 254 in a single pixel is enough to keep this image from counting as a full cover.
        holed.setPixel(50, 50, qRgba(250, 240, 140, 254));
        const QList<ZipEntry> files{{"soft.png", pngBytes(soft)},
                                    {"paper.png", solidPng(100, 100, QColor(250, 240, 140))},
                                    {"holed.png", pngBytes(holed)},
                                    {"pin.png", solidPng(15, 15, QColor(200, 0, 0, 180))}};
        QTest::newRow("paper over a shadow, a pin beside the text")
            << QByteArray(
                   "<l file=\"soft.png\"/><l file=\"paper.png\"/><l file=\"pin.png\" x=\"2\" y=\"2\"/>")
            << files << 2 << 0;
        QTest::newRow("a missing image above the paper")
            << QByteArray("<l file=\"paper.png\"/><l file=\"gone.png\"/>") << files << 2 << 0;
        QTest::newRow("the paper alone") << QByteArray("<l file=\"paper.png\"/>") << files << 1 << 0;
        QTest::newRow("a pin over the text")
            << QByteArray("<l file=\"paper.png\"/><l file=\"pin.png\" x=\"40\" y=\"40\"/>") << files << 2
            << 15;
        // The pin covers rows 70 to 84, but the tested rectangle ends at row 80, so 11 rows
        // remain.
        QTest::newRow("a pin over the text, a missing image above")
            << QByteArray("<l file=\"soft.png\"/><l file=\"paper.png\"/><l file=\"pin.png\" x=\"40\" "
                          "y=\"70\"/><l file=\"gone.png\"/>")
            << files << 3 << 11;
        // The pixel that is not opaque lies inside the pin's rows, which are drawn layer by layer
        // anyway, so the paper still serves as a cover elsewhere.
        QTest::newRow("a pin over the holed pixel")
            << QByteArray("<l file=\"holed.png\"/><l file=\"pin.png\" x=\"45\" y=\"45\"/>") << files << 2
            << 15;
        QTest::newRow("one pixel of the paper not opaque")
            << QByteArray("<l file=\"soft.png\"/><l file=\"holed.png\"/>") << files << -1 << 0;
        QTest::newRow("nothing opaque")
            << QByteArray("<l file=\"soft.png\"/><l file=\"soft.png\"/>") << files << -1 << 0;
        // Shifted to x 30, the paper leaves columns 20 to 29 of the text area uncovered.
        QTest::newRow("paper smaller than the text area")
            << QByteArray("<l file=\"soft.png\"/><l file=\"paper.png\" x=\"30\"/>") << files << -1 << 0;
    }

    void composedLayers() {
        QFETCH(QByteArray, layers);
        QFETCH(QList<ZipEntry>, files);
        QFETCH(int, passes);
        QFETCH(int, layeredRows);
        auto skin = makeSkin(layers, files, 100, 100, "<area x=\"20\" y=\"20\" width=\"60\" height=\"60\"/>");
        int found = 0;
        QRect layered;
        // The text area grown by one pixel on each side: 20 - 1 = 19, and 60 + 2 = 62.
        // shippedSkinsComposedOnce builds its rectangle with the same margin.
        skin->composedLayers(QRect(19, 19, 62, 62), &found, &layered);
        QCOMPARE(found, passes);
        QCOMPARE(layered.height(), layeredRows);
        QString what;
        for (const QString& text :
             {QString(), QStringLiteral("Wavy glyphs & curves"),
              QStringLiteral("[x] done\n[ ] open\nword ").append(QStringLiteral("word ").repeated(60))}) {
            const TNoteTextLayout reading(*skin, text, testFont(26, 0x0000C0), TTextLayoutMode::Reading);
            QVERIFY2(sameAsLayerByLayer(*skin, reading, nullptr, &what), qPrintable(what));
            const TNoteTextLayout writing(*skin, text, testFont(26, 0x0000C0), TTextLayoutMode::Writing);
            // The numbers are taken from the length of the text, so they stay within it and are
            // all 0 when it is empty.
            const TNoteEditView view{int(text.size() / 2), true, 0, int(text.size() / 3)};
            QVERIFY2(sameAsLayerByLayer(*skin, writing, &view, &what), qPrintable(what));
        }
    }

    void missingImageStaysMissing() {
        auto skin = makeSkin("<l file=\"late.png\"/>");
        QVERIFY(inkBox(renderSkin(*skin, QString(), testFont())).isNull());
        QVERIFY(skin->layers[0]->image.has_value());
        // The file arrives after the first draw has already recorded the layer as missing. The
        // second draw has to keep that result instead of looking at the disk again.
        writeFile(skin->folder + "late.png", solidPng(10, 10, Qt::red));
        QVERIFY(inkBox(renderSkin(*skin, QString(), testFont())).isNull());
    }

    void libraryOrderAndLookup() {
        // The global pointer owns the library until cleanup deletes it, so a test must not delete
        // it or put a second one in its place.
        SkinLibrary = new TSkins;
        auto pack = [&](const QString& file, const QString& name) {
            return package(SkinsFolder + file, {{"skin.xml", skinXml(name, 10, 10, "")}});
        };
        pack("z.TKSkin", "Zebra");
        pack("a.tkskin", "apple");
        pack("c.TKSKIN", "Classic Yellow");
        pack("s1.TKSkin", QString::fromUtf8("\xef\xbf\xbd"));     // U+FFFD
        pack("s2.TKSkin", QString::fromUtf8("\xf0\x9f\x98\x80")); // U+1F600
        // A skin with an empty name is left out of the catalogue without being reported as an
        // error.
        pack("empty.TKSkin", QString());
        pack("b.TKSkin.bak", "Backup");
        QDir().mkpath(SkinsFolder + "folder.TKSkin");
        pack(".hidden.TKSkin", "Hidden");
        QCOMPARE(SkinLibrary->refreshSkinList(), QString());
        QStringList names;
        for (const auto& e : SkinLibrary->catalogue)
            names << e.name;
        // The order goes by code point: capitals come before small letters, and U+FFFD before
        // U+1F600. Comparing UTF-16 units would swap the last two, since U+1F600 begins with
        // 0xD83D. Extensions match in any letter case, hidden files count, and folders and backups
        // do not.
        QCOMPARE(names,
                 QStringList({"Classic Yellow", "Hidden", "Zebra", "apple", QString::fromUtf8("\xef\xbf\xbd"),
                              QString::fromUtf8("\xf0\x9f\x98\x80")}));

        TSkin* skin = SkinLibrary->getSkin("Classic Yellow");
        QVERIFY(skin);
        // The first request constructs the skin and the second returns the same object. Names are
        // matched exactly, so the small-letter spelling below finds nothing.
        QCOMPARE(SkinLibrary->getSkin("Classic Yellow"), skin);
        QCOMPARE(SkinLibrary->loaded.size(), size_t(1));
        QVERIFY(!SkinLibrary->getSkin("classic yellow"));
        QVERIFY(!SkinLibrary->getSkin("Nothing"));

        // A deleted package: gone unless already constructed.
        QVERIFY(QFile::remove(SkinsFolder + "z.TKSkin"));
        QVERIFY(QFile::remove(SkinsFolder + "c.TKSKIN"));
        // A package that vanished after the scan gives null, not an exception.
        QVERIFY(!SkinLibrary->getSkin("Zebra"));
        QCOMPARE(SkinLibrary->getSkin("Classic Yellow"), skin);
        // A rescan that no longer lists it: none, though the skin itself lives on.
        SkinLibrary->refreshSkinList();
        QVERIFY(!SkinLibrary->getSkin("Classic Yellow"));
        // The rescan drops the name from the catalogue but keeps the object, so pointers handed
        // out earlier stay valid.
        QCOMPARE(SkinLibrary->loaded.size(), size_t(1));
        QCOMPARE(skin->name, QStringLiteral("Classic Yellow"));
    }

    void libraryLetterCase() {
        SkinLibrary = new TSkins;
        package(SkinsFolder + "1.TKSkin", {{"skin.xml", skinXml("Classic Yellow", 10, 10, "")}});
        package(SkinsFolder + "2.TKSkin", {{"skin.xml", skinXml("Mint", 10, 10, "")}});
        const QString later =
            package(SkinsFolder + "3.TKSkin", {{"skin.xml", skinXml("CLASSIC yellow", 10, 10, "")}});
        SkinLibrary->refreshSkinList();
        // Names that differ just in letter case count as one skin. The file that comes later in
        // name order wins and brings its own spelling, and the earlier spelling is no longer
        // found.
        QCOMPARE(SkinLibrary->catalogue.size(), 2);
        QCOMPARE(SkinLibrary->catalogue[0].name, QStringLiteral("CLASSIC yellow"));
        QCOMPARE(SkinLibrary->catalogue[0].path, later);
        QVERIFY(!SkinLibrary->getSkin("Classic Yellow"));
        QVERIFY(SkinLibrary->getSkin("CLASSIC yellow"));
    }

    void libraryBundledSkins() {
        SkinLibrary = new TSkins;
        SkinLibrary->refreshSkinList();
        QVERIFY(SkinLibrary->catalogue.isEmpty()); // no bundled folder, no user skins

        const QString bundled = BundledSkinsFolder();
        QCOMPARE(bundled, env->path("prefix/share/tackly/Skins/"));
        package(bundled + "classic.TKSkin", {{"skin.xml", skinXml("Classic Yellow", 10, 10, "")}});
        package(bundled + "mint.TKSkin", {{"skin.xml", skinXml("Mint", 10, 10, "")}});
        const QString mine =
            package(SkinsFolder + "my.TKSkin", {{"skin.xml", skinXml("classic YELLOW", 20, 20, "")}});
        // The user's folder outranks the bundled one: the user's "classic YELLOW" replaces the
        // bundled skin of that name, path included. It sorts after Mint because capitals come
        // first.
        SkinLibrary->refreshSkinList();
        QCOMPARE(SkinLibrary->catalogue.size(), 2);
        QCOMPARE(SkinLibrary->catalogue[0].name, QStringLiteral("Mint"));
        QCOMPARE(SkinLibrary->catalogue[1].name, QStringLiteral("classic YELLOW"));
        QCOMPARE(SkinLibrary->catalogue[1].path, mine);
    }

    // Unreadable packages cost only themselves; one error per rescan names them all.
    void libraryScanFailure() {
        SkinLibrary = new TSkins;
        const QString zulu = package(SkinsFolder + "a.TKSkin", {{"skin.xml", skinXml("Zulu", 10, 10, "")}});
        const QString notZip = writeFile(SkinsFolder + "b.TKSkin", "no archive");
        const QByteArray whole = readFile(zulu);
        const QString half = writeFile(SkinsFolder + "ba.TKSkin", whole.left(whole.size() / 2));
        const QString noName = package(SkinsFolder + "bb.TKSkin", {{"skin.xml", skinXml("<info/>")}});
        package(SkinsFolder + "c.TKSkin", {{"skin.xml", skinXml("Alpha", 10, 10, "")}});
        package(bundledOk(), {{"skin.xml", skinXml("Yankee", 10, 10, "")}});
        // The second round shows that the report is built anew on each rescan, with neither names
        // piled up from the first nor failures left out as already known.
        for (int rescan = 0; rescan < 2; ++rescan) {
            const QStringList lines = SkinLibrary->refreshSkinList().split("\r\n");
            // One heading and one line for each of the three bad packages, in the order of their
            // file names. The error is returned as text, so the catalogue is filled in spite of
            // it.
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines[0], QStringLiteral("Error in TSkins.refreshSkinList"));
            QVERIFY2(lines[1].contains(notZip), qPrintable(lines[1]));
            QVERIFY2(lines[2].contains(half), qPrintable(lines[2]));
            QVERIFY2(lines[3].contains(noName), qPrintable(lines[3]));
            QCOMPARE(SkinLibrary->unreadable, QStringList({notZip, half, noName}));
            QStringList names;
            for (const auto& e : SkinLibrary->catalogue)
                names << e.name;
            QCOMPARE(names, QStringList({"Alpha", "Yankee", "Zulu"}));
        }
        // Lost is not in the catalogue, so one of the unreadable packages might contain it. Alpha
        // was found, so the question does not arise.
        QVERIFY(SkinLibrary->unreadableMightHold("Lost"));
        QVERIFY(!SkinLibrary->unreadableMightHold("Alpha"));
    }

    // A package that fails to become a skin is tried once per rescan, however often it is
    // asked for, and leaves nothing behind.
    void libraryRemembersFailure() {
        SkinLibrary = new TSkins;
        bombPackage(SkinsFolder + "bomb.TKSkin");
        SkinLibrary->refreshSkinList();
        // The package is listed because its name can be read; it fails only when getSkin tries to
        // unpack it.
        QCOMPARE(SkinLibrary->catalogue.size(), 1);
        // Returns the message of the exception, or an empty string when none is thrown, so
        // repeated failures can be compared as text.
        auto failure = [] {
            try {
                SkinLibrary->getSkin("N");
            } catch (const TacklyError& e) {
                return e.message();
            }
            return QString();
        };
        const int first = nextUnpackNumber();
        const int folders = skinFolderCount();
        const QString error = failure();
        QVERIFY2(error.contains("bomb.TKSkin"), qPrintable(error));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(failure(), error);
        QCOMPARE(skinFolderCount(), folders);
        // With `first` at 10, the single try uses 10, the probe takes 11, and the result is 12.
        // Had each request unpacked again, the number would be higher by one for each of them.
        QCOMPARE(nextUnpackNumber(), first + 2); // one try, and the probe's own folder
        SkinLibrary->refreshSkinList();
        const int again = nextUnpackNumber();
        QCOMPARE(failure(), error);
        QCOMPARE(failure(), error);
        QCOMPARE(nextUnpackNumber(), again + 2);
        QVERIFY(SkinLibrary->loaded.empty());
    }

private:
    QString bundledOk() { return BundledSkinsFolder() + "y.TKSkin"; }
    // Named N; its second entry inflates past any layer image's limit.
    QString bombPackage(const QString& path) {
        // 80 << 20 is 83,886,080 bytes of zeros, which deflate to a small fraction of that, so the
        // fixture stays small on disk.
        return package(path, {{"skin.xml", skinXml(QStringLiteral("N"), 10, 10, "")},
                              {"paper.png", QByteArray(80 << 20, '\0')}});
    }

private slots:
    // Every bundled skin draws its faces from its layers composed once, pixel for pixel as
    // layer by layer, whatever the text, font and writing view.
    void shippedSkinsComposedOnce() {
        // The variable has to point to the build folder. If it is unset, the path begins at the
        // root, too few packages are found there, and the check below fails with the path shown.
        const QString folder = qEnvironmentVariable("TACKLY_BUILD_DIR") + "/share/tackly/Skins/";
        const QStringList files = QDir(folder).entryList({"*.TKSkin"}, QDir::Files);
        QVERIFY2(files.size() >= 6, qPrintable(folder));
        QString what;
        for (const QString& f : files) {
            TSkin skin(folder + f);
            TFont styled = skin.font;
            styled.Size = 90;
            // 15 sets the lowest four style bits together, which puts the heaviest lettering over
            // the layers along with the large size.
            styled.Style = 15;
            styled.Color = 0x2040F0;
            for (const TFont& font : {skin.font, styled})
                for (const QString& text :
                     {QStringLiteral("Shopping list\nMilk, eggs"),
                      QStringLiteral("[ ] call Anna\n[x] pay rent"),
                      QStringLiteral("one two three four five six seven ").repeated(12)}) {
                    const TNoteTextLayout reading(skin, text, font, TTextLayoutMode::Reading);
                    int passes = 0;
                    QRect layered;
                    // The text area is rounded outwards, widened by one pixel and cut to the face.
                    // A null result would mean that no layer covers it completely, so every
                    // bundled skin needs an opaque layer behind its text.
                    QVERIFY2(!skin.composedLayers(reading.area().toAlignedRect().adjusted(-1, -1, 1, 1) &
                                                      QRect(0, 0, skin.width, skin.height),
                                                  &passes, &layered)
                                  .isNull(),
                             qPrintable(f));
                    // A layer over the text costs only its own rows.
                    QVERIFY2(layered.height() < skin.areaHeight / 4, qPrintable(f));
                    QVERIFY2(sameAsLayerByLayer(skin, reading, nullptr, &what), qPrintable(what));
                    const TNoteTextLayout writing(skin, text, font, TTextLayoutMode::Writing);
                    // The two shorter texts have 24 and 26 characters, so 40 lies beyond their
                    // end, and both painters have to treat that alike.
                    const TNoteEditView view{5, true, 2, 40};
                    QVERIFY2(sameAsLayerByLayer(skin, writing, &view, &what), qPrintable(what));
                }
        }
    }

    // The packages the build makes from data/skins.
    void shippedSkins() {
        const QString folder = qEnvironmentVariable("TACKLY_BUILD_DIR") + "/share/tackly/Skins/";
        const QStringList files = QDir(folder).entryList({"*.TKSkin"}, QDir::Files);
        QVERIFY2(files.size() >= 6, qPrintable(folder));
        QStringList names;
        bool portrait = false;
        bool landscape = false;
        for (const QString& f : files) {
            TSkin skin(folder + f);
            QVERIFY(!skin.name.isEmpty());
            names << skin.name;
            QCOMPARE(readSkinName(folder + f), skin.name);
            QVERIFY(!skin.layers.empty());
            portrait |= skin.height > skin.width * 1.1;
            landscape |= skin.width > skin.height * 1.1;
            // This draw has to come before the layers are checked, because decoding happens with
            // it and the images are unset until then.
            const QImage face = renderSkin(skin, "Shopping list\r\nMilk, eggs", skin.font);
            QCOMPARE(face.size(), QSize(skin.width, skin.height));
            for (const auto& layer : skin.layers)
                QVERIFY2(layer->image && !layer->image->isNull(), qPrintable(f + ": " + layer->fileName));
            // Soft edges: some pixels are neither clear nor opaque.
            int soft = 0;
            // Looks at every third pixel in both directions, about one in nine, so more than 50
            // hits stand for roughly 450 soft pixels on the face.
            for (int y = 0; y < face.height(); y += 3)
                for (int x = 0; x < face.width(); x += 3)
                    soft += qAlpha(face.pixel(x, y)) > 10 && qAlpha(face.pixel(x, y)) < 200;
            QVERIFY2(soft > 50, qPrintable(f));
            // The text area has to lie fully inside the face, though its edges may touch those of
            // the face.
            QVERIFY(skin.areaX >= 0 && skin.areaY >= 0 && skin.areaX + skin.areaWidth <= skin.width &&
                    skin.areaY + skin.areaHeight <= skin.height);
            if (skin.name == QLatin1String("Classic Yellow")) {
                QCOMPARE(skin.width, 476);
            }
        }
        // The bundled set has to include at least one skin clearly taller than wide and one
        // clearly wider than tall, each by more than a tenth.
        QVERIFY(portrait);
        QVERIFY(landscape);
        QVERIFY(names.contains("Classic Yellow"));
    }
};

// Supplies main with a Qt application object, which fonts and text drawing need. The moc file is
// included after it because the class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(TestSkins)
#include "test_skins.moc"
