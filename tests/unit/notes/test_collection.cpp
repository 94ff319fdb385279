// SPDX-License-Identifier: GPL-3.0-or-later
// The note collection: notes read from a Notes element (unreadable ones skipped), written
// back in activation order, new notes edited in the properties dialog, and the teardown
// of every note window at program end.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/DocumentMerge.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "lists/NoteFrameUnit.h"
#include "lists/NotesListFormUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePropertiesFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

// An aggregate, so the tests write {"B", true, false} and the order of the members counts. The
// text alone gives a visible note with a font; withFont false is the way the load table gets a
// note that cannot be read.
struct NoteSpec {
    QString text;
    bool visible = true;
    bool withFont = true;
};

// The default skin is the name useSkins gives its first package, so a note made without naming a
// skin finds one installed.
QByteArray noteXml(const NoteSpec& n, const QString& skin = QStringLiteral("Yellow")) {
    NoteXml note;
    note.set("skin", skin).set("visible", n.visible).set("allworkspaces", false).text(n.text);
    if (!n.withFont)
        note.withoutFont();
    return note;
}

// The inner bytes go in as they are: several notes in a row, stray text, comments, foreign
// elements or nothing at all.
TXmlElement notesElement(const QByteArray& inner) {
    return parseFixture("<Notes>\n  " + inner + "\n</Notes>");
}

// The texts of the written Note elements, with their visible attribute.
QStringList written(const TXmlElement& notes) {
    QStringList out;
    // A child that is not an element still gives an entry: a comment has no name, text or
    // attributes here and comes out as "::", a bare <Other/> as "Other::". So the expected lists
    // show where each kept thing stands.
    for (const auto& note : notes.children) {
        QString text, visible;
        for (const auto& child : note->children) {
            if (child->name == QLatin1String("text"))
                text = child->text;
            if (child->name == QLatin1String("attributes"))
                visible = child->attribute(QStringLiteral("visible"));
        }
        out << note->name + ':' + text + ':' + visible;
    }
    return out;
}

// Asks the application and not the collection, so a note window that was made but never reached
// Items, or was dropped from it without being destroyed, is counted as well. Hidden windows count
// too.
int noteWindowCount() {
    int count = 0;
    for (QWindow* w : QGuiApplication::allWindows())
        if (qobject_cast<TNoteForm*>(w))
            ++count;
    return count;
}

// The skin names of the written Note elements.
QStringList writtenSkins(const TXmlElement& notes) {
    QStringList out;
    for (const auto& note : notes.children)
        out << note->attribute(QStringLiteral("skin"));
    return out;
}

// An element as one text: its name, attributes in order, text and children.
QString shape(const QDomElement& e) {
    // For <a y="2" x="1"><b/></a> the result is "a(x=1 y=2 [b()])". The names are sorted because
    // the attribute map of QDom promises no order; unsorted, two equal elements could give
    // different texts.
    QStringList parts;
    const QDomNamedNodeMap attributes = e.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    names.sort();
    for (const QString& name : names)
        parts << name + '=' + e.attribute(name);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        parts << '[' + shape(c) + ']';
    // Only an element without child elements gives its text, since QDomElement::text() also
    // gathers the text of everything below it and would repeat what the children have already
    // said.
    if (e.firstChildElement().isNull() && !e.text().isEmpty())
        parts << "text=" + e.text();
    return e.tagName() + '(' + parts.join(' ') + ')';
}
QStringList shapes(const QDomElement& notes) {
    QStringList out;
    for (QDomElement n = notes.firstChildElement(); !n.isNull(); n = n.nextSiblingElement())
        out << shape(n);
    return out;
}
// Takes the way through the serializer and a second parser, so what is compared is the document a
// reader would get and not the tree in memory. The helper returns a value, so the QtTest checks,
// which return nothing on failure, cannot be used here; a malformed result ends the program.
QStringList shapes(const TXmlElement& notes) {
    QDomDocument doc;
    if (!doc.setContent(SerializeXml(notes)))
        qFatal("the written notes are not well-formed");
    return shapes(doc.documentElement());
}

// Lines joined as the written document ends them.
QByteArray crlf(const QList<QByteArray>& lines) {
    // Only the end of a list entry becomes CR LF. A \n inside an entry stays a bare line feed,
    // which the two-line text of the rich note below relies on.
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

// A readable note as this version writes it, with what it does not know where it goes.
QByteArray writtenNote(const QByteArray& text, bool font = true, const QByteArray& noteMore = {},
                       const QByteArray& fontMore = {}, const QByteArray& attributesMore = {},
                       const QList<QByteArray>& childrenMore = {}) {
    // The bytes must match the writer's exactly, down to attribute order and indent, because the
    // tests compare whole files. Each of the "more" arguments is pasted behind the last known
    // attribute of its tag and so has to begin with a blank; childrenMore follows the text
    // element.
    QList<QByteArray> lines{"    <Note skin=\"Yellow\" scale=\"50000\" angle=\"0\" transp=\"255\" "
                            "hovertransp=\"255\" x=\"40\" y=\"50\"" +
                            noteMore + ">"};
    if (font)
        lines << "      <font face=\"DejaVu Sans\" size=\"20\" color=\"0\" style=\"0\"" + fontMore + "/>";
    lines << "      <attributes grouped=\"FALSE\" visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" "
             "clickthrough=\"FALSE\" createtime=\"39625\" allworkspaces=\"FALSE\"" +
                 attributesMore + "/>"
          << "      <text>" + text + "</text>";
    lines << childrenMore << "    </Note>";
    return crlf(lines);
}

// A whole settings document as this version writes it.
QByteArray writtenDocument(const QByteArray& notes, const QByteArray& settings = {}) {
    // Without settings the default line is used, which is what a save writes when the document had
    // nothing of its own there. A caller's settings replace the whole element, with indent and
    // line ends included.
    return crlf({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<TacklyProperties>"}) +
           (settings.isEmpty()
                ? crlf({"  <Settings autoUpdate=\"FALSE\" language=\"English (American) DEFAULT\"/>"})
                : settings) +
           crlf({"  <Notes>"}) + notes + crlf({"  </Notes>", "</TacklyProperties>"});
}
} // namespace

// QtTest runs init and cleanup around every row of every slot below, and a slot with a _data
// partner runs once for each row. The collection is made anew each time, but SkinLibrary,
// NoteCollection and the dialog hook are global and outlive a test unless they are put back.
class TestCollection : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Declared after env so that it is also destroyed before it if cleanup does not get that far.
    std::unique_ptr<TNotes> notes;

    // The first size becomes the skin "Yellow" in s0.TKSkin, the next ones "S1", "S2" and so on.
    // {{200, 300}, {300, 200}} gives Yellow at 200 by 300 and S1 at 300 by 200. Call it before
    // notes are loaded or added, since they look for their skin then.
    void useSkins(const QList<QSize>& sizes) {
        for (int i = 0; i < sizes.size(); ++i)
            QVERIFY(SkinPackage(i == 0 ? "Yellow" : QStringLiteral("S%1").arg(i), sizes[i].width(),
                                sizes[i].height())
                        .write(SkinsFolder + QStringLiteral("s%1.TKSkin").arg(i)));
        // The packages have to be on disk by now, as the refresh fills the catalogue from them;
        // the check after it proves that each was found. The library is a plain global pointer
        // that cleanup deletes. Tests that need broken packages build it themselves.
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        QCOMPARE(SkinLibrary->catalogue.size(), sizes.size());
    }

private slots:
    // The environment comes first and goes last, so translations, notes and skins live entirely
    // within it.
    void init() {
        env = std::make_unique<TestEnv>();
        InitTranslations();
        notes = std::make_unique<TNotes>();
    }
    void cleanup() {
        // The hooks capture locals of the test by reference, and that test has returned. The hook
        // goes first so that nothing in the teardown can call into them.
        Dialogs::setDialogHook({});
        // The windows go before the skin library, because a note holds a bare pointer to its skin.
        notes->DestroyAllNotes();
        notes.reset();
        // Run after every row, this turns a window left behind by any test into a failure of that
        // test.
        QCOMPARE(noteWindowCount(), 0);
        delete SkinLibrary;
        // init makes no library, and destroyAllGoesNewestFirst never does either. Left pointing at
        // the deleted one, the pointer would be deleted a second time after such a test.
        SkinLibrary = nullptr;
        FreeTranslations();
        env.reset();
    }

    void loadAndSaveBack_data() {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("saved");
        // The number of warnings the load must give, which is not always the number of notes left
        // out. QtTest fails a row when an announced message never comes.
        QTest::addColumn<int>("skipped");
        // What cannot be read is kept and written back in its place.
        QTest::newRow("second lacks its font")
            << noteXml({"A"}) + noteXml({"B", true, false}) + noteXml({"C"}) << QStringList{"A", "C"}
            << QStringList{"A", "C"} << QStringList{"Note:A:TRUE", "Note:B:TRUE", "Note:C:TRUE"} << 1;
        // A hidden note is loaded in full and has its window; only the shown list lacks it, and
        // its FALSE has to survive the save.
        QTest::newRow("hidden note kept, not shown")
            << noteXml({"A"}) + noteXml({"H", false}) << QStringList{"A", "H"} << QStringList{"A"}
            << QStringList{"Note:A:TRUE", "Note:H:FALSE"} << 0;
        QTest::newRow("empty") << QByteArray() << QStringList{} << QStringList{} << QStringList{} << 0;
        // The comment gives no warning, so skipped is 0, but it holds its place between A and C as
        // the "::" entry.
        QTest::newRow("comment kept, silently")
            << noteXml({"A"}) + "<!-- a remark -->" + noteXml({"C"}) << QStringList{"A", "C"}
            << QStringList{"A", "C"} << QStringList{"Note:A:TRUE", "::", "Note:C:TRUE"} << 0;
        // Two warnings for two different fates: the stray text is gone from the saved list, while
        // Other cannot be read as a note and is written back behind A.
        QTest::newRow("text dropped, foreign element kept")
            << "stray text" + noteXml({"A"}) + "<Other/>" << QStringList{"A"} << QStringList{"A"}
            << QStringList{"Note:A:TRUE", "Other::"} << 2;
    }
    void loadAndSaveBack() {
        QFETCH(QByteArray, inner);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, saved);
        QFETCH(int, skipped);
        useSkins({{200, 300}});
        const TXmlElement element = notesElement(inner);
        // Each unreadable note, and text among the notes, is logged with the reason.
        for (int i = 0; i < skipped; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^(A note of the settings document cannot be read and is "
                                                    "kept unchanged|Text between the notes of the settings "
                                                    "document is dropped): .+"));
        notes->LoadFromXml(&element);
        QCOMPARE(NoteTexts(notes->Items), loaded);
        QStringList visible;
        for (const TNoteForm* n : notes->Items)
            if (n->isVisible())
                visible << n->Text;
        QCOMPARE(visible, shown);
        // Skipped notes leave no window behind.
        QCOMPARE(noteWindowCount(), loaded.size());

        // SaveToXml adds to the element it is given, so it starts from an empty one.
        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        QCOMPARE(written(out), saved);
    }

    // A save takes the element of the last one again only while the note is as it was then:
    // after any change the element is the one a fresh build writes.
    void aSaveWritesEveryChangeAfterTheLast_data() {
        QTest::addColumn<int>("change");
        // The index of a name is the number the test's switch acts on: "nothing" is 0 and has no
        // case, "read again" is 14. A name put in the middle shifts all that follow, so a new row
        // belongs at the end together with its case.
        const char* rows[] = {"nothing",       "text",         "place",          "scale",   "angle",
                              "transp",        "hover",        "font",           "grouped", "locked",
                              "click-through", "stays on top", "all workspaces", "hidden",  "read again"};
        for (int i = 0; i < int(std::size(rows)); ++i)
            QTest::newRow(rows[i]) << i;
    }
    void aSaveWritesEveryChangeAfterTheLast() {
        QFETCH(int, change);
        useSkins({{200, 300}});
        // The creation time is set far below any clock time, so that a change stamped now can be
        // told from it at the end.
        const QByteArray note =
            NoteXml().set("skin", "Yellow").set("createtime", "100.5").at({40, 50}).text("A").bytes();
        TXmlElement loaded = notesElement(note);
        notes->LoadFromXml(&loaded);
        TNoteForm* n = notes->Items.at(0);
        QTRY_VERIFY(n->isVisible());
        // Each save fills a new Notes element and hands out its only child. The shared pointer
        // keeps the child alive when the parent goes, and lets the test ask whether two saves gave
        // the same object.
        const auto save = [this] {
            TXmlElement out(QStringLiteral("Notes"));
            notes->SaveToXml(out);
            return out.children.at(0);
        };
        const std::shared_ptr<TXmlElement> first = save();
        // Some cases assign a member, others call a method of the note. The save has to notice
        // both kinds, so it cannot depend on the caller announcing a change.
        switch (change) {
        case 1:
            n->Text = QStringLiteral("B");
            break;
        case 2:
            n->PlaceAt(n->Place() + QPoint(5, 0));
            break;
        case 3:
            n->Scale *= 1.1;
            break;
        case 4:
            n->Angle += 10;
            break;
        case 5:
            n->Transp = 100;
            break;
        case 6:
            n->HoverTransp = 100;
            break;
        case 7:
            n->Font.Size += 2;
            break;
        case 8:
            n->Grouped = !n->Grouped;
            break;
        case 9:
            n->Locked = !n->Locked;
            break;
        case 10:
            n->SetClickThrough(!n->ClickThrough);
            break;
        case 11:
            n->SetStayOnTop(!n->StayOnTop());
            break;
        case 12:
            n->SetOnAllWorkspaces(!n->OnAllWorkspaces());
            break;
        case 13:
            n->hide();
            break;
        // The same bytes are parsed again, so each value the note knows is what it was at the
        // load. Only the unknown attribute is new, and a comparison of the known values alone
        // would miss it and give back the old element.
        case 14: {
            // Something this version does not know of, read into the same note.
            TXmlElement again = *notesElement(note).children.at(0);
            again.setAttribute(QStringLiteral("newer"), QStringLiteral("1"));
            n->ReadFromXml(again);
            break;
        }
        }
        const std::shared_ptr<TXmlElement> second = save();
        // WriteToXml on an empty element is the measure for every row, the unchanged one included:
        // a reused element must not differ by a byte from one built now.
        TXmlElement fresh(QStringLiteral("Note"));
        n->WriteToXml(fresh);
        QCOMPARE(SerializeXml(*second), SerializeXml(fresh));
        if (change == 0) {
            QCOMPARE(second, first); // the very element, not built again
        } else {
            QVERIFY(SerializeXml(*second) != SerializeXml(*first));
            // 100.5 is the creation time given above. A greater value shows that the save stamped
            // the change with the present time.
            QVERIFY(NoteChangeTime(*second) > 100.5);
        }
    }

    // A note that cannot be read is kept as it was, in its place among the notes; what this
    // version does not know of a note or of Settings is written back after what it knows.
    // The documents are in the written layout, so that a save gives the same bytes.
    void unreadableNotesAreKept_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected"); // empty: the document itself
        QTest::addColumn<int>("activate");        // the loaded note activated before the save, or -1
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<QString>("reason"); // the first one

        // These pieces are put together in different orders below. The two readable notes differ
        // only in their text, so a swap shows in both the texts and the bytes.
        const QByteArray a = writtenNote("A"), b = writtenNote("B");
        const QByteArray noFont = writtenNote("X", false);
        const QString fontReason = "Could not convert variant of type (Null) into type (font)";
        // It lacks the angle and everything after it as well, yet the expected reason names only
        // the scale: the first thing that fails is the one reported.
        const QByteArray badScale = crlf({"    <Note skin=\"Yellow\" scale=\"half\"/>"});
        // Lacks its attributes; holds what the writer must give back as it stands.
        const QByteArray rich = crlf({
            "    <Note skin=\"Z &amp; &lt;Q&gt; &quot;\" scale=\"1\" angle=\"0\" transp=\"1\" "
            "hovertransp=\"1\" "
            "x=\"1\" y=\"1\" tab=\"a&#9;b&#10;c\">",
            "      <!-- written by hand -->",
            "      <font face=\"T\" size=\"1\" color=\"0\" style=\"0\"/>",
            "      <text>line one\nline two &amp; &lt;more&gt;&#13;</text>",
            "      <?tackly keep?>",
            "      <extra>",
            "        <deep level=\"2\">mixed <b>bold</b> text<!--c--></deep>",
            "        <empty/>",
            "      </extra>",
            "    </Note>",
        });
        // The rich note has its font but no attributes element, so reading gets past the font and
        // stops at the first value wanted from there.
        const QString richReason = "Could not convert variant of type (Null) into type (grouped)";

        // The three places of the unreadable note are separate rows because it has no window and
        // no activation of its own. Its place must be remembered in relation to the readable notes
        // around it, also with none before or none after.
        QTest::newRow("unreadable first") << writtenDocument(noFont + a + b) << QByteArray() << -1
                                          << QStringList{"A", "B"} << 1 << fontReason;
        QTest::newRow("unreadable in the middle") << writtenDocument(a + noFont + b) << QByteArray() << -1
                                                  << QStringList{"A", "B"} << 1 << fontReason;
        QTest::newRow("unreadable last") << writtenDocument(a + b + noFont) << QByteArray() << -1
                                         << QStringList{"A", "B"} << 1 << fontReason;
        // Three of five cannot be read. The order of loading decides whose reason is shown, so it
        // is the bad scale of the first and not the font or the attributes of the later two.
        QTest::newRow("several unreadable")
            << writtenDocument(badScale + a + rich + noFont + b) << QByteArray() << -1
            << QStringList{"A", "B"} << 3 << "'half' is not a valid integer value";
        // With no note loaded at all, the save must still write what was kept; an empty Items does
        // not mean an empty Notes element.
        QTest::newRow("only unreadable")
            << writtenDocument(rich) << QByteArray() << -1 << QStringList{} << 1 << richReason;
        // A note used after the load goes last; what was kept keeps its place among the rest.
        QTest::newRow("the first note activated")
            << writtenDocument(a + noFont + b) << writtenDocument(noFont + b + a) << 0
            << QStringList{"A", "B"} << 1 << fontReason;
        // Nothing here counts as unreadable, so there is no warning and no notice, but the remarks
        // keep their places before, between and after the notes. The empty comment and the one
        // over two lines must come back byte for byte.
        QTest::newRow("comments and instructions between notes, silently")
            << writtenDocument(crlf({"    <!-- work -->"}) + a +
                               crlf({"    <?sync v=\"2\"?>", "    <!---->"}) + b +
                               crlf({"    <!-- end\n  of the notes -->"}))
            << QByteArray() << -1 << QStringList{"A", "B"} << 0 << QString();
        // The one thing among the notes that is not kept, so an expected document of its own is
        // given. The second round of the test starts from that one and meets no stray text.
        QTest::newRow("text between notes is dropped")
            << writtenDocument(a + "    stray\r\n" + b) << writtenDocument(a + b) << -1
            << QStringList{"A", "B"} << 0 << QString();
        // The name of an element is not what decides. Folder is read like a note, fails at the
        // first value wanted, the skin, and is kept like any other unreadable one.
        QTest::newRow("an element of another name")
            << writtenDocument(a + crlf({"    <Folder name=\"Work\"/>"})) << QByteArray() << -1
            << QStringList{"A"} << 1 << "Could not convert variant of type (Null) into type (skin)";
        // Something unknown in each place that can hold it: in the tags of the note, the font and
        // the attributes, and among the children. A second text element counts as unknown too; the
        // first one gives the note its text "M".
        const QByteArray more =
            writtenNote("M", true, " colour=\"red\" pinned=\"2\"", " weight=\"600\"", " sticky=\"TRUE\"",
                        {"      <tags>", "        <tag>work</tag>", "      </tags>",
                         "      <!-- a remark -->", "      <text>a second text</text>"});
        QTest::newRow("unknown parts of a readable note")
            << writtenDocument(a + more) << QByteArray() << -1 << QStringList{"A", "M"} << 0 << QString();
        // Written after the known ones, in their order.
        QTest::newRow("unknown parts before the known ones")
            << QByteArray(
                   "<TacklyProperties><Settings theme=\"dark\" autoUpdate=\"FALSE\"/><Notes><Note "
                   "colour=\"red\" skin=\"Yellow\" pinned=\"2\" scale=\"50000\" angle=\"0\" transp=\"255\" "
                   "hovertransp=\"255\" x=\"40\" y=\"50\"><tags><tag>work</tag></tags><font weight=\"600\" "
                   "face=\"DejaVu Sans\" size=\"20\" color=\"0\" style=\"0\"/><!-- a remark --><attributes "
                   "sticky=\"TRUE\" grouped=\"FALSE\" visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" "
                   "clickthrough=\"FALSE\" createtime=\"39625\"/><text>M</text><text>a second "
                   "text</text></Note></Notes></TacklyProperties>")
            << writtenDocument(
                   more, crlf({"  <Settings autoUpdate=\"FALSE\" language=\"English (American) DEFAULT\" "
                               "theme=\"dark\"/>"}))
            << -1 << QStringList{"M"} << 0 << QString();
        // With children of its own the Settings element is no longer written as one closed tag.
        // The &lt; and &gt; in the attribute check that the value is escaped again on the way out.
        QTest::newRow("unknown parts of Settings")
            << writtenDocument(
                   a, crlf({"  <Settings autoUpdate=\"FALSE\" language=\"English (American) DEFAULT\" "
                            "theme=\"dark\" sync=\"&lt;all&gt;\">",
                            "    <peer name=\"laptop\"/>", "    <!-- set up by hand -->", "  </Settings>"}))
            << QByteArray() << -1 << QStringList{"A"} << 0 << QString();
    }
    void unreadableNotesAreKept() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        QFETCH(int, activate);
        QFETCH(QStringList, loaded);
        QFETCH(int, unreadable);
        QFETCH(QString, reason);
        if (expected.isEmpty())
            expected = document;
        useSkins({{200, 300}});
        const QString path = UserDataFolder + SettingsFileName;
        // The lambda looks at document each time it runs, so the second call follows the
        // assignment further down and expects the stray warning only if that document still has
        // such text.
        const auto load = [&] {
            for (int i = 0; i < unreadable; ++i)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression("^A note of the settings document cannot "
                                                        "be read and is kept unchanged: .+"));
            if (document.contains("stray"))
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Text between the notes .*stray"));
            // The settings reader hands over the Notes element through the callback; what it does
            // not know of Settings never passes through the test, and the save brings it back by
            // itself.
            LoadSettingsDocument(path, [this](const TXmlElement& n) { notes->LoadFromXml(&n); });
        };
        const auto save = [&] {
            QVERIFY(SaveSettingsDocument(path, [this](TXmlElement& n) { notes->SaveToXml(n); }));
        };
        writeFile(path, document);
        load();
        QCOMPARE(NoteTexts(notes->Items), loaded);
        QCOMPARE(noteWindowCount(), loaded.size());
        // What is kept is counted apart: it is neither in Items nor does it have a window, as the
        // two checks before this one show.
        QCOMPARE(notes->UnreadableCount(), unreadable);
        // The notice is empty when all could be read. Otherwise it carries the count and only the
        // first reason, however many there are.
        QCOMPARE(notes->UnreadableNotice(),
                 unreadable == 0 ? QString()
                                 : QStringLiteral("%1 notes could not be read and are kept unchanged in the "
                                                  "file\r\nFirst reason: %2")
                                       .arg(unreadable)
                                       .arg(reason));
        // Called directly, so the row does not wait for the window system to give the focus. With
        // A, X, B in the file and A activated, B and A are written in that order, and X stays
        // before B, its neighbour: X, B, A.
        if (activate >= 0)
            notes->Items.at(activate)->FormActivate();
        save();
        QCOMPARE(readFile(path), expected);

        // Kept again by the next run, and written the same.
        notes->DestroyAllNotes();
        // Must come before the load, which reads this variable. The texts are not compared again,
        // since in the activated row B now stands before A.
        document = expected;
        load();
        QCOMPARE(notes->UnreadableCount(), unreadable);
        save();
        QCOMPARE(readFile(path), expected);
        // The next test's documents know nothing of this one's Settings.
        notes->DestroyAllNotes();
        // Destroying the notes does not touch what was remembered of Settings. A load from a path
        // that is never written, with no reader for the notes, leaves nothing of it for the next
        // row.
        LoadSettingsDocument(UserDataFolder + "none", {});
    }

    // A skin is installed, so the error can only come from the missing element. It has to be
    // raised before any window is made.
    void nullElementRaises() {
        useSkins({{200, 300}});
        QVERIFY_THROWS_EXCEPTION(TacklyError, notes->LoadFromXml(nullptr));
        QVERIFY(notes->Items.isEmpty());
        QCOMPARE(noteWindowCount(), 0);
    }

    // Blank texts were lost by the old reader: the note came back empty after a restart.
    void blankTextSurvivesARestart_data() {
        // By the XML rules a reader turns a bare CR LF in text into one LF, and many readers drop
        // text made of blanks alone. The rows with and without \r check that each kind comes back
        // exactly as it was.
        QTest::addColumn<QString>("text");
        QTest::newRow("one blank") << " ";
        QTest::newRow("blanks") << "     ";
        QTest::newRow("line breaks") << "\r\n\r\n\r\n";
        QTest::newRow("line feeds only") << "\n\n";
        QTest::newRow("a tab") << "\t";
        QTest::newRow("all of them") << " \t\r\n \n";
    }
    void blankTextSurvivesARestart() {
        QFETCH(QString, text);
        useSkins({{200, 300}});
        const TXmlElement element = notesElement(noteXml({"A"}) + noteXml({"B"}));
        notes->LoadFromXml(&element);
        // Set on the loaded note and not in the fixture, so that the first save is already the
        // thing tested and not the fixture's own way of writing blanks. B stays as it is, to show
        // that its neighbour does not suffer.
        notes->Items.first()->Text = text;
        const QString path = UserDataFolder + SettingsFileName;
        QVERIFY(SaveSettingsDocument(path, [this](TXmlElement& n) { notes->SaveToXml(n); }));
        const QByteArray saved = readFile(path);
        notes->DestroyAllNotes();

        LoadSettingsDocument(path, [this](const TXmlElement& n) { notes->LoadFromXml(&n); });
        QCOMPARE(NoteTexts(notes->Items), (QStringList{text, "B"}));
        QVERIFY(SaveSettingsDocument(path, [this](TXmlElement& n) { notes->SaveToXml(n); }));
        // Equal texts could still hide a change in the file. The second save must give the same
        // bytes, or a text would drift a little with every restart.
        QCOMPARE(readFile(path), saved);
    }

    void lastActivatedIsWrittenLast() {
        useSkins({{200, 300}});
        const TXmlElement element = notesElement(noteXml({"A"}) + noteXml({"B"}) + noteXml({"C"}));
        notes->LoadFromXml(&element);
        QCOMPARE(NoteTexts(notes->Items), (QStringList{"A", "B", "C"}));
        TNoteForm* first = notes->Items.first();
        first->requestActivate();
        // The window system gives the focus in its own time, so the test waits; a save before that
        // would still find the old order.
        QTRY_VERIFY(first->isActive());
        // The save goes by this stamp. A passing C moves it to the end, while B and C keep their
        // order between them: A, B, C becomes B, C, A.
        QVERIFY(first->ActivationStamp > notes->Items.last()->ActivationStamp);

        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        QCOMPARE(written(out), (QStringList{"Note:B:TRUE", "Note:C:TRUE", "Note:A:TRUE"}));
        // SaveToXml sorts Items itself, not a copy, so code that holds an index into Items across
        // a save would point at another note.
        QCOMPARE(NoteTexts(notes->Items), (QStringList{"B", "C", "A"})); // the order stays
    }

    // Another machine's document applied to the running notes: only what changed is touched.
    void aMergeIsAppliedThroughTheCollection() {
        useSkins({{200, 300}});
        // The creation time tells which notes of two documents are the same one. B with another
        // text but still "200.5" is B changed; "400.5" matches nothing here and is a new note.
        const auto note = [](const char* text, const char* created, int x) {
            return NoteXml()
                .set("skin", "Yellow")
                .set("createtime", created)
                .set("allworkspaces", false)
                .at({x, 50})
                .text(text)
                .bytes();
        };
        TXmlElement loaded =
            notesElement(note("A", "100.5", 40) + note("B", "200.5", 300) + note("C", "300.5", 600));
        notes->LoadFromXml(&loaded);
        QCOMPARE(NoteTexts(notes->Items), (QStringList{"A", "B", "C"}));
        TNoteForm *a = notes->Items[0], *b = notes->Items[1], *c = notes->Items[2];
        // c will point at freed memory once the merge has removed the note. The QPointer turns
        // null at that moment and is the only one that may be asked afterwards.
        const QPointer<TNoteForm> gone = c;
        const auto documentOf = [](TXmlElement notesElement) {
            TXmlElement root(QStringLiteral("TacklyProperties"));
            root.children.append(std::make_shared<TXmlElement>(std::move(notesElement)));
            return root;
        };
        // Receives the windows in the order of the written elements. ApplyMerge needs it to find
        // the window that belongs to each note of the document that was merged, so both must come
        // from the same save.
        QList<TNoteForm*> order;
        TXmlElement written(QStringLiteral("Notes"));
        notes->SaveToXml(written, &order);
        QCOMPARE(order, (QList<TNoteForm*>{a, b, c}));
        // A note read and written unchanged keeps having no change time of its own.
        QVERIFY(!written.children[0]->firstChild("attributes")->hasAttribute("changetime"));
        // Taken before anything changes, this copy serves the merge twice, as this side and as its
        // third argument. Nothing here differs from it, so every change comes from theirs.
        const TXmlElement ours = documentOf(written);

        // There: B typed in later, C deleted, D added.
        TXmlElement theirs = documentOf(notesElement(
            note("A", "100.5", 40) + note("B typed there", "200.5", 300) + note("D", "400.5", 900)));
        // The second child of Notes is B. Its time lies far after its creation and just before the
        // 46001 handed to the merge.
        SetNoteChangeTime(*theirs.children[0]->children[1], 46000);
        // C is merely absent from theirs; the tombstone with its creation time 300.5 is what says
        // it was deleted there.
        AddTombstone(theirs, "300.5", 46000);
        const TMergeResult merge = MergeDocuments(ours, theirs, &ours, 46001, "(from the other machine)");
        const QPoint aAt = a->Place(), bAt = b->Place();
        const TMergeApplied applied = notes->ApplyMerge(merge, order);
        // A is in none of the three counts: the merge leaves a note alone when nothing about it
        // changed.
        QCOMPARE(applied.redrawn, 1);
        QCOMPARE(applied.added, 1);
        QCOMPARE(applied.removed, 1);
        QCOMPARE(NoteTexts(notes->Items), (QStringList{"A", "B typed there", "D"}));
        QVERIFY(!gone);
        QCOMPARE(notes->Items[0], a);
        QCOMPARE(notes->Items[1], b); // the same window, redrawn where it stands
        QCOMPARE(a->Place(), aAt);
        QCOMPARE(b->Place(), bAt);
        QTRY_VERIFY(notes->Items[2]->isVisible());
        QCOMPARE(noteWindowCount(), 3);
        // The deleted note went into the archive first, as a delete has it.
        QVERIFY(QFileInfo::exists(BackupArchivePath()));
        // B keeps the change time it came with; the tombstone is the collection's now.
        written = TXmlElement(QStringLiteral("Notes"));
        notes->SaveToXml(written);
        // Taking over a change from elsewhere is not a change made here. A stamp of the present
        // time would make B look newer than the version it came from.
        QCOMPARE(NoteChangeTime(*written.children[1]), 46000.0);
        QVERIFY(notes->Deleted && notes->Deleted->children.size() == 1);

        // A change here stamps the note that changed, and only that one.
        a->PlaceAt(aAt + QPoint(5, 0));
        written = TXmlElement(QStringLiteral("Notes"));
        notes->SaveToXml(written);
        // The move of A is stamped from the clock at this save, and B beside it still has the time
        // it was given.
        QVERIFY(NoteChangeTime(*written.children[0]) > 46001);
        QCOMPARE(NoteChangeTime(*written.children[1]), 46000.0);
        // A delete leaves a tombstone the next save writes after Notes; bringing the note
        // back takes it away again.
        const std::shared_ptr<TXmlElement> bElement = written.children[1];
        notes->DeleteNote(b);
        TXmlElement root = documentOf(TXmlElement(QStringLiteral("Notes")));
        // The root holds only Notes before this call, so Deleted as the last child shows that it
        // goes behind it. Two tombstones are there, C's from the merge and B's from the delete
        // just done; after the restore only C's is left.
        notes->WriteTombstones(root, 46002);
        QCOMPARE(root.children.last()->name, QStringLiteral("Deleted"));
        QCOMPARE(root.children.last()->children.size(), 2);
        notes->RestoreNote(*bElement, nullptr, false);
        root = documentOf(TXmlElement(QStringLiteral("Notes")));
        notes->WriteTombstones(root, 46002);
        QCOMPARE(root.children.last()->children.size(), 1);
    }

    void addNote_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void addNote() {
        QFETCH(bool, ok);
        useSkins({{200, 300}, {300, 200}});
        const TXmlElement element = notesElement(noteXml({"A"}));
        notes->LoadFromXml(&element);
        // After Cancel the note is destroyed before AddNote returns. The QPointer is then null,
        // where a plain pointer would still look valid.
        QPointer<TNoteForm> edited;
        bool shownWhileEditing = false;
        // AddNote does not return until its dialog is closed, so the test acts from this hook
        // while the dialog is open: it looks at the note being edited and then clicks a button.
        Dialogs::setDialogHook([&](QDialog& dialog) {
            auto* form = qobject_cast<TNotePropertiesForm*>(&dialog);
            QVERIFY(form);
            edited = form->EditedNote;
            // The note is on the screen at the corner while its properties are chosen, before
            // anyone has said OK. That is why Cancel has a window to take down.
            shownWhileEditing = edited && edited->isVisible() && edited->position() == QPoint(0, 0);
            (ok ? form->bOk : form->bCancel)->click();
        });
        // Taken before the call, so the creation time has to lie between this and a second
        // reading; 1e-6 on either side allows for rounding.
        const double before = Now();
        TNoteForm* added = notes->AddNote();
        QVERIFY(shownWhileEditing);
        if (ok) {
            QCOMPARE(added, edited.data());
            QCOMPARE(notes->Items.size(), 2);
            QCOMPARE(notes->Items.last(), added);
            QVERIFY(added->isVisible());
            QVERIFY(added->Text.isEmpty());
            // Two skins are installed and either may be picked, so the font is compared with that
            // of the note's own skin and not with a fixed one.
            QCOMPARE(added->Font, added->Skin->font);
            QVERIFY(added->OnAllWorkspaces()); // new notes follow the user to every workspace
            QVERIFY(added->CreateTime >= before - 1e-6 && added->CreateTime <= Now() + 1e-6);
        } else {
            QCOMPARE(added, nullptr);
            // Cancel must undo everything: a null result, no entry in Items, and only the window
            // of A left.
            QVERIFY(edited.isNull()); // the window is gone
            QCOMPARE(NoteTexts(notes->Items), QStringList{"A"});
            QCOMPARE(noteWindowCount(), 1);
        }
    }

    void hideAllAndShowAll() {
        useSkins({{200, 300}});
        // H is hidden by its own setting and stands between two shown notes, so that hiding all
        // and hiding one can be told apart in what follows.
        const TXmlElement element = notesElement(noteXml({"A"}) + noteXml({"H", false}) + noteXml({"B"}));
        notes->LoadFromXml(&element);
        const auto shown = [this] {
            QStringList out;
            for (const TNoteForm* n : notes->Items)
                if (n->isVisible())
                    out << n->Text;
            return out;
        };
        notes->HideAllNotes();
        QVERIFY(notes->AllHidden());
        QCOMPARE(shown(), QStringList{});
        // Each note keeps its own Visible in the document written meanwhile.
        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        // None of the windows is visible at this moment, yet A and B are written as TRUE. Were the
        // attribute taken from the window here, a program closed in this state would start with
        // every note hidden for good.
        QCOMPARE(written(out), (QStringList{"Note:A:TRUE", "Note:H:FALSE", "Note:B:TRUE"}));
        notes->ToggleAllNotes();
        QVERIFY(!notes->AllHidden());
        // Only the notes that were hidden together come back. H was hidden before and stays so.
        QCOMPARE(shown(), (QStringList{"A", "B"}));
        notes->ShowAllNotes(); // nothing hidden all together: nothing changes
        QCOMPARE(shown(), (QStringList{"A", "B"}));

        // A new note ends the state and brings the notes back.
        notes->HideAllNotes();
        Dialogs::setDialogHook(
            [](QDialog& dialog) { qobject_cast<TNotePropertiesForm*>(&dialog)->bCancel->click(); });
        // Even a cancelled new note ends the hidden state; it is the call that counts, not its
        // outcome.
        QCOMPARE(notes->AddNote(), nullptr);
        QVERIFY(!notes->AllHidden());
        QCOMPARE(shown(), (QStringList{"A", "B"}));

        // A note deleted while hidden is not asked for again.
        notes->HideAllNotes();
        // A is among the notes waiting to be shown again. Destroying it must take it off that list
        // too, or ShowAllNotes would reach for a window that is gone.
        notes->DestroyNote(notes->Items.first());
        notes->ShowAllNotes();
        QCOMPARE(shown(), QStringList{"B"});
    }

    void newNotesStepAwayFromEachOther() {
        useSkins({{200, 300}});
        Dialogs::setDialogHook(
            [](QDialog& dialog) { qobject_cast<TNotePropertiesForm*>(&dialog)->bOk->click(); });
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QList<QPoint> places;
        for (int i = 0; i < 3; ++i)
            places << notes->AddNote()->Place();
        const QPoint corner = area.topLeft();
        // Each new note steps 30 right and 30 down from the one before: (0, 0), (30, 30), (60, 60)
        // from the corner of the usable area. Without the step they would lie exactly over each
        // other and look like one.
        QCOMPARE(places, (QList<QPoint>{corner, corner + QPoint(30, 30), corner + QPoint(60, 60)}));
    }

    void aNoteOutOfReachIsShownOnTheScreenAndKeepsItsPlace() {
        useSkins({{200, 300}});
        NoteXml far;
        // 3000 has to lie beyond the right edge of the screen the test runs on, while 100 is
        // within its height.
        far.set("skin", "Yellow").set("allworkspaces", false).at(QPoint(3000, 100)).text("Far");
        const TXmlElement element = notesElement(far);
        notes->LoadFromXml(&element);
        TNoteForm* note = notes->Items.first();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect picture(note->Place(), note->DeviceSize());
        // It is enough that the middle of the picture is on the screen; an edge may stick out.
        QVERIFY2(screen.contains(picture.center()),
                 qPrintable(QStringLiteral("%1,%2").arg(picture.x()).arg(picture.y())));
        // Only the direction that was out of reach is corrected, so the height stays as stored.
        QCOMPARE(note->Place().y(), 100);
        // Two places are kept apart here: Place() is where the window stands, and this is what
        // would be saved. They differ as long as the note is only borrowed onto a smaller screen.
        const auto writtenX = [note] {
            TXmlElement e(QStringLiteral("Note"));
            note->WriteToXml(e);
            return e.attribute(QStringLiteral("x")).toInt();
        };
        QCOMPARE(writtenX(), 3000);
        // Hidden and shown by the list's box: the same shown place, the stored one kept.
        const QPoint shownAt = note->Place();
        note->hide();
        // Putting the note where it already stands is not a move by the user. If PlaceAt took it
        // for one, 3000 would be overwritten by the shown place.
        note->PlaceAt(shownAt);
        note->show();
        QCOMPARE(writtenX(), 3000);
        // The wide screen back: home again. Gone again: in reach again.
        note->KeepWithinReach({QRect(0, 0, 3840, 1080)});
        // (3000, 100) is inside a screen 3840 wide, so the stored place is used again as it is.
        QCOMPARE(note->Place(), QPoint(3000, 100));
        note->KeepWithinReach({screen});
        // Going out of reach a second time leads to the same shown place, so a note does not
        // wander when a screen is unplugged again and again.
        QCOMPARE(note->Place(), shownAt);
        // The user moves it: that place is its own from now on.
        QTest::keyClick(note, Qt::Key_Left);
        // The key moves by 5 from where the note is seen, not from 3000. From here on the stored
        // and the shown place are the same, and the wide screen below no longer calls the note
        // back.
        QCOMPARE(writtenX(), shownAt.x() - 5);
        note->KeepWithinReach({QRect(0, 0, 3840, 1080)});
        QCOMPARE(note->Place().x(), shownAt.x() - 5);
    }

    // A new note gets a scale that brings its skin to 220 across, whatever the size of the skin:
    // 100 is drawn 2.2 times as large, 440 at one half, 180 at about 1.22. The tall row shows that
    // the height has no part in it.
    void newNoteIsDrawn220Wide_data() {
        QTest::addColumn<QSize>("skin");
        QTest::newRow("small") << QSize(100, 150);
        QTest::newRow("wide") << QSize(440, 120);
        QTest::newRow("tall") << QSize(180, 500);
    }
    void newNoteIsDrawn220Wide() {
        QFETCH(QSize, skin);
        useSkins({skin});
        Dialogs::setDialogHook(
            [](QDialog& dialog) { qobject_cast<TNotePropertiesForm*>(&dialog)->bOk->click(); });
        TNoteForm* note = notes->AddNote();
        QVERIFY(note);
        const QImage shown = note->Surface()->shownPicture();
        QVERIFY(!shown.isNull());
        // The opaque columns across the middle row: the face's drawn width.
        int opaque = 0;
        // The picture may be wider than the note, with clear margins, so its own width would prove
        // nothing. Pixels covered by more than half are counted, and the check after it allows one
        // for the smoothed edges.
        for (int x = 0; x < shown.width(); ++x)
            if (qAlpha(shown.pixel(x, shown.height() / 2)) > 127)
                ++opaque;
        QVERIFY2(qAbs(opaque - 220) <= 1, qPrintable(QString::number(opaque)));
    }

    void addNoteWithoutSkinsRaises() {
        SkinLibrary = new TSkins(); // nothing installed
        SkinLibrary->refreshSkinList();
        // Empties the list whatever the refresh found, so the test does not depend on what is
        // installed.
        SkinLibrary->catalogue.clear();
        bool asked = false;
        // No dialog is expected. The hook notes if one comes all the same and rejects it, so that
        // the test fails at the check below and does not hang.
        Dialogs::setDialogHook([&](QDialog& dialog) {
            asked = true;
            dialog.reject();
        });
        try {
            notes->AddNote();
            QFAIL("no error");
        } catch (const TacklyError& e) {
            QVERIFY(!e.message().isEmpty());
        }
        // The missing skin has to be found before the dialog opens and before a window is made, or
        // the user would fill in a form for nothing.
        QVERIFY(!asked);
        QVERIFY(notes->Items.isEmpty());
        QCOMPARE(noteWindowCount(), 0);
    }

    // Not one skin can be made: the notes stay, without a picture, and go back unchanged.
    void brokenSkinKeepsTheNotes() {
        QVERIFY(writeUnusableSkin(SkinsFolder + "broken.TKSkin", "Broken"));
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        // The broken package is listed all the same, since its name can be read; it fails only
        // when the skin itself has to be made.
        QCOMPARE(SkinLibrary->catalogue.size(), 1);
        const TXmlElement in =
            notesElement(noteXml({"A"}, "Broken") + noteXml({"B", false}, "Broken") + noteXml({"C"}, "Gone"));
        notes->LoadFromXml(&in);
        QCOMPARE(NoteTexts(notes->Items), (QStringList{"A", "B", "C"}));
        for (TNoteForm* n : std::as_const(notes->Items))
            QCOMPARE(n->Skin, nullptr);
        // Every place that draws or measures the note copes with it.
        TNoteForm* a = notes->Items.first();
        QVERIFY(a->isVisible());
        // Without a skin the surface still gives a picture, one clear pixel, so code that draws or
        // measures never meets an empty one.
        QCOMPARE(a->Surface()->shownPicture().size(), QSize(1, 1));
        QCOMPARE(qAlpha(a->Surface()->shownPicture().pixel(0, 0)), 0);
        a->FormMouseWheel(120, Qt::NoModifier); // the scale needs a skin to step
        a->FormKeyDown(Qt::Key_0, Qt::NoModifier);
        float s = 3;
        a->ClampScale(s);
        // A value is left as it is when there is no skin to take limits from.
        QCOMPARE(s, 3.0f);
        a->TntPopupMenu1Popup();
        // The list form reads the global collection and not an argument. The inner block destroys
        // the form while the global is still set, and only then is it taken away.
        NoteCollection = notes.get();
        {
            TNotesListForm list;
            QCOMPARE(list.Frames().size(), 3);
            QCOMPARE(list.Frames().first()->NoteWindow.data(), a);
        }
        NoteCollection = nullptr;
        Dialogs::setDialogHook([](QDialog& dialog) {
            auto* form = qobject_cast<TNotePropertiesForm*>(&dialog);
            QVERIFY(form);
            // The dialog shows the name the note asked for although no skin could be made of it.
            // OK without a choice must leave that name alone, as the comparison with the loaded
            // document further down proves.
            QCOMPARE(form->cbSkin->currentText(), QStringLiteral("Broken"));
            form->bOk->click();
        });
        QVERIFY(a->ShowProperties());

        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        // Compared through shape, so attribute order and layout do not matter, but a lost or
        // altered value does.
        QStringList before = shapes(in), after = shapes(out);
        before.sort(); // the order is that of activation
        after.sort();
        QCOMPARE(after, before);
        // A new note needs a skin: none is made, and the error says why.
        try {
            notes->AddNote();
            QFAIL("no error");
        } catch (const TacklyError& e) {
            QVERIFY2(e.message().contains("broken.TKSkin"), qPrintable(e.message()));
        }
        // The failed AddNote has not left a fourth window behind.
        QCOMPARE(noteWindowCount(), 3);
    }

    // A broken package is skipped for the next installed skin, and a package that is there
    // but broken keeps its name in the document while another skin stands in.
    void standInSkins_data() {
        QTest::addColumn<QByteArray>("skin");
        QTest::addColumn<QString>("written");
        QTest::newRow("not installed") << QByteArray("Gone") << "Good";
        QTest::newRow("installed, broken") << QByteArray("Broken") << "Broken";
        QTest::newRow("the other broken one") << QByteArray("Also broken") << "Also broken";
        QTest::newRow("working") << QByteArray("Good") << "Good";
    }
    void standInSkins() {
        QFETCH(QByteArray, skin);
        QFETCH(QString, written);
        QVERIFY(writeUnusableSkin(SkinsFolder + "a.TKSkin", "Also broken"));
        QVERIFY(writeUnusableSkin(SkinsFolder + "b.TKSkin", "Broken"));
        QVERIFY(SkinPackage("Good", 200, 300).write(SkinsFolder + "g.TKSkin"));
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        QCOMPARE(SkinLibrary->catalogue.size(), 3);
        // Counted before any note is loaded, so that what the skins unpack afterwards can be told
        // from what was there.
        const int folders = QDir(TempFolder).entryList({"Skin*"}, QDir::Dirs).size();
        // Enough notes that the random first pick lands on each broken package.
        QByteArray inner;
        for (int i = 0; i < 12; ++i)
            inner += noteXml({QString::number(i)}, skin);
        const TXmlElement element = notesElement(inner);
        notes->LoadFromXml(&element);
        QCOMPARE(notes->Items.size(), 12);
        // All twelve notes must share this one object: the good skin is made once and handed out
        // again.
        TSkin* good = SkinLibrary->getSkin("Good");
        for (TNoteForm* n : std::as_const(notes->Items)) {
            QCOMPARE(n->Skin, good);
            QVERIFY(!n->Surface()->shownPicture().isNull());
        }
        // Each broken package was unpacked at most once and left nothing behind.
        QCOMPARE(QDir(TempFolder).entryList({"Skin*"}, QDir::Dirs).size(), folders + 1);
        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        QCOMPARE(writtenSkins(out), QStringList(12, written));

        // Choosing a skin in the dialog makes it the note's own.
        Dialogs::setDialogHook([](QDialog& dialog) {
            auto* form = qobject_cast<TNotePropertiesForm*>(&dialog);
            // The box shows the name the note will save, not always the skin it is drawn with: for
            // a broken package these two differ.
            QCOMPARE(form->cbSkin->currentText(), form->EditedNote->SkinName());
            const int i = form->cbSkin->findText("Good");
            form->cbSkin->setCurrentIndex(i);
            // QComboBox emits activated only when a user picks an entry, not for setCurrentIndex.
            // Without this line the dialog would not learn of the choice.
            emit form->cbSkin->activated(i);
            form->bOk->click();
        });
        QVERIFY(notes->Items.first()->ShowProperties());
        QCOMPARE(notes->Items.first()->SkinName(), QStringLiteral("Good"));
    }

    // A package that cannot be read at all might be the note's: its name is kept too.
    void unreadablePackageKeepsTheName() {
        QVERIFY(SkinPackage("Good", 200, 300).write(SkinsFolder + "g.TKSkin"));
        const QByteArray whole = readFile(SkinsFolder + "g.TKSkin");
        // Half of a package's bytes leave a file whose skin name cannot be read. That is the
        // difference from a broken skin, which is still listed by its name.
        writeFile(SkinsFolder + "half.TKSkin", whole.left(whole.size() / 2));
        SkinLibrary = new TSkins();
        // The refresh returns what went wrong and does not throw, so the good package beside the
        // cut one is still found.
        QVERIFY(!SkinLibrary->refreshSkinList().isEmpty());
        const TXmlElement element = notesElement(noteXml({"A"}, "Mine"));
        notes->LoadFromXml(&element);
        QCOMPARE(notes->Items.first()->Skin, SkinLibrary->getSkin("Good"));
        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        // Good draws the note, but "Mine" is written. With every package readable the name would
        // have given way to Good, as for the skin that is not installed in the test before.
        QCOMPARE(writtenSkins(out), QStringList{"Mine"});
    }

    void destroyAllGoesNewestFirst() {
        QStringList order;
        QList<TNoteForm*> made;
        for (int i = 0; i < 4; ++i) {
            // CreateNote only makes the window and does not put it into Items, so the test can
            // leave one out. No skin library exists in this test, and none is needed for it.
            TNoteForm* n = notes->CreateNote();
            n->Text = QString::number(i);
            // destroyed comes from the base class, when the note's own members are already gone,
            // so the number is captured and the text is not read.
            connect(n, &QObject::destroyed, this, [&order, i] { order << QString::number(i); });
            made << n;
        }
        notes->Items = {made[0], made[2], made[3]};
        // Destroying one note takes it out of Items and leaves the order of the others.
        notes->DestroyNote(made[2]);
        QCOMPARE(order, QStringList{"2"});
        QCOMPARE(notes->Items, (QList<TNoteForm*>{made[0], made[3]}));
        delete made[1]; // gone by other means: not destroyed twice
        // The delete just before has put "1" into the list. It is emptied so that only what
        // DestroyAllNotes does is compared.
        order.clear();
        notes->DestroyAllNotes();
        // Of the four notes 2 and 1 are gone already; the rest go from the last made to the first,
        // 3 before 0.
        QCOMPARE(order, (QStringList{"3", "0"}));
        QVERIFY(notes->Items.isEmpty());
        QCOMPARE(noteWindowCount(), 0);
    }
};

// The class with Q_OBJECT stands in this source file and not in a header, so the moc output has to
// be included after it.
QTEST_MAIN(TestCollection)
#include "test_collection.moc"
