// SPDX-License-Identifier: GPL-3.0-or-later
// The note model: its Note element read and written, its defaults, the activation stamps,
// the picture handed to the window, and the ordering of the save at program end.
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"
#include "notes/DestructionHelperUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QDomDocument>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// The sample note of the built-in default document.
const char* const SampleNote =
    "<Note skin=\"Classic Yellow\" scale=\"46191\" angle=\"0\" transp=\"239\" hovertransp=\"255\" x=\"43\" "
    "y=\"46\">      <font face=\"Tahoma\" size=\"49\" color=\"0\" style=\"0\"/>      <attributes "
    "grouped=\"FALSE\" visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" "
    "createtime=\"39625,6925868519\"/>      <text>Sample Note...</text>    </Note>";

// The attributes and children of a written element, in order, as one text.
QString shape(const TXmlElement& e) {
    // Parts are joined in stored order, so comparing two shapes also fails on reordered attributes
    // or children.
    QStringList parts;
    for (const auto& a : e.attributes)
        parts << a.first + '=' + a.second;
    for (const auto& c : e.children)
        parts << '[' + shape(*c) + ']';
    // The text comes last with a space of its own, so an element with nothing but text reads
    // "text( text=Sample Note...)".
    return e.name + '(' + parts.join(' ') + (e.text.isEmpty() ? QString() : " text=" + e.text) + ')';
}

} // namespace

// The slots share one environment and one skin library, set up before the first and torn down
// after the last. The activation counter and the save callback are global too, so tests compare
// stamps with a value taken at their start and clear the callback before they return.
class TestNoteForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultsAfterConstruction();
    void readsTheSampleNote();
    void writesTheSampleNoteBack();
    void readVariants_data();
    void readVariants();
    void allWorkspaces_data();
    void allWorkspaces();
    void missingItemsFail_data();
    void missingItemsFail();
    void badCreateTimeGivesNow_data();
    void badCreateTimeGivesNow();
    void unknownSkinTakesAnInstalledOne();
    void everyScaleIsWrittenBackAsRead();
    void writesScaleAndVisibility();
    void dateTimes();
    void activationStamps();
    void redrawSizesTheWindowAndKeepsItsCorner();
    void redrawUsesTheConstantAlpha();
    void absurdScaleIsDrawnCapped();
    void replacingTheHelperNeverSaves();
    void saveAtQuitRunsWhileNotesExist();

private:
    // Held for the whole run and released in cleanupTestCase, after the skin library.
    std::unique_ptr<TestEnv> m_env;
};

// Installs two skins that differ in name, size and colour. Reading a note looks its skin up in
// SkinLibrary, so this has to be in place before the first ReadFromXml.
void TestNoteForm::initTestCase() {
    m_env = std::make_unique<TestEnv>();
    const auto skin = [](const QString& name, int width, int height, QColor paper) {
        return SkinPackage(name, width, height).paper(paper).border(10).margin(20).font("Sans", 20);
    };
    QVERIFY(skin("Classic Yellow", 300, 200, QColor(250, 230, 90)).write(SkinsFolder + "yellow.TKSkin"));
    QVERIFY(skin("Blue", 200, 260, QColor(40, 60, 220)).write(SkinsFolder + "blue.TKSkin"));
    SkinLibrary = new TSkins();
    // The list is read from the folder, so both packages have to be written by now.
    SkinLibrary->refreshSkinList();
    // The test for an unknown skin relies on exactly these two being there to choose from.
    QCOMPARE(SkinLibrary->catalogue.size(), 2);
}

void TestNoteForm::cleanupTestCase() {
    delete SkinLibrary;
    SkinLibrary = nullptr;
    m_env.reset();
}

void TestNoteForm::defaultsAfterConstruction() {
    TNoteForm n;
    QCOMPARE(n.Skin, nullptr);
    QCOMPARE(n.Scale, 1.0);
    QCOMPARE(n.Angle, 0.0);
    QCOMPARE(n.Transp, quint8(255));
    QCOMPARE(n.HoverTransp, quint8(255));
    QVERIFY(n.Text.isEmpty());
    QVERIFY(!n.Grouped && !n.Locked && !n.ClickThrough && !n.ShowAtStart);
    QVERIFY(!n.Moving && !n.MouseInside);
    QCOMPARE(n.DownX + n.DownY + n.LastLeft + n.LastTop, 0);
    QCOMPARE(n.CreateTime, 0.0);
    // The constructor takes a stamp itself, so the newest note holds the counter's present value.
    QCOMPARE(n.ActivationStamp, ActivationCounter);
    QVERIFY(n.StayOnTop());
    QVERIFY(!n.isVisible());
    QVERIFY(n.flags().testFlag(Qt::FramelessWindowHint));
}

void TestNoteForm::readsTheSampleNote() {
    const TXmlElement e = parseFixture(SampleNote);
    TNoteForm n;
    n.ReadFromXml(e);
    QVERIFY(n.Skin);
    QCOMPARE(n.Skin->name, QStringLiteral("Classic Yellow"));
    // The file stores the scale times 100000: 46191 becomes 0.46191.
    QCOMPARE(n.Scale, 0.46191);
    QCOMPARE(n.Angle, 0.0);
    QCOMPARE(n.Transp, quint8(239));
    QCOMPARE(n.HoverTransp, quint8(255));
    QCOMPARE(n.position(), QPoint(43, 46));
    // The extra parentheses keep the commas of the braces from splitting the macro's arguments.
    QCOMPARE(n.Font, (TFont{QStringLiteral("Tahoma"), 49, 0, 0}));
    QCOMPARE(n.Text, QStringLiteral("Sample Note..."));
    QVERIFY(!n.Grouped && !n.Locked && !n.ClickThrough);
    QVERIFY(n.ShowAtStart);
    QVERIFY(!n.isVisible()); // reading shows nothing
    QVERIFY(n.StayOnTop());
    // The sample writes the fraction after a comma, and the reader must take that as a decimal
    // separator.
    QCOMPARE(n.CreateTime, 39625.6925868519);
    // Day 39625 counted from 30 December 1899 is 26 June 2008, and 0.6925868519 of 86400 seconds
    // is about 59839.5, which is 16:37:19.
    QCOMPARE(DoubleToDateTime(n.CreateTime).toString(Qt::ISODate), QStringLiteral("2008-06-26T16:37:19"));
}

void TestNoteForm::writesTheSampleNoteBack() {
    TNoteForm n;
    n.ReadFromXml(parseFixture(SampleNote));
    // Reading leaves the window hidden. It is shown first because visible=TRUE is expected below,
    // and a note hidden before the write gives FALSE, as writesScaleAndVisibility checks.
    n.show();
    TXmlElement out(QStringLiteral("Note"));
    n.WriteToXml(out);
    // Two things differ from the sample: createtime comes out with a point instead of a comma, and
    // allworkspaces, absent in the sample, is added at the end.
    QCOMPARE(
        shape(out),
        QStringLiteral("Note(skin=Classic Yellow scale=46191 angle=0 transp=239 hovertransp=255 x=43 y=46 "
                       "[font(face=Tahoma size=49 color=0 style=0)] "
                       "[attributes(grouped=FALSE visible=TRUE stayontop=TRUE locked=FALSE "
                       "clickthrough=FALSE createtime=39625.6925868519 allworkspaces=FALSE)] "
                       "[text( text=Sample Note...)])"));
    // What is written reads back to the same element.
    TNoteForm m;
    // The second round goes through serialized text, so it also covers escaping and parsing, not
    // just the element tree.
    m.ReadFromXml(parseFixture(SerializeXml(out)));
    m.show();
    TXmlElement out2(QStringLiteral("Note"));
    m.WriteToXml(out2);
    QCOMPARE(shape(out2), shape(out));
}

namespace {
// The sample with one attribute of `Note` or `attributes` (or the text) replaced.
QByteArray variant(const QString& item, const QString& value) {
    // The item is looked for in a fixed order: the text, then the attributes of Note, then those
    // of the attributes child. Attributes of font can't be reached this way.
    QDomDocument doc;
    doc.setContent(QByteArray(SampleNote));
    QDomElement note = doc.documentElement();
    if (item == QLatin1String("text")) {
        QDomElement text = note.firstChildElement(QStringLiteral("text"));
        // The old text has to go first, or the new node would be appended to it.
        while (text.hasChildNodes())
            text.removeChild(text.firstChild());
        // An empty value leaves a text element without children, which is not the same as a
        // missing one: that makes the read fail.
        if (!value.isEmpty())
            text.appendChild(doc.createTextNode(value));
    } else if (note.hasAttribute(item)) {
        note.setAttribute(item, value);
    } else {
        // This also adds an attribute that the sample lacks, which is how allWorkspaces puts its
        // value in.
        note.firstChildElement(QStringLiteral("attributes")).setAttribute(item, value);
    }
    return doc.toByteArray();
}
} // namespace

// The field column has to name a key of the table in readVariants, and expected is that value as
// text, with 1 and 0 for booleans.
void TestNoteForm::readVariants_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // Only the low byte is kept: 300 - 256 = 44. Clamping would give 255.
    QTest::newRow("transp 300") << "transp"
                                << "300"
                                << "Transp"
                                << "44";
    QTest::newRow("transp 0") << "transp"
                              << "0"
                              << "Transp"
                              << "0";
    // 511 - 256 = 255, the same wrap at its upper end.
    QTest::newRow("hovertransp 511") << "hovertransp"
                                     << "511"
                                     << "HoverTransp"
                                     << "255";
    QTest::newRow("scale native") << "scale"
                                  << "100000"
                                  << "Scale"
                                  << "1";
    // Scale x 100000 falls just below the stored number here: truncated it would shrink.
    QTest::newRow("scale 57000") << "scale"
                                 << "57000"
                                 << "Scale"
                                 << "0.57";
    QTest::newRow("scale 113000") << "scale"
                                  << "113000"
                                  << "Scale"
                                  << "1.13";
    QTest::newRow("scale not clamped") << "scale"
                                       << "900000"
                                       << "Scale"
                                       << "9";
    // Angles are stored times 100: -3050 / 100 = -30.5.
    QTest::newRow("angle") << "angle"
                           << "-3050"
                           << "Angle"
                           << "-30.5";
    QTest::newRow("angle not clamped") << "angle"
                                       << "100000"
                                       << "Angle"
                                       << "1000";
    QTest::newRow("visible true") << "visible"
                                  << "true"
                                  << "ShowAtStart"
                                  << "1";
    // The word counts in any letter case, while "1" and "yes" in the next rows are false and raise
    // no error.
    QTest::newRow("visible True") << "visible"
                                  << "True"
                                  << "ShowAtStart"
                                  << "1";
    QTest::newRow("visible 1") << "visible"
                               << "1"
                               << "ShowAtStart"
                               << "0";
    QTest::newRow("visible yes") << "visible"
                                 << "yes"
                                 << "ShowAtStart"
                                 << "0";
    QTest::newRow("grouped") << "grouped"
                             << "TRUE"
                             << "Grouped"
                             << "1";
    QTest::newRow("locked") << "locked"
                            << "tRuE"
                            << "Locked"
                            << "1";
    QTest::newRow("clickthrough") << "clickthrough"
                                  << "TRUE"
                                  << "ClickThrough"
                                  << "1";
    QTest::newRow("stayontop false") << "stayontop"
                                     << "FALSE"
                                     << "StayOnTop"
                                     << "0";
    // A point is accepted as well as the sample's comma, so a note can read what WriteToXml wrote.
    QTest::newRow("createtime with a point") << "createtime"
                                             << "39625.6925868519"
                                             << "CreateTime"
                                             << "39625.6925868519";
    QTest::newRow("empty text") << "text"
                                << ""
                                << "Text"
                                << "";
    // The XML standard has parsers fold a literal CR LF into an LF, so this row watches that both
    // characters reach Text.
    QTest::newRow("text with line breaks") << "text"
                                           << "a\r\nb"
                                           << "Text"
                                           << "a\r\nb";
    QTest::newRow("negative position") << "x"
                                       << "-120"
                                       << "x"
                                       << "-120";
}

void TestNoteForm::readVariants() {
    QFETCH(QString, item);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    TNoteForm n;
    n.ReadFromXml(parseFixture(variant(item, value)));
    // All fields are turned into text so that one column can hold any expected value. CreateTime
    // asks for 15 digits because the default of 6 would cut it to 39625.7. ClickThrough is 1 only
    // when the note and its surface agree.
    const QHash<QString, QString> got{
        {"Transp", QString::number(n.Transp)},
        {"HoverTransp", QString::number(n.HoverTransp)},
        {"Scale", QString::number(n.Scale)},
        {"Angle", QString::number(n.Angle)},
        {"ShowAtStart", QString::number(n.ShowAtStart)},
        {"Grouped", QString::number(n.Grouped)},
        {"Locked", QString::number(n.Locked)},
        {"ClickThrough", QString::number(n.ClickThrough && n.Surface()->clickThrough())},
        {"StayOnTop", QString::number(n.StayOnTop())},
        {"CreateTime", QString::number(n.CreateTime, 'g', 15)},
        {"Text", n.Text},
        {"x", QString::number(n.x())},
    };
    QCOMPARE(got.value(field), expected);
    // A stored value is written back as it was read.
    TXmlElement out(QStringLiteral("Note"));
    n.WriteToXml(out);
    // Only these are compared with their stored form. Others may change on reading, as transp 300
    // does when it becomes 44.
    if (item == QLatin1String("scale") || item == QLatin1String("angle") || item == QLatin1String("x"))
        QCOMPARE(out.attribute(item), value);
}

void TestNoteForm::allWorkspaces_data() {
    QTest::addColumn<QString>("stored"); // null: no attribute
    QTest::addColumn<bool>("on");
    QTest::newRow("absent: one workspace, as older documents") << QString() << false;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("FALSE") << "FALSE" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("1 is no TRUE") << "1" << false;
}

void TestNoteForm::allWorkspaces() {
    QFETCH(QString, stored);
    QFETCH(bool, on);
    TNoteForm n;
    // The test is for null, not for empty: the "absent" row must use the sample untouched, since
    // variant would add the attribute.
    n.ReadFromXml(parseFixture(stored.isNull() ? QByteArray(SampleNote) : variant("allworkspaces", stored)));
    QCOMPARE(n.OnAllWorkspaces(), on);
    QCOMPARE(n.Surface()->onAllWorkspaces(), on);
    TXmlElement out(QStringLiteral("Note"));
    n.WriteToXml(out);
    // The children are written in the order font, attributes, text, so index 1 is the attributes
    // element.
    const TXmlElement& attrs = *out.children.at(1);
    QCOMPARE(attrs.name, QStringLiteral("attributes"));
    // Written last, after createtime.
    QCOMPARE(attrs.attributes.size(), 7);
    QCOMPARE(attrs.attributes.at(5).first, QStringLiteral("createtime"));
    QCOMPARE(attrs.attributes.at(6), qMakePair(QStringLiteral("allworkspaces"), BoolToText(on)));
    // The menu item shows it and switches it.
    n.TntPopupMenu1Popup();
    QCOMPARE(n.nAllWorkspaces->isChecked(), on);
    n.nAllWorkspaces->trigger();
    QCOMPARE(n.OnAllWorkspaces(), !on);
}

// A row names its target in a small notation: "<" for a whole child, "child/attribute" for an
// attribute inside one, and "=" for a value to set instead of removing. The error column needs to
// be just a part of the message. createtime has no row, because a missing one does not fail.
void TestNoteForm::missingItemsFail_data() {
    QTest::addColumn<QString>("remove"); // "attr" of Note, "attributes/attr", or a child
    QTest::addColumn<QString>("error");
    for (const char* a : {"skin", "scale", "angle", "transp", "hovertransp", "x", "y"})
        QTest::newRow(a) << QString::fromLatin1(a) << "Null";
    for (const char* a : {"grouped", "visible", "stayontop", "locked", "clickthrough"})
        QTest::newRow(a) << QStringLiteral("attributes/") + a << "Null";
    for (const char* c : {"font", "attributes", "text"})
        QTest::newRow(c) << QStringLiteral("<") + c << "Null";
    QTest::newRow("scale no number") << "scale=abc"
                                     << "abc";
    QTest::newRow("transp no number") << "transp=12x"
                                      << "12x";
    QTest::newRow("font size no number") << "font/size=big"
                                         << "big";
}

void TestNoteForm::missingItemsFail() {
    QFETCH(QString, remove);
    QFETCH(QString, error);
    QDomDocument doc;
    doc.setContent(QByteArray(SampleNote));
    QDomElement note = doc.documentElement();
    QString what = remove;
    QString value;
    // The value is split off first, so that only the name is left for the steps below:
    // "font/size=big" becomes "font/size" and "big", then the element font and the attribute size.
    if (what.contains('=')) {
        value = what.section('=', 1);
        what = what.section('=', 0, 0);
    }
    QDomElement target = note;
    if (what.startsWith('<')) {
        note.removeChild(note.firstChildElement(what.mid(1)));
    } else {
        if (what.contains('/')) {
            target = note.firstChildElement(what.section('/', 0, 0));
            what = what.section('/', 1);
        }
        // A row without "=" has an empty value here, which means removal.
        if (value.isEmpty())
            target.removeAttribute(what);
        else
            target.setAttribute(what, value);
    }
    TNoteForm n;
    // Only a TacklyError counts as the expected failure. A read that succeeds ends in QFAIL, which
    // records the failure and leaves the function.
    try {
        n.ReadFromXml(parseFixture(doc.toByteArray()));
        QFAIL("the read went through");
    } catch (const TacklyError& e) {
        // For a bad number the message must quote the offending text, so that the user can find it
        // in the document.
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
}

void TestNoteForm::badCreateTimeGivesNow_data() {
    QTest::addColumn<QString>("value"); // empty: the attribute is missing
    QTest::newRow("no number") << "yesterday";
    QTest::newRow("two separators") << "1,2,3";
    QTest::newRow("missing") << "";
}

void TestNoteForm::badCreateTimeGivesNow() {
    QFETCH(QString, value);
    // For the "missing" row this first sets an empty createtime, since variant can set attributes
    // but not remove them. The block below then takes it out of the parsed element.
    TXmlElement note = parseFixture(variant("createtime", value));
    if (value.isEmpty()) {
        for (const auto& child : note.children)
            if (child->name == QLatin1String("attributes"))
                child->attributes.removeIf(
                    [](const auto& a) { return a.first == QLatin1String("createtime"); });
    }
    TNoteForm n;
    // The clock is read on both sides of the call, so the time taken inside it must lie between
    // the two, however slow the machine is.
    const double before = Now();
    n.ReadFromXml(note);
    const double after = Now();
    QVERIFY(n.CreateTime >= before && n.CreateTime <= after);
    // The read went on past it.
    QCOMPARE(n.position(), QPoint(43, 46));
}

void TestNoteForm::unknownSkinTakesAnInstalledOne() {
    QSet<QString> seen;
    // The replacement has to vary between reads, as both skins must turn up in the end. If each
    // were equally likely, 40 reads would miss one of them with a chance of 2 in 2^40.
    for (int i = 0; i < 40; ++i) {
        TNoteForm n;
        n.ReadFromXml(parseFixture(variant("skin", "Not Installed")));
        QVERIFY(n.Skin);
        seen << n.Skin->name;
        TXmlElement out(QStringLiteral("Note"));
        n.WriteToXml(out);
        // The note writes the skin it took, not the unknown name it read, so the saved document
        // names an installed one.
        QCOMPARE(out.attribute("skin"), n.Skin->name);
    }
    QCOMPARE(seen, (QSet<QString>{"Classic Yellow", "Blue"}));
}

// Every scale a note can have (and some beyond) survives a load and a save digit for digit,
// so that no note changes size over restarts.
void TestNoteForm::everyScaleIsWrittenBackAsRead() {
    TXmlElement note = parseFixture(SampleNote);
    // One note is read over and over, so each read also has to replace the scale left by the one
    // before.
    TNoteForm n;
    QStringList changed;
    for (int scale = 10000; scale <= 200000; ++scale) {
        const QString stored = QString::number(scale);
        note.setAttribute(QStringLiteral("scale"), stored);
        n.ReadFromXml(note);
        TXmlElement out(QStringLiteral("Note"));
        n.WriteToXml(out);
        // Only the first five mismatches are kept, so that a broken conversion gives a readable
        // message instead of up to 190001 entries.
        if (out.attribute(QStringLiteral("scale")) != stored && changed.size() < 5)
            changed << stored + QStringLiteral(" -> ") + out.attribute(QStringLiteral("scale"));
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral(", "))));
}

void TestNoteForm::writesScaleAndVisibility() {
    TNoteForm n;
    n.ReadFromXml(parseFixture(SampleNote));
    // 220 / 476 is 0.462184..., times 100000 about 46218.49, which rounds to 46218.
    n.Scale = 220.0 / 476.0;
    n.Angle = 12.345; // 1234.5 rounds to the even 1234
    n.show();
    // The sample was read with visible=TRUE, so FALSE below shows that hiding the window reaches
    // the document.
    n.hide();
    TXmlElement out(QStringLiteral("Note"));
    n.WriteToXml(out);
    QCOMPARE(out.attribute("scale"), QStringLiteral("46218"));
    QCOMPARE(out.attribute("angle"), QStringLiteral("1234"));
    QCOMPARE(out.children.at(1)->attribute("visible"), QStringLiteral("FALSE"));
    QCOMPARE(out.attribute("x"), QStringLiteral("43"));
}

void TestNoteForm::dateTimes() {
    // Day zero is midnight of 30 December 1899; the whole part counts days and the fraction is the
    // time of day.
    QCOMPARE(DateTimeToDouble(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    QCOMPARE(DateTimeToDouble(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    // Before day zero the fraction still runs forward from midnight: 29 December is -1, and 6 of
    // 24 hours add .25 to the magnitude, giving -1.25. Plain signed arithmetic would give -0.75.
    QCOMPARE(DateTimeToDouble(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    QCOMPARE(DoubleToDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // A leap day with half a second close to midnight: the round trip must keep the milliseconds
    // and not slip into the next day.
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 59, 58, 500));
    QCOMPARE(DoubleToDateTime(DateTimeToDouble(t)), t);
}

void TestNoteForm::activationStamps() {
    // Earlier tests have already moved the global counter, so all stamps are checked relative to
    // this value.
    const qint32 start = ActivationCounter;
    TNoteForm a;
    QCOMPARE(a.ActivationStamp, start + 1);
    TNoteForm b;
    QCOMPARE(b.ActivationStamp, start + 2);
    // Activating draws a fresh number from the counter, which puts the older note ahead of b.
    a.FormActivate();
    QCOMPARE(a.ActivationStamp, start + 3);
    QCOMPARE(ActivationCounter, start + 3);
    // An activation by the window system takes a stamp too.
    b.ReadFromXml(parseFixture(SampleNote));
    b.show();
    b.requestActivate();
    // The window system grants activation later, through events, so the test has to wait for it.
    QTRY_VERIFY(b.isActive());
    // How many activations showing and requesting cause is left to the platform, so only a higher
    // stamp is required, not an exact one.
    QVERIFY(b.ActivationStamp > start + 3);
    QCOMPARE(b.ActivationStamp, ActivationCounter);
}

void TestNoteForm::redrawSizesTheWindowAndKeepsItsCorner() {
    TNoteForm n;
    n.ReadFromXml(parseFixture(variant("scale", "50000")));
    n.Angle = 30;
    n.show(); // showing draws
    // The window is a square with sides of 1.42 times the longer side of the scaled picture: 300 *
    // 0.5 * 1.42 = 213. As 1.42 is just over the square root of 2, the picture fits at any angle.
    QCOMPARE(n.size(), QSize(213, 213));
    QCOMPARE(n.position(), QPoint(43, 46));
    const QImage shown = n.Surface()->shownPicture();
    QCOMPARE(shown.size(), QSize(213, 213));
    // A pixel near the corner lies outside the turned picture and must be transparent, while the
    // one at the centre must not be.
    QCOMPARE(qAlpha(shown.pixel(2, 2)), 0);
    QVERIFY(qAlpha(shown.pixel(106, 106)) > 0);
    n.Scale = 1.0;
    n.Redraw();
    // Doubling the scale doubles the side, 300 * 1.42 = 426, and the window grows to the right and
    // down from its unchanged corner.
    QCOMPARE(n.size(), QSize(426, 426));
    QCOMPARE(n.position(), QPoint(43, 46));
}

void TestNoteForm::redrawUsesTheConstantAlpha() {
    TNoteForm n;
    n.ReadFromXml(parseFixture(SampleNote)); // transp 239, hovertransp 255
    // At full scale the canvas is 426 pixels wide, so the pixel at 213, 213 read below is its
    // centre, where the paper is opaque and the alpha is that of the note alone.
    n.Scale = 1.0;
    n.show();
    auto centreAlpha = [&] {
        return qAlpha(n.Surface()->shownPicture().pixel(213, 213));
    };
    QCOMPARE(centreAlpha(), 239);
    // Set by hand in place of a real pointer. The flag selects HoverTransp over Transp at the next
    // Redraw.
    n.MouseInside = true;
    n.Redraw();
    QCOMPARE(centreAlpha(), 255);
    n.HoverTransp = 100;
    n.Redraw();
    QCOMPARE(centreAlpha(), 100);
    n.MouseInside = false;
    n.Redraw();
    QCOMPARE(centreAlpha(), 239);
}

void TestNoteForm::absurdScaleIsDrawnCapped() {
    TNoteForm n;
    n.ReadFromXml(parseFixture(variant("scale", "100000000000")));
    // 100000000000 / 100000 = 1e6, kept as read.
    QCOMPARE(n.Scale, 1e6);
    n.show();
    // Uncapped, the side would be 300 * 1e6 * 1.42, or 426 million pixels. The limit applies to
    // drawing only.
    QCOMPARE(n.size(), QSize(MaxCanvasSide, MaxCanvasSide));
    TXmlElement out(QStringLiteral("Note"));
    n.WriteToXml(out);
    // Scale still holds the stored value, so saving does not shrink the note to what was drawn.
    // The number is beyond 32 bits and needs a wider type on the way out.
    QCOMPARE(out.attribute("scale"), QStringLiteral("100000000000"));
}

void TestNoteForm::replacingTheHelperNeverSaves() {
    int saves = 0;
    // The callback is static and refers to a local variable, so it is cleared again before the
    // test returns.
    TDestructionHelper::SaveCallback = [&] {
        ++saves;
    };
    {
        TNoteForm a;
        TDestructionHelper* first = TDestructionHelper::Current;
        QVERIFY(first);
        // A QPointer turns null when its object is destroyed, so it can tell that the helper is
        // gone, which the plain pointer can't.
        QPointer<TDestructionHelper> watch(first);
        TNoteForm b;
        QVERIFY(watch.isNull()); // the old one is gone...
        QVERIFY(TDestructionHelper::Current);
        TNoteForm c;
    }
    QCOMPARE(saves, 0); // ...and none of the replacements saved, nor did the notes going
    // Finishing is what saves. It also clears Current, so the second call below finds nothing to
    // finish.
    TDestructionHelper::Finish();
    QCOMPARE(saves, 1);
    QCOMPARE(TDestructionHelper::Current, nullptr);
    TDestructionHelper::Finish();
    QCOMPARE(saves, 1); // once per run
    TDestructionHelper::SaveCallback = nullptr;
}

// Checks that the save comes from the end of the event loop and not from the notes' destruction,
// since by then there would be nothing left to write. The test before this one finished its
// helper, yet the notes made here bring about a save again.
void TestNoteForm::saveAtQuitRunsWhileNotesExist() {
    QList<QPointer<TNoteForm>> notes;
    int saves = 0;
    // -1 tells a callback that never ran from one that ran with no notes left.
    int aliveAtSave = -1;
    TDestructionHelper::SaveCallback = [&] {
        ++saves;
        // Null pointers stand for destroyed notes, so this counts those alive at the moment of the
        // save.
        aliveAtSave =
            int(std::count_if(notes.begin(), notes.end(), [](const auto& p) { return !p.isNull(); }));
    };
    for (int i = 0; i < 3; ++i) {
        // Made on the heap so that they outlive the loop and are deleted only after exec has
        // returned.
        auto* n = new TNoteForm();
        n->ReadFromXml(parseFixture(SampleNote));
        n->show();
        notes << n;
    }
    QCOMPARE(saves, 0);
    // The program ends: the event loop quits, then the notes are torn down.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The queued quit fires as soon as the loop runs, so exec returns at once, with the steps of a
    // normal program end behind it.
    qApp->exec();
    qDeleteAll(notes);
    // Checked after the notes are deleted, so a second save set off by their destruction would
    // show here.
    QCOMPARE(saves, 1);
    QCOMPARE(aliveAtSave, 3);
    // The callback refers to locals of this function and must not outlive them.
    TDestructionHelper::SaveCallback = nullptr;
}

// Notes are real windows and the last test runs the event loop, so a full application object is
// needed here, unlike in the tests of the list rules.
QTEST_MAIN(TestNoteForm)
#include "test_note_form.moc"
