// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "localisation/TranslationsUnit.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <zip.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Stands in for the note collection: a note is a `Note` element shaped like the real one.
struct FakeNote {
    QString skin;
    // The zero defaults match what toInt returns for an absent attribute, so a note element
    // without x and y compares equal to a FakeNote that was given no position.
    int x = 0;
    int y = 0;
    QString text;
    // Memberwise equality is what lets QCOMPARE judge whole lists of notes, order included, in the
    // round-trip and recovery tests.
    bool operator==(const FakeNote&) const = default;
};

using Notes = QList<FakeNote>;

// Builds the callback that the save functions use to fill the Notes element. The list is captured
// by value, so a temporary such as manyNotes(3) or an empty list can be passed and the returned
// function still owns its data.
SaveNotesFunction saveFake(const Notes& notes) {
    return [notes](TXmlElement& parent) {
        for (const FakeNote& n : notes) {
            TXmlElement& e = parent.appendChild(QStringLiteral("Note"));
            e.setAttribute(QStringLiteral("skin"), n.skin);
            // The four fixed attributes give the element a fuller shape for the layout test;
            // loadFake does not read them back, so a round trip says nothing about them.
            e.setAttribute(QStringLiteral("scale"), QStringLiteral("100000"));
            e.setAttribute(QStringLiteral("angle"), QStringLiteral("0"));
            e.setAttribute(QStringLiteral("transp"), QStringLiteral("255"));
            e.setAttribute(QStringLiteral("hovertransp"), QStringLiteral("255"));
            e.appendChild(QStringLiteral("text")).setText(n.text);
            // Attributes are written in the order in which they are set, and the expected bytes in
            // layout_data end with x and y. Setting them after the text child changes nothing,
            // since they still belong to the start tag.
            e.setAttribute(QStringLiteral("x"), QString::number(n.x));
            e.setAttribute(QStringLiteral("y"), QString::number(n.y));
        }
    };
}

// Collects what one load handed to the note reader. Use a fresh one for each load: loadFake
// appends to the list and does not clear it first.
struct Loaded {
    Notes notes;
    // Stays -1 if the reader callback is not called at all, which tells that case from a Notes
    // element without children, where it becomes 0.
    int childNodes = -1;
    std::optional<TXmlElement> first; // the first note element
};

// The reading counterpart of saveFake. It holds a reference to the result, so the Loaded object
// has to outlive the returned function.
LoadNotesFunction loadFake(Loaded& out) {
    return [&out](const TXmlElement& parent) {
        // Counted before nodes are filtered, so comments, stray text and instructions are
        // included. That lets a test see nodes which leave no trace in the list of notes.
        out.childNodes = int(parent.children.size());
        for (const auto& c : parent.children) {
            const TXmlElement& e = *c;
            // Nodes without an element name are passed over; with one note and one comment the
            // child count is 2 and the list holds one note.
            if (e.name.isEmpty())
                continue;
            // Keeps a copy rather than a pointer, because defaultDocument examines the element
            // after the load has returned.
            if (!out.first)
                out.first = e;
            // A note need not have a text element; the null pointer then becomes an empty string,
            // which compares equal to the empty texts in the expected lists.
            const TXmlElement* text = e.firstChild(QStringLiteral("text"));
            out.notes.append({e.attribute(QStringLiteral("skin")), e.attribute(QStringLiteral("x")).toInt(),
                              e.attribute(QStringLiteral("y")).toInt(), text ? text->text : QString()});
        }
    };
}

// Makes predictable notes that depend on nothing but their index, so a shorter list is a prefix of
// a longer one. Index 8 gives skin "Skin 1", x 8, y -8 and a text beginning with "Note 8". The CR
// LF in each text also exercises the escaping of line ends.
Notes manyNotes(int count) {
    Notes notes;
    for (int i = 0; i < count; ++i)
        notes.append({QStringLiteral("Skin %1").arg(i % 7), i, -i,
                      QStringLiteral("Note %1\r\nsecond line with some words to make it longer").arg(i)});
    return notes;
}

// Opens the file and reads nothing from it: the result tells whether the process has the right to
// read it. The file closes when the QFile leaves scope.
bool readWholeFileForTest(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

// Lists temporary files that a write left in the folder. The pattern covers those of the document
// and of the archive alike, such as "~Tackly.TKSettings.a1B2c3.tmp". An empty result means the
// write cleaned up after itself.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("~*.tmp")}, QDir::Files | QDir::Hidden);
}

} // namespace

// Compares two trees node by node, with the kind, name, attributes, text and order of children all
// counting. It gives the readers a stricter check than comparing serialized output, which may hide
// a difference in structure.
bool sameTree(const TXmlElement& a, const TXmlElement& b) {
    // The child counts are compared here, before the loop indexes both lists with the same number.
    if (a.kind != b.kind || a.name != b.name || a.attributes != b.attributes || a.text != b.text ||
        a.children.size() != b.children.size())
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i)
        if (!sameTree(*a.children[i], *b.children[i]))
            return false;
    return true;
}

// Tests saving, loading, backup and autosave of the settings file. Qt Test calls the function
// ending in _data first and outside init, then runs init, the test and cleanup for each row. Data
// functions therefore cannot use the environment, and a test can rely on fresh files and an empty
// report list. Much of the state under test is global, such as AutoUpdate, CurrentLanguage and the
// hooks, so a test that depends on a value sets it.
class TestSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // The document under test, set again by init for each row. Its archive is the same name with
    // ".zip" added.
    QString path;
    QStringList reports; // what the user was told

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        InitTranslations();
        path = SettingsFilePath();
        // Starts each test as if nothing had been loaded; SaveSettings writes only while this flag
        // is set, so the tests of the shutdown save turn it on themselves.
        SettingsLoaded = false;
        reports.clear();
        // The callback captures this object and collects messages in place of showing them. The
        // tests count them to check that a failure is told exactly as often as it should be.
        SetSettingsReport([this](const QString& text) { reports << text; });
    }
    // Runs after a failed check too, because the check macros merely return from the test
    // function. Many hooks capture locals of the test by reference, so they have to be removed
    // here; a hook left in place would be called by the next test's save with its variables gone.
    void cleanup() {
        SetSettingsReport({});
        FileTesting::writeStepHook = nullptr;
        FileTesting::syncHook = nullptr;
        FileTesting::targetStepHook = nullptr;
        FreeTranslations();
        env.reset();
    }

    // The expected list is separate from the saved one because the last row loses characters on
    // the way; in the other rows both are the same.
    void roundTrip_data() {
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<Notes>("notes");
        QTest::addColumn<Notes>("expected");
        const Notes plain = {
            {"Classic Yellow", 10, 20, "first"}, {"Blue", -5, 7, ""}, {"Green", 0, 0, "third"}};
        QTest::newRow("three notes, updates off") << false << plain << plain;
        QTest::newRow("no notes") << true << Notes{} << Notes{};
        // These would be damaged by plain output. An XML reader turns a raw CR LF into a single
        // LF, and turns raw line breaks and tabs in an attribute value into spaces, so they
        // survive only as character references. The "]]>" may not stand unescaped in text either.
        const Notes awkward = {
            {"Quote \" amp & lt < gt >", 1, 2, "a & b < c > d \"e\" 'f' ]]>"},
            {"line\r\nbreak\tand tab", 3, 4, "one\r\ntwo\r\n\r\nfour\nLF only\rCR only\ttab"},
            {QString::fromUtf8("Grüße ✓"), 5, 6, QString::fromUtf8("Ünïcödé 😀 text")},
            {"lead", 7, 8, "  leading and trailing  \r\n"},
        };
        QTest::newRow("characters that need escaping") << true << awkward << awkward;
        // A reader that drops blanks between elements could drop these texts as well, since they
        // consist of nothing else. They belong to a text element and have to come back unchanged.
        const Notes blank = {
            {"A", 1, 1, " "}, {"B", 2, 2, "\r\n\r\n"}, {"C", 3, 3, "\t"}, {"D", 4, 4, "\n \t"}};
        QTest::newRow("texts of blanks, line breaks and tabs") << true << blank << blank;
        // U+0001 and U+000B are not allowed in XML 1.0 even as references, and a lone surrogate
        // has no valid UTF-8 form. They are dropped from attribute values and texts alike, so the
        // skin becomes "ab" and the text "xy", and the file stays readable.
        const Notes control = {
            {QString("a") + QChar(1) + "b", 1, 1, QString("x") + QChar(0x0B) + "y" + QChar(0xD800)}};
        QTest::newRow("characters XML cannot hold are left out")
            << true << control << Notes{{"ab", 1, 1, "xy"}};
    }
    // What the reader makes of the nodes among the notes and of entities.
    void reader_data() {
        QTest::addColumn<QByteArray>("notes"); // the inside of Notes
        QTest::addColumn<int>("childNodes");
        QTest::addColumn<Notes>("read");
        const QByteArray a = "<Note skin=\"A\"><text>a</text></Note>";
        // The position is 0, 0 because the note in these rows has no x or y attribute.
        const Notes one = {{"A", 0, 0, "a"}};
        QTest::newRow("a comment counts as a child") << "<!-- c -->" + a << 2 << one;
        QTest::newRow("text counts as a child") << a + "stray" << 2 << one;
        QTest::newRow("a processing instruction counts as a child") << a + "<?pi x?>" << 2 << one;
        // The counterpart of the stray text row: white space alone between elements makes no node,
        // so the count is 1 and not 3.
        QTest::newRow("blanks between notes do not") << "\r\n  " + a + "\r\n  " << 1 << one;
        QTest::newRow("blank text of an element is kept")
            << QByteArray("<Note skin=\"A\"><text> \t </text></Note>") << 1 << Notes{{"A", 0, 0, " \t "}};
        // The text of an element gathers that of its descendants in document order: "x", then "y"
        // from the nested element, then "z", giving "xyz".
        QTest::newRow("text of nested elements, in order")
            << QByteArray("<Note skin=\"A\"><text>x<b>y</b>z</text></Note>") << 1
            << Notes{{"A", 0, 0, "xyz"}};
        // Three notations join into one string: the CDATA section gives its three characters
        // literally, the reference 65 gives "A", and the named entity gives "&".
        QTest::newRow("CDATA and character references")
            << QByteArray("<Note skin=\"A\"><text><![CDATA[<&>]]>&#65;&amp;</text></Note>") << 1
            << Notes{{"A", 0, 0, "<&>A&"}};
    }
    void reader() {
        QFETCH(QByteArray, notes);
        QFETCH(int, childNodes);
        QFETCH(Notes, read);
        // The root has no Settings element and an arbitrary name; neither is needed for the notes
        // to be read.
        writeFile(path, "<R><Notes>" + notes + "</Notes></R>");
        Loaded loaded;
        LoadSettingsDocument(path, loadFake(loaded));
        QCOMPARE(loaded.childNodes, childNodes);
        QCOMPARE(loaded.notes, read);
    }

    // Comments, instructions and text among elements are written back as they were read;
    // an element that mixes text with other nodes stays on one line, so no blank is added.
    void nodesWrittenBack_data() {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArray>("written"); // after the declaration
        // The writer ends its own lines with CR LF and indents by two spaces, but the line break
        // inside the comment stays a bare LF. Content is kept as it was, while the layout around
        // it is made anew.
        QTest::newRow("comment") << QByteArray("<a>\n <!-- two\nlines --> <b/></a>")
                                 << QByteArray("<a>\r\n  <!-- two\nlines -->\r\n  <b/>\r\n</a>\r\n");
        // The two spaces inside the first instruction have to survive, and an instruction without
        // data must not gain a blank before its end.
        QTest::newRow("instruction") << QByteArray("<a><?t d  e?><?bare?></a>")
                                     << QByteArray("<a>\r\n  <?t d  e?>\r\n  <?bare?>\r\n</a>\r\n");
        QTest::newRow("mixed text") << QByteArray("<a><p>x <b>y</b> z</p></a>")
                                    << QByteArray("<a>\r\n  <p>x <b>y</b> z</p>\r\n</a>\r\n");
        // CDATA is not written back as CDATA. Its characters join the surrounding text and are
        // escaped there, which changes the notation but not the meaning.
        QTest::newRow("text, CDATA and a comment in one element")
            << QByteArray("<a>p<![CDATA[<&>]]>q<!--c--></a>")
            << QByteArray("<a>p&lt;&amp;&gt;q<!--c--></a>\r\n");
        // The blank between two child elements goes even in mixed content, while the one inside
        // the c element stays because it is that element's whole text.
        QTest::newRow("blanks between elements of mixed text go")
            << QByteArray("<a>x<b/> <c> </c></a>") << QByteArray("<a>x<b/><c> </c></a>\r\n");
    }
    // Checks one pass from input to output, then that the output is stable: parsing it and writing
    // it again gives the same bytes. Without that, each save could shift white space a little
    // further.
    void nodesWrittenBack() {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, written);
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
        const std::optional<TXmlElement> first = ParseXml(read);
        QVERIFY(first);
        QCOMPARE(SerializeXml(*first), declaration + written);
        // Reading back the expected bytes rather than the produced ones keeps this half meaningful
        // on its own terms.
        const std::optional<TXmlElement> again = ParseXml(declaration + written);
        QVERIFY(again);
        QCOMPARE(SerializeXml(*again), declaration + written);
    }

    // A large document is read on several threads, with the tree and the errors of the
    // one-piece reader; what the split cannot take whole is read in one piece.
    void largeDocumentReadInPieces_data() {
        QTest::addColumn<QByteArray>("head");   // before the notes, inside the root
        QTest::addColumn<QByteArray>("middle"); // among the notes, half-way
        QTest::addColumn<QByteArray>("tail");   // after Notes, inside the root
        QTest::addColumn<bool>("inPieces");
        const QByteArray s = "<Settings autoUpdate=\"TRUE\"/>";
        const QByteArray note = "<Note skin=\"A\"><text>x</text></Note>";
        QTest::newRow("plain") << s << note << QByteArray() << true;
        // Each part sets a trap for a splitter that searches for raw tag text: a ">" inside a
        // quoted value, the other kind of quote inside a value, and an end tag of Notes inside
        // CDATA that ends nothing.
        QTest::newRow("quotes and > in values, CDATA, nesting")
            << s << QByteArray("<Note a='x\">' b=\"'/>\"><text><![CDATA[</Notes>]]>a<b>c</b></text></Note>")
            << QByteArray() << true;
        QTest::newRow("self-closing notes") << s << QByteArray("<Note skin=\"B\"/>") << QByteArray() << true;
        // Only the first Notes element is filled with many notes; what follows it must still
        // appear in the tree in its place.
        QTest::newRow("a second Notes and Settings after")
            << s << note << QByteArray("<Notes><Note/></Notes>" + s) << true;
        // A search for the start of a Notes tag by prefix alone would stop at NotesX and split the
        // wrong element.
        QTest::newRow("a name that only begins with Notes first")
            << s + "<NotesX><Note/></NotesX>" << note << QByteArray() << true;
        // This row and the two after it are well-formed but have something other than elements
        // among the notes, so the split is given up and the result must still match.
        QTest::newRow("a comment among the notes") << s << QByteArray("<!-- c -->") << QByteArray() << false;
        QTest::newRow("stray text among the notes") << s << QByteArray("stray") << QByteArray() << false;
        QTest::newRow("an instruction among the notes")
            << s << QByteArray("<?pi x?>") << QByteArray() << false;
        // A repeated attribute is not well-formed. From here on the rows hold errors, and the test
        // compares what both readers report about them.
        QTest::newRow("a broken note") << s << QByteArray("<Note a=\"1\" a=\"2\"/>") << QByteArray() << false;
        // The unclosed note swallows all the notes after it as its children, so the error shows
        // only at the end tag of Notes, far from its cause.
        QTest::newRow("an unclosed note") << s << QByteArray("<Note>") << QByteArray() << false;
        QTest::newRow("a stray end tag") << s << QByteArray("</Note>") << QByteArray() << false;
        QTest::newRow("an undeclared entity")
            << s << QByteArray("<Note t=\"&x;\"/>") << QByteArray() << false;
    }
    void largeDocumentReadInPieces() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, middle);
        QFETCH(QByteArray, tail);
        QFETCH(bool, inPieces);
        // With a single thread LastPieces does not rise above 1, so the rows that expect pieces
        // could not pass.
        if (QThread::idealThreadCount() < 2)
            QSKIP("one thread: always read in one piece");
        QByteArray notes;
        const QByteArray note =
            "\r\n    <Note skin=\"Yellow\" scale=\"100000\"><text>Some text &amp; more</text></Note>";
        // Each note takes 81 bytes, so the 20000 of them make about 1.6 million bytes, large
        // enough for ParseXml to choose the split.
        for (int i = 0; i < 20000; ++i) {
            notes += note;
            // The special part goes in after note 10001, deep inside the list, so that it lies far
            // from both ends of the document.
            if (i == 10000)
                notes += middle;
        }
        // The byte order mark, the declaration and the attribute on Notes all come before the part
        // that is split, so the piecewise reader has to get past them and still count lines and
        // columns from the true start.
        const QByteArray doc = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Root>" + head +
                               "<Notes count=\"1\">" + notes + "\r\n  </Notes>" + tail + "</Root>\r\n";
        TXmlError oneError, piecesError;
        // The one-piece reader supplies the expected tree and the expected error. It runs first,
        // so that LastPieces is looked at right after the ParseXml call it describes.
        const std::optional<TXmlElement> one = ParseXmlInOnePiece(doc, &oneError);
        const std::optional<TXmlElement> read = ParseXml(doc, &piecesError);
        QCOMPARE(XmlTesting::LastPieces > 1, inPieces);
        // Both must accept or both refuse; this also has to hold before the trees are compared,
        // because the next step dereferences both results after testing one.
        QCOMPARE(read.has_value(), one.has_value());
        if (one)
            QVERIFY(sameTree(*read, *one));
        // An error found inside a piece has to be given in terms of the whole document. A position
        // counted from the start of the piece would show up here as a different line or column.
        QCOMPARE(piecesError.message, oneError.message);
        QCOMPARE(piecesError.line, oneError.line);
        QCOMPARE(piecesError.column, oneError.column);
    }
    // A document that names another encoding, or has a document type, is read in one piece.
    void largeDocumentInOnePiece_data() {
        QTest::addColumn<QByteArray>("prolog");
        // The notes below contain the byte E9, a letter in Latin-1 but not valid alone in UTF-8,
        // so cutting the text up as UTF-8 would misread it.
        QTest::newRow("Latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
        // Entities declared in the document type apply to the whole document, and a piece read
        // alone would not know them.
        QTest::newRow("document type") << QByteArray("<!DOCTYPE R [<!ENTITY e \"E\">]>");
    }
    void largeDocumentInOnePiece() {
        QFETCH(QByteArray, prolog);
        QByteArray notes;
        for (int i = 0; i < 20000; ++i)
            notes += "<Note skin=\"\xE9\"><text>x</text></Note>\r\n";
        const QByteArray doc = prolog + "<R><Notes>" + notes + "</Notes></R>";
        const std::optional<TXmlElement> read = ParseXml(doc);
        // Checked before the one-piece reader runs, so that the number describes the ParseXml call
        // above.
        QCOMPARE(XmlTesting::LastPieces, 1);
        const std::optional<TXmlElement> one = ParseXmlInOnePiece(doc);
        // Only agreement is asked for. In the document type row no encoding is named, so the byte
        // E9 is invalid UTF-8, and the test takes no side on whether that is accepted.
        QCOMPARE(read.has_value(), one.has_value());
        if (one)
            QVERIFY(sameTree(*read, *one));
    }

    void roundTrip() {
        QFETCH(bool, autoUpdate);
        QFETCH(Notes, notes);
        QFETCH(Notes, expected);
        AutoUpdate = autoUpdate;
        QVERIFY(SaveSettingsDocument(path, saveFake(notes)));
        // Turned to the opposite before loading, so the value checked below can only have come
        // from the file.
        AutoUpdate = !autoUpdate;
        Loaded loaded;
        LoadSettingsDocument(path, loadFake(loaded));
        QCOMPARE(AutoUpdate.load(), autoUpdate);
        QCOMPARE(loaded.notes, expected);
        QCOMPARE(loaded.childNodes, int(expected.size()));
        // Saving what was loaded gives the same bytes.
        const QByteArray first = readFile(path);
        // Saves the loaded notes and not the original ones, which matters in the control character
        // row: the characters are already gone and a second save has nothing more to remove.
        QVERIFY(SaveSettingsDocument(path, saveFake(loaded.notes)));
        QCOMPARE(readFile(path), first);
    }

    // The language chosen in the options survives a restart.
    void languageRoundTrip() {
        // A minimal language file: string 5 becomes "Jawohl", where the default language has "OK".
        // One differing string is enough to tell which table is active.
        writeFile(LocalesFolder + "Test.TKLocale",
                  QByteArray("\xEF\xBB\xBFLOCALE_NAME=Test\r\n5=Jawohl\r\n"));
        // Only the name is set, without loading the table, because saving writes the name alone.
        CurrentLanguage = "Test.TKLocale";
        QVERIFY(SaveSettingsDocument(path, saveFake({})));
        QVERIFY(readFile(path).contains("language=\"Test.TKLocale\""));
        // Goes back to the default, name and table both, as a fresh start would have them. The
        // check of string 5 proves the switch, so that "Jawohl" afterwards must come from the
        // load.
        CurrentLanguage = DefaultLocaleName;
        selectLanguage(DefaultLocaleName);
        QCOMPARE(getText(5), QString("OK"));
        // The language is chosen before the notes are made.
        QString textAtLoad;
        // The callback records the string at the moment the notes would be made. If selectLanguage
        // ran after it, the recorded text would still be "OK".
        LoadSettingsDocument(
            path, [&](const TXmlElement&) { textAtLoad = getText(5); }, selectLanguage);
        QCOMPARE(CurrentLanguage, QString("Test.TKLocale"));
        QCOMPARE(textAtLoad, QString("Jawohl"));
        QCOMPARE(getText(5), QString("Jawohl"));
    }

    // Pins the exact bytes of the file: CR LF after each line, two spaces for each level, empty
    // elements closed in place and a fixed attribute order. The language is the default name, so a
    // test using these rows must not have changed CurrentLanguage.
    void layout_data() {
        QTest::addColumn<Notes>("notes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty Notes") << Notes{}
                                     << QByteArray(
                                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                            "<TacklyProperties>\r\n"
                                            "  <Settings autoUpdate=\"FALSE\" language=\"English (American) "
                                            "DEFAULT\"/>\r\n"
                                            "  <Notes/>\r\n"
                                            "</TacklyProperties>\r\n");
        // Shows both kinds of escaping. In the text, the CR becomes a character reference while
        // the LF stays raw, so a reader gets both back; in the attribute, the quote and the
        // less-than sign become entities.
        QTest::newRow("two notes")
            << Notes{{"Classic Yellow", 43, 46, "Hi & bye\r\nthere"}, {"B\"<", 1, 2, ""}}
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                          "<TacklyProperties>\r\n"
                          "  <Settings autoUpdate=\"FALSE\" language=\"English (American) DEFAULT\"/>\r\n"
                          "  <Notes>\r\n"
                          "    <Note skin=\"Classic Yellow\" scale=\"100000\" angle=\"0\" transp=\"255\" "
                          "hovertransp=\"255\" x=\"43\" y=\"46\">\r\n"
                          "      <text>Hi &amp; bye&#13;\nthere</text>\r\n"
                          "    </Note>\r\n"
                          "    <Note skin=\"B&quot;&lt;\" scale=\"100000\" angle=\"0\" transp=\"255\" "
                          "hovertransp=\"255\" x=\"1\" y=\"2\">\r\n"
                          "      <text/>\r\n"
                          "    </Note>\r\n"
                          "  </Notes>\r\n"
                          "</TacklyProperties>\r\n");
    }
    void layout() {
        QFETCH(Notes, notes);
        QFETCH(QByteArray, expected);
        // The expected bytes say FALSE, so the global must not keep the value an earlier test gave
        // it.
        AutoUpdate = false;
        QVERIFY(SaveSettingsDocument(path, saveFake(notes)));
        QCOMPARE(readFile(path), expected);
    }

    void load_data() {
        QTest::addColumn<QByteArray>("file"); // null: no file
        // The value before the load. Rows choose it so that the outcome can be told apart from
        // simply leaving it alone, or, where it should be kept, so that a change would show.
        QTest::addColumn<bool>("startAutoUpdate");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<Notes>("notes");
        QTest::addColumn<QString>("language");

        const QByteArray one = "<Notes><Note skin=\"S\" x=\"1\" y=\"2\"><text>t</text></Note></Notes>";
        const Notes oneNote = {{"S", 1, 2, "t"}};
        // What the built-in document gives when the stored one yields nothing. It also switches
        // AutoUpdate on, hence the rows that start with false and expect true.
        const Notes sample = {{"Classic Yellow", 43, 46, "Sample Note..."}};
        const QString english = DefaultLocaleName;
        // Wraps the settings text and one ordinary note in a root, so that a row varies the
        // settings or the root name and nothing else.
        auto doc = [&](const QByteArray& settings, const QByteArray& root = "TacklyProperties") {
            return "<" + root + ">" + settings + one + "</" + root + ">";
        };
        QTest::newRow("autoUpdate true in lower case")
            << doc("<Settings autoUpdate=\"true\"/>") << false << true << oneNote << english;
        // The word TRUE counts, in either case, and a present but different value means false. It
        // does not fall back to the start value, which is true here.
        QTest::newRow("autoUpdate 1 is false")
            << doc("<Settings autoUpdate=\"1\"/>") << true << false << oneNote << english;
        // Expecting false also rules out a fall back to the built-in document, which would have
        // set it to true.
        QTest::newRow("autoUpdate missing keeps the start value")
            << doc("<Settings/>") << false << false << oneNote << english;
        QTest::newRow("no Settings element") << doc("") << true << true << oneNote << english;
        QTest::newRow("another root name")
            << doc("<Settings autoUpdate=\"FALSE\"/>", "Whatever") << true << false << oneNote << english;
        // The lower-case elements come first and are passed over: AutoUpdate keeps its start
        // value, and the notes come from the correctly spelled element behind them.
        QTest::newRow("names are case sensitive")
            << QByteArray("<R><settings autoUpdate=\"FALSE\"/><notes/>" + one + "</R>") << true << true
            << oneNote << english;
        QTest::newRow("empty Notes") << QByteArray("<R><Settings/><Notes/></R>") << true << true << Notes{}
                                     << english;
        QTest::newRow("whitespace between elements is dropped")
            << QByteArray("<?xml version=\"1.0\"?>\r\n<R>\r\n  <Settings/>\r\n  <Notes>\r\n    <Note "
                          "skin=\"A\"/>\r\n"
                          "    <Note skin=\"B\"/>\r\n  </Notes>\r\n</R>\r\n")
            << true << true << Notes{{"A", 0, 0, ""}, {"B", 0, 0, ""}} << english;
        QTest::newRow("not XML") << QByteArray("this is not XML <") << false << true << sample << english;
        QTest::newRow("cut short") << QByteArray(
                                          "<R><Settings autoUpdate=\"FALSE\"/><Notes><Note skin=\"S\">")
                                   << false << true << sample << english;
        // Empty but not null, so the test does create the file. An empty file counts as unreadable
        // and is reported; the next row, with a null array, leaves no file and expects no report.
        QTest::newRow("empty file") << QByteArray("") << false << true << sample << english;
        QTest::newRow("missing file") << QByteArray() << false << true << sample << english;
        // The document still loads and the note keeps its other values; only the reference yields
        // nothing. It is not treated as damage, so no message and no copy are expected.
        QTest::newRow("external entity is not read")
            << QByteArray(
                   "<!DOCTYPE R [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><R><Notes><Note skin=\"S\" "
                   "x=\"1\" y=\"2\"><text>&e;</text></Note></Notes></R>")
            << true << true << Notes{{"S", 1, 2, ""}} << english;
        QTest::newRow("internal entity is expanded")
            << QByteArray("<!DOCTYPE R [<!ENTITY e \"milk\">]><R><Notes><Note skin=\"S\" x=\"1\" y=\"2\">"
                          "<text>buy &e;</text></Note></Notes></R>")
            << true << true << Notes{{"S", 1, 2, "buy milk"}} << english;
        // Each entity refers ten times to the one before it. The first holds 10 characters, the
        // next expands to 100, and the last, a9, would reach 10 to the power of 10 from under a
        // kilobyte of input.
        QByteArray bomb = "<!DOCTYPE R [<!ENTITY a0 \"xxxxxxxxxx\">";
        for (int i = 1; i < 10; ++i)
            bomb += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">")
                        .arg(i)
                        .arg(i - 1)
                        .toUtf8();
        bomb += "]><R><Notes><Note skin=\"S\"><text>&a9;</text></Note></Notes></R>";
        // Going past the limit makes the document unreadable like any other damage: the sample
        // note, a message and a kept copy.
        QTest::newRow("too many entity expansions") << bomb << true << true << sample << english;
        QTest::newRow("language") << doc("<Settings language=\"Test.TKLocale\"/>") << true << true << oneNote
                                  << "Test.TKLocale";
        // The capitalised attribute wins although both are present; the lower-case one is what the
        // program writes itself.
        QTest::newRow("Language wins over language")
            << doc("<Settings Language=\"Other.TKLocale\" language=\"Test.TKLocale\"/>") << true << true
            << oneNote << "Other.TKLocale";
        // An attribute that is present but empty replaces the default name. Only its absence keeps
        // the default, as the next row shows.
        QTest::newRow("empty language is taken as it is")
            << doc("<Settings language=\"\"/>") << true << true << oneNote << QString("");
        QTest::newRow("no language keeps the default")
            << doc("<Settings/>") << true << true << oneNote << english;
    }
    void load() {
        QFETCH(QByteArray, file);
        QFETCH(bool, startAutoUpdate);
        QFETCH(bool, autoUpdate);
        QFETCH(Notes, notes);
        QFETCH(QString, language);
        // A null array means that no file is made, while an empty one makes an empty file; isEmpty
        // would mix up the two rows.
        if (!file.isNull())
            writeFile(path, file);
        AutoUpdate = startAutoUpdate;
        Loaded loaded;
        // A file that exists and is not read as a document is reported (and kept beside it).
        const bool unreadable =
            !file.isNull() && notes == Notes{{"Classic Yellow", 43, 46, "Sample Note..."}};
        reports.clear();
        LoadSettingsDocument(path, loadFake(loaded));
        QCOMPARE(reports.size(), unreadable ? 1 : 0);
        const QStringList copies = QDir(UserDataFolder).entryList({"Tackly.TKSettings.unreadable-*"});
        QCOMPARE(copies.size(), unreadable ? 1 : 0);
        if (unreadable) {
            const QString copy = UserDataFolder + copies[0];
            QCOMPARE(readFile(copy), file);
            // Qt reports the rights of the owner and of the current user separately, so mode 0600
            // shows as these four flags. The copy must not be open to others.
            QCOMPARE(QFileInfo(copy).permissions(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            const QString text = reports[0];
            QVERIFY2(text.contains(path) && text.contains(copy) && text.contains("line 1, column"),
                     qPrintable(text));
        }
        QCOMPARE(AutoUpdate.load(), autoUpdate);
        QCOMPARE(loaded.notes, notes);
        // Also true of the sample, and it shows that the white space row leaves no nodes between
        // its two notes.
        QCOMPARE(loaded.childNodes, int(notes.size()));
        QCOMPARE(CurrentLanguage, language);
        // The stored file is only read.
        QCOMPARE(readFile(path), file);
    }

    // A document that is not well-formed gives back every note that ended before the
    // damage, read as any note is; the message counts them against the notes it shows and
    // names the kept copy. Without a whole note the sample note comes, as for any unreadable file.
    void damagedDocumentGivesBackItsWholeNotes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("recovered"); // 0: the sample note
        // How many notes were found to begin, including those that are broken or come after the
        // damage.
        QTest::addColumn<int>("seen");
        // Set here because this function runs before init. The built document then says FALSE,
        // which the test uses to see whose settings were applied.
        AutoUpdate = false;
        const QByteArray doc = BuildSettingsDocument(saveFake(manyNotes(5)));
        // Position of the nth occurrence, counted from 1; each search starts one byte behind the
        // last hit. Searches for a note include the blank after the name, so that the Notes
        // element is not taken for one.
        const auto nth = [&doc](const QByteArray& what, int n) {
            qsizetype at = -1;
            for (int i = 0; i < n; ++i)
                at = doc.indexOf(what, at + 1);
            return at;
        };
        QTest::newRow("in the declaration") << doc.left(12) << 0 << 0;
        QTest::newRow("in the Settings") << doc.left(doc.indexOf("<Settings") + 12) << 0 << 0;
        // The cut falls inside the first start tag: one note was begun and none is whole, so the
        // sample note has to stand in.
        QTest::newRow("in the first note") << doc.left(nth("<Note ", 1) + 20) << 0 << 1;
        // Six bytes for the tag and four of the text remain. Two notes ended before the cut and a
        // third had begun, hence 2 of 3.
        QTest::newRow("in the third note's text") << doc.left(nth("<text>", 3) + 10) << 2 << 3;
        // Leaves four bytes of the seven in the end tag. A note counts as whole only when its end
        // tag is complete, so this is 2 of 3 again.
        QTest::newRow("in the third note's end tag") << doc.left(nth("</Note>", 3) + 4) << 2 << 3;
        // Seven is the length of the note's end tag, so the cut lies right behind it: all five
        // notes are whole although Notes and the root stay open.
        QTest::newRow("after the last note") << doc.left(nth("</Note>", 5) + 7) << 5 << 5;
        QTest::newRow("in the end of Notes") << doc.left(doc.indexOf("</Notes>") + 5) << 5 << 5;
        QTest::newRow("in the root's end tag") << doc.left(doc.size() - 5) << 5 << 5;
        QByteArray broken = doc;
        // Overwrites the word "Note" in the second text with zero bytes and keeps the length.
        // Recovery stops at the damage with one note, but counting goes on to the end and finds
        // all five.
        broken.replace(nth("<text>", 2) + 6, 4, QByteArray(4, '\0'));
        QTest::newRow("zeros in the second note") << broken << 1 << 5;
        QByteArray twice = doc;
        // Opens a text element just before the fourth note ends, so that end tag no longer
        // matches. Three notes ended before it; the fourth and fifth count only as seen.
        twice.insert(nth("</Note>", 4), "<text>");
        QTest::newRow("a tag the fourth note never closes") << twice << 3 << 5;
    }
    void damagedDocumentGivesBackItsWholeNotes() {
        QFETCH(QByteArray, file);
        QFETCH(int, recovered);
        QFETCH(int, seen);
        writeFile(path, file);
        // The opposite of what the document says, so the check at the end can tell whether its own
        // Settings were applied together with the rescued notes.
        AutoUpdate = true;
        Loaded loaded;
        LoadSettingsDocument(path, loadFake(loaded));
        const QStringList copies = QDir(UserDataFolder).entryList({"Tackly.TKSettings.unreadable-*"});
        QCOMPARE(copies.size(), 1);
        const QString copy = UserDataFolder + copies[0];
        QCOMPARE(readFile(copy), file);
        QCOMPARE(reports.size(), 1);
        const QString text = reports[0];
        QVERIFY2(text.contains(path) && text.contains(copy), qPrintable(text));
        if (recovered == 0) {
            QCOMPARE(loaded.notes, (Notes{{"Classic Yellow", 43, 46, "Sample Note..."}}));
            QVERIFY2(text.contains("sample note"), qPrintable(text));
            QVERIFY(AutoUpdate);
        } else {
            // The notes must be the leading ones in their order and complete; since manyNotes
            // depends on the index alone, the expected list is simply cut to length.
            QCOMPARE(loaded.notes, manyNotes(5).mid(0, recovered));
            QVERIFY2(text.contains(QString("%1 of the %2 notes").arg(recovered).arg(seen)), qPrintable(text));
            QVERIFY(!AutoUpdate); // the document's own settings
        }
        QCOMPARE(readFile(path), file);
    }

    // The program's own message for it, through the string table.
    void damagedDocumentReport() {
        const QByteArray doc = BuildSettingsDocument(saveFake(manyNotes(4)));
        // Cuts two characters into the attributes of the fourth note, leaving three whole notes
        // and a fourth begun.
        writeFile(path, doc.left(doc.lastIndexOf("<Note ") + 8));
        std::optional<TSalvageReport> told;
        // While this callback is set, the figures go to it instead of a finished text to the
        // ordinary report, which is why reports is expected to stay empty.
        SetSalvageReport([&](const TSalvageReport& r) { told = r; });
        Loaded loaded;
        LoadSettingsDocument(path, loadFake(loaded));
        // Removed before the first check, because cleanup does not reset this callback and it
        // refers to a local variable.
        SetSalvageReport({});
        QVERIFY(told);
        QCOMPARE(told->recovered, 3);
        QCOMPARE(told->seen, 4);
        QCOMPARE(told->path, QDir::toNativeSeparators(path));
        QVERIFY(told->copy && QFileInfo(*told->copy).fileName().startsWith("Tackly.TKSettings.unreadable-"));
        QVERIFY(!told->reason.isEmpty());
        QVERIFY(reports.isEmpty());
    }

    // The sample note reaches the note reader whole, as the note model reads it.
    void defaultDocument() {
        QVERIFY(!QFileInfo::exists(path));
        // The sample document is expected to switch this on, so it starts off.
        AutoUpdate = false;
        Loaded loaded;
        LoadSettingsDocument(path, loadFake(loaded));
        QVERIFY(AutoUpdate);
        QVERIFY(loaded.first);
        const TXmlElement& note = *loaded.first;
        QCOMPARE(note.name, QString("Note"));
        // Paired with the values below by index; both lists have to be changed together.
        const QStringList attrs = {"skin", "scale", "angle", "transp", "hovertransp", "x", "y"};
        const QStringList values = {"Classic Yellow", "46191", "0", "239", "255", "43", "46"};
        for (int i = 0; i < attrs.size(); ++i)
            QCOMPARE(note.attribute(attrs[i]), values[i]);
        TFont font;
        FontFromXml(font, *note.firstChild("font"));
        // The font of the skin it is drawn with, so that it follows a change of skin.
        QCOMPARE(font, (TFont{"Tahoma", 49, 2110266, 0}));
        // The creation time is compared as text, with the comma as it stands in the document,
        // since the note model receives it in that form.
        const TXmlElement& a = *note.firstChild("attributes");
        QCOMPARE(a.attribute("createtime"), QString("39625,6925868519"));
        QCOMPARE(a.attribute("visible"), QString("TRUE"));
        QCOMPARE(a.attribute("stayontop"), QString("TRUE"));
        QCOMPARE(note.firstChild("text")->text, QString("Sample Note..."));
        // The font, the attributes and the text are the whole content. A further child would have
        // to be added to the checks here.
        QCOMPARE(note.children.size(), 3);
    }

    // A file that is a folder cannot be read either; nor copied: the message says so.
    void unreadableFile() {
        // Creates a folder at the very path of the settings file. This gives a read failure that
        // does not depend on permissions, so it works for root as well.
        QDir().mkpath(path);
        Loaded loaded;
        reports.clear();
        LoadSettingsDocument(path, loadFake(loaded));
        QCOMPARE(loaded.notes.size(), 1);
        QCOMPARE(loaded.notes[0].text, QString("Sample Note..."));
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].contains("No copy"));
        // The folder must be left in place; nothing has been rescued from it, and the message said
        // so.
        QVERIFY(QFileInfo(path).isDir());
    }

    // A file its owner cannot read moves aside whole (as root too: the test gives up the
    // rights that read any file).
    void fileWithoutReadPermissionMovesAside() {
        writeFile(path, "<R><Notes/></R>");
        // Write permission alone: the contents cannot be read, hence not copied, but the entry can
        // still be renamed within its folder.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        reports.clear();
        Loaded loaded;
        {
            // Gives up the rights for this block only. They are needed again below, where the
            // permissions are changed and the moved file is read.
            const WithoutFileRights asUser;
            // Guards the premise. If the file could still be read, the load would succeed and the
            // test would prove nothing about moving it aside.
            QVERIFY2(!readWholeFileForTest(path), "the file can still be read");
            LoadSettingsDocument(path, loadFake(loaded));
        }
        QCOMPARE(loaded.notes.size(), 1);
        // Moved and not copied, so the old path is free for the next save.
        QVERIFY(!QFileInfo::exists(path));
        const QStringList copies = QDir(UserDataFolder).entryList({"Tackly.TKSettings.unreadable-*"});
        QCOMPARE(copies.size(), 1);
        // The moved file keeps its write-only mode, so reading has to be allowed before its
        // contents can be compared.
        QFile::setPermissions(UserDataFolder + copies[0], QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(UserDataFolder + copies[0]), QByteArray("<R><Notes/></R>"));
    }

    // No Notes: the load fails, and the shutdown that follows touches nothing.
    void noNotesIsFatal() {
        const QByteArray file = "<TacklyProperties><Settings autoUpdate=\"FALSE\"/></TacklyProperties>";
        writeFile(path, file);
        bool called = false;
        try {
            // The document is well-formed, so this is not treated as damage that falls back to the
            // sample note; it ends in an exception before the callback is reached.
            LoadSettingsDocument(path, [&](const TXmlElement&) { called = true; });
            QFAIL("the load went through");
        } catch (const TacklyError& e) {
            QVERIFY(e.message().contains("Notes"));
            QVERIFY(e.message().contains(path));
        }
        QVERIFY(!called);
        // The flag that makes the following SaveSettings do nothing. If it were set, the save
        // would replace a document whose notes were not read.
        QVERIFY(!SettingsLoaded);
        // A file in the temporary folder serves as a marker: a shutdown that goes ahead would
        // remove the folder, as saveSettingsOnce shows.
        writeFile(TempFolder + "unpacked/skin.xml", "x");
        SaveSettings(saveFake({{"S", 1, 1, "t"}}));
        QCOMPARE(readFile(path), file);
        QVERIFY(!QFileInfo::exists(path + ".zip"));
        QVERIFY(QFileInfo::exists(TempFolder + "unpacked/skin.xml"));
    }

    // The shutdown save writes once, and takes the unpacked skins with it.
    void saveSettingsOnce() {
        writeFile(TempFolder + "unpacked/skin.xml", "x");
        // Set by hand in place of a load; the first SaveSettings then runs as at a normal
        // shutdown.
        SettingsLoaded = true;
        AutoUpdate = false;
        SaveSettings(saveFake({{"S", 1, 1, "t"}}));
        // Saving clears the flag, and that is what turns the second call below into one without
        // effect.
        QVERIFY(!SettingsLoaded);
        QVERIFY(!QFileInfo::exists(TempFolder));
        const QByteArray written = readFile(path);
        QVERIFY(written.contains("autoUpdate=\"FALSE\""));
        // Changes both the setting and the notes, so that a second write would produce different
        // bytes and be noticed.
        AutoUpdate = true;
        SaveSettings(saveFake({}));
        QCOMPARE(readFile(path), written);
        // The first save had no earlier document to back up, so an archive here could only come
        // from a second one.
        QVERIFY(!QFileInfo::exists(path + ".zip"));
    }

    // The name has minute resolution and seconds are cut off, not rounded: 14:05:59 gives 1405.
    // Parts are padded with zeros, so names sort by time.
    void backupEntryName() {
        QCOMPARE(BackupEntryName("Tackly.TKSettings", QDateTime(QDate(2008, 6, 27), QTime(14, 5, 59))),
                 QString("Tackly.TKSettings.20080627_1405"));
        QCOMPARE(BackupEntryName("Tackly.TKSettings", QDateTime(QDate(2009, 12, 1), QTime(0, 0))),
                 QString("Tackly.TKSettings.20091201_0000"));
    }

    // Follows four versions through the archive. A version is stored when the next one replaces
    // it, under the minute of that replacement and not of its own writing, so the archive lags one
    // save behind the document.
    void backup() {
        const QString zip = path + ".zip";
        const QDateTime t1(QDate(2008, 6, 27), QTime(14, 5, 10));
        const QDateTime t2(QDate(2008, 6, 27), QTime(14, 6, 0));
        const QDateTime t2later(QDate(2008, 6, 27), QTime(14, 6, 59));
        const QString n1 = "Tackly.TKSettings.20080627_1405", n2 = "Tackly.TKSettings.20080627_1406";

        QVERIFY(SaveSettingsDocument(path, saveFake({{"A", 1, 1, "one"}}), t1));
        QVERIFY(!QFileInfo::exists(zip)); // nothing to back up on the first save
        const QByteArray v1 = readFile(path);

        // The first version goes into the archive now, under 14:05, and comes out byte for byte.
        QVERIFY(SaveSettingsDocument(path, saveFake({{"B", 2, 2, "two"}}), t1));
        QMap<QString, int> methods;
        auto entries = readZip(zip, &methods);
        QCOMPARE(entries.keys(), QStringList{n1});
        QCOMPARE(entries[n1], v1);
        QCOMPARE(methods[n1], int(ZIP_CM_DEFLATE));
        const QByteArray v2 = readFile(path);

        // A new minute adds a second entry and leaves the first alone.
        QVERIFY(SaveSettingsDocument(path, saveFake({{"C", 3, 3, "three"}}), t2));
        entries = readZip(zip);
        QCOMPARE(entries.keys(), (QStringList{n1, n2}));
        QCOMPARE(entries[n1], v1);
        QCOMPARE(entries[n2], v2);
        const QByteArray v3 = readFile(path);

        // Within the same minute the newer state replaces the older one.
        QVERIFY(SaveSettingsDocument(path, saveFake({{"D", 4, 4, "four"}}), t2later));
        entries = readZip(zip);
        QCOMPARE(entries.keys(), (QStringList{n1, n2}));
        QCOMPARE(entries[n1], v1);
        QCOMPARE(entries[n2], v3);
    }

    // Within one run no version replaces another of the same minute, and the archive is no
    // more readable than the document.
    void backupKeepingEntriesAndMode() {
        const QString zip = path + ".zip";
        const QDateTime t(QDate(2008, 6, 27), QTime(14, 5, 10));
        const QString n = "Tackly.TKSettings.20080627_1405";
        writeFile(path, "first");
        // Mode 0640. The archive holds the same notes as the document, so it takes over the
        // document's rights when it is created.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QVERIFY(BackupSettingsFile(path, t));
        // The mask is hexadecimal because Qt keeps one hex digit for each class: it drops the
        // owner digit and keeps those of the user, the group and the others.
        QCOMPARE(QFileInfo(zip).permissions() & 0x0777,
                 QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
        writeFile(path, "second");
        // The third argument asks that an entry of the same minute be kept; the new one gets a
        // numbered suffix instead of replacing it.
        QVERIFY(BackupSettingsFile(path, t, true));
        // Identical bytes add nothing and use up no number, so the next version becomes "-3" and
        // not "-4".
        QVERIFY(BackupSettingsFile(path, t, true)); // the same bytes again: nothing new
        writeFile(path, "third");
        QVERIFY(BackupSettingsFile(path, t, true));
        const auto entries = readZip(zip);
        QCOMPARE(entries.keys(), (QStringList{n, n + "-2", n + "-3"}));
        QCOMPARE(entries.values(), (QList<QByteArray>{"first", "second", "third"}));

        // An archive an earlier version left readable by everyone is closed up.
        QFile::setPermissions(zip,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        // The document is now private, mode 0600, while the archive is open to all. The next
        // backup has to narrow the existing archive, not just set rights on a new one.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(BackupSettingsFile(path, t.addSecs(60)));
        QCOMPARE(QFileInfo(zip).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    }

    // Entries the program did not write stay, and a file the user left is kept as it was.
    void backupKeepsForeignEntries() {
        const QString zip = path + ".zip";
        {
            int err = 0;
            zip_t* za = zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE, &err);
            QVERIFY(za);
            static const char old[] = "an entry from long ago";
            // The last argument tells libzip not to free the buffer. The data is read when the
            // archive is closed, so it has to stay alive until then, which the static array does.
            zip_source_t* s = zip_source_buffer(za, old, sizeof old - 1, 0);
            QVERIFY(zip_file_add(za, "readme.txt", s, 0) >= 0);
            QCOMPARE(zip_close(za), 0);
        }
        // The backup takes bytes as they are and does not parse them, so even this text is stored
        // on the first save over it.
        writeFile(path, "not even XML");
        const QDateTime t(QDate(2020, 1, 2), QTime(3, 4));
        QVERIFY(SaveSettingsDocument(path, saveFake({}), t));
        const auto entries = readZip(zip);
        // The program's own entry comes first because capital letters sort before small ones.
        QCOMPARE(entries.keys(), (QStringList{"Tackly.TKSettings.20200102_0304", "readme.txt"}));
        QCOMPARE(entries["readme.txt"], QByteArray("an entry from long ago"));
        QCOMPARE(entries["Tackly.TKSettings.20200102_0304"], QByteArray("not even XML"));
    }

    // An archive that cannot be opened is kept aside whole and a new one takes the entry,
    // so that the backup (and with it the save) cannot fail for good.
    void damagedArchiveIsKeptAside() {
        writeFile(path + ".zip", "PK but not a zip archive");
        writeFile(path, "old");
        const QDateTime t(QDate(2020, 1, 2), QTime(3, 4));
        // Must be set before the save. Qt Test also fails the test if the expected warning does
        // not come, so this checks that it was logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("backup archive .* cannot be opened; kept as"));
        QVERIFY(SaveSettingsDocument(path, saveFake({{"A", 1, 1, "kept"}}), t));
        QVERIFY(readFile(path).contains("<text>kept</text>"));
        // The kept name carries the time of the save, and its contents are untouched.
        QCOMPARE(readFile(path + ".zip.damaged-20200102_0304"), QByteArray("PK but not a zip archive"));
        QCOMPARE(readZip(path + ".zip").values(), QList<QByteArray>{"old"});
        // The save succeeded and nothing was lost, so the warning goes to the log and the user is
        // not troubled.
        QVERIFY(reports.isEmpty());
    }

    // A folder that cannot hold the file: the user is told which file and why.
    void unwritableFolder() {
        // A regular file where a folder is needed fails with ENOTDIR for any user, root included,
        // unlike a folder without write permission.
        const QString blocker = env->path("blocker");
        writeFile(blocker, "a file where the folder should be");
        const QString target = blocker + "/Tackly.TKSettings";
        QVERIFY(!SaveSettingsDocument(target, saveFake({{"A", 1, 1, "t"}})));
        const QStringList texts = reports;
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(target), qPrintable(texts[0]));
        QVERIFY2(texts[0].contains(qt_error_string(ENOTDIR)), qPrintable(texts[0]));
        QCOMPARE(readFile(blocker), QByteArray("a file where the folder should be"));

        // Without a way to tell the user, the failure is still not silent.
        SetSettingsReport({});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The notes could not be saved to .*blocker"));
        QVERIFY(!SaveSettingsDocument(target, saveFake({{"A", 1, 1, "t"}})));
        // Still the one message from the first attempt, as the callback has been removed.
        QCOMPARE(reports.size(), 1);
    }

    // A failure at any step of the write leaves the previous document and no debris.
    void failureAtEveryWriteStep_data() {
        QTest::addColumn<int>("step");
        // Each step gets a different code, so the text of the message shows that the reason of the
        // failed step is passed on and not a general one.
        QTest::addColumn<int>("errorCode");
        using S = FileTesting::WriteStep;
        QTest::newRow("creating") << int(S::Created) << EACCES;
        QTest::newRow("writing") << int(S::Wrote) << ENOSPC;
        QTest::newRow("syncing") << int(S::Synced) << EIO;
        QTest::newRow("closing") << int(S::Closed) << EDQUOT;
    }
    void failureAtEveryWriteStep() {
        QFETCH(int, step);
        QFETCH(int, errorCode);
        // Puts a document in place first; without one there would be nothing whose survival could
        // be checked.
        QVERIFY(
            SaveSettingsDocument(path, saveFake(manyNotes(3)), QDateTime(QDate(2001, 1, 1), QTime(1, 1))));
        const QByteArray before = readFile(path);
        // A value other than zero makes the step fail with that error code, and zero lets it go
        // on.
        FileTesting::writeStepHook = [&](FileTesting::WriteStep s) {
            return int(s) == step ? errorCode : 0;
        };
        QVERIFY(!SaveSettingsDocument(path, saveFake(manyNotes(5000))));
        QCOMPARE(readFile(path), before);
        // Covers the temporary files of the document and of the archive; whichever step failed,
        // none may remain.
        QCOMPARE(leftovers(UserDataFolder), QStringList());
        const QStringList texts = reports;
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts[0].contains(path));
        QVERIFY2(texts[0].contains(qt_error_string(errorCode)), qPrintable(texts[0]));
    }

    // The temporary file goes to the disk whole before it replaces the document or its
    // archive, so that a power cut after the save cannot leave an empty one; a failing flush
    // keeps the old one, and the document is not replaced before its backup is on disk.
    void temporaryFileIsFlushedBeforeTheRename_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("flushFails");
        QTest::newRow("document flushed") << "Tackly.TKSettings" << false;
        QTest::newRow("document flush fails") << "Tackly.TKSettings" << true;
        QTest::newRow("archive flushed") << "Tackly.TKSettings.zip" << false;
        QTest::newRow("archive flush fails") << "Tackly.TKSettings.zip" << true;
    }
    void temporaryFileIsFlushedBeforeTheRename() {
        QFETCH(QString, target);
        QFETCH(bool, flushFails);
        // The first save creates the document and the second the archive, so the third one, under
        // test, replaces both and there is an old state of each to compare with.
        QVERIFY(SaveSettingsDocument(path, saveFake(manyNotes(3))));
        QVERIFY(SaveSettingsDocument(path, saveFake(manyNotes(4))));
        const QByteArray before = readFile(path), archiveBefore = readFile(path + ".zip");
        QStringList events;
        QString flushedName;
        qint64 flushedSize = -1;
        // Called with the final file name, not the temporary one. Writing may take several chunks,
        // so repeated steps in a row are noted once and the order can be compared with a fixed
        // list.
        FileTesting::targetStepHook = [&](const QString& file, FileTesting::WriteStep s) {
            // Indexed by the value of the step, so the order has to follow the enumeration.
            static const char* const names[] = {"created", "wrote", "synced", "closed", "renamed"};
            if (QFileInfo(file).fileName() == target &&
                (events.isEmpty() || events.last() != QLatin1String(names[int(s)])))
                events << names[int(s)];
            return 0;
        };
        // Stands in for the flush and gets only a descriptor, so the file name is looked up
        // through the proc file system of Linux. It has to call fsync itself when the flush should
        // really happen.
        FileTesting::syncHook = [&](int fd) {
            const QString name =
                QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd))).fileName();
            // The six characters must follow the target name directly. With the document as
            // target, an archive name such as "~Tackly.TKSettings.zip.a1B2c3.tmp" does not match
            // and is flushed without being noted.
            if (!QRegularExpression("^~" + QRegularExpression::escape(target) + "\\.\\w{6}\\.tmp$")
                     .match(name)
                     .hasMatch())
                return ::fsync(fd);
            events << "flushed";
            flushedName = name;
            struct stat st {};
            // The size at the moment of the flush. Compared later with the finished file, it shows
            // that all the data had been written before and nothing was added afterwards.
            flushedSize = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
            if (flushFails) {
                // Behaves as a failing fsync does, with -1 and errno, so the real error path is
                // taken.
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        };
        QCOMPARE(SaveSettingsDocument(path, saveFake(manyNotes(2000))), !flushFails);
        QVERIFY2(flushedName.startsWith("~" + target + ".") && flushedName.endsWith(".tmp"),
                 qPrintable(flushedName));
        if (flushFails) {
            // After the failed flush neither closing nor renaming is reported, so the old file was
            // not touched.
            QCOMPARE(events, (QStringList{"created", "wrote", "flushed"}));
            QCOMPARE(readFile(path), before);
            // Checked only for the archive. When the document's own flush fails, the backup has
            // already been taken and the archive rightly differs.
            if (target.endsWith(".zip"))
                QCOMPARE(readFile(path + ".zip"), archiveBefore);
            QCOMPARE(leftovers(UserDataFolder), QStringList());
            const QStringList texts = reports;
            QCOMPARE(texts.size(), 1);
            QVERIFY2(texts[0].contains(qt_error_string(EIO)), qPrintable(texts[0]));
            QVERIFY2(texts[0].contains(QDir::toNativeSeparators(UserDataFolder + target)),
                     qPrintable(texts[0]));
        } else {
            // The flush comes between the last write and the rename; a rename ahead of it could
            // survive a power cut while the data does not.
            QCOMPARE(events, (QStringList{"created", "wrote", "flushed", "synced", "closed", "renamed"}));
            QCOMPARE(flushedSize, qint64(readFile(UserDataFolder + target).size()));
        }
    }

    // A replaced document keeps the mode the user gave it, private or shared.
    void modeIsKept_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("0600") << 0600;
        QTest::newRow("0644") << 0644;
    }
    void modeIsKept() {
        QFETCH(int, mode);
        writeFile(path, "<R><Notes/></R>");
        const QByteArray name = QFile::encodeName(path);
        // Set with chmod, which is not affected by the process's umask as the mode of a new file
        // is.
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
        QVERIFY(SaveSettingsDocument(path, saveFake({{"A", 1, 1, "replaced"}})));
        QVERIFY(readFile(path).contains("<text>replaced</text>"));
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        // Compared as octal text, so that a failure prints modes in the usual form, such as 644
        // against 600.
        QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(mode, 8));
    }

    // A save cut off at any step (the process killed there) leaves the old or the new
    // document whole, and the next save clears what the dead one left behind.
    void killedAtEveryWriteStep() {
        const Notes oldNotes = manyNotes(10), newNotes = manyNotes(5000);
        QVERIFY(SaveSettingsDocument(path, saveFake(oldNotes)));
        const QByteArray oldBytes = readFile(path);
        // Saved under another name just to learn the bytes of the new version. The file is then
        // removed so that it does not disturb the rounds below.
        QVERIFY(SaveSettingsDocument(path + ".new", saveFake(newNotes)));
        const QByteArray newBytes = readFile(path + ".new");
        QFile::remove(path + ".new");
        // More than 655360 bytes, so that writing takes several steps and gives several places to
        // be killed at.
        QVERIFY(newBytes.size() > 10 * 64 * 1024);

        int sawNew = 0, sawLeftover = 0;
        // Round 1 kills the child at its first step, round 2 at its second and so on, until a
        // child gets through all of them. No step has to be listed by hand.
        for (int stop = 1;; ++stop) {
            // Puts the old document back, since an earlier round may have left the new one.
            QVERIFY(WriteFileDurably(path, oldBytes));
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                int steps = 0;
                // Set in the child after the fork, so the parent's copy of the hook stays empty
                // and its own writes are not counted or killed.
                FileTesting::writeStepHook = [&](FileTesting::WriteStep) {
                    if (++steps == stop)
                        ::raise(SIGKILL);
                    return 0;
                };
                SaveSettingsDocument(path, saveFake(newNotes));
                // Leaves at once without running destructors or exit handlers, which would
                // otherwise clean up the parent's test environment from the child. The code itself
                // is not examined.
                _exit(3); // ran past the last step
            }
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            const QByteArray now = readFile(path);
            // There is no third outcome: a mixed or shortened file fails here and names the step.
            QVERIFY2(now == oldBytes || now == newBytes, qPrintable(QString("step %1").arg(stop)));
            if (now == newBytes)
                ++sawNew;
            if (!leftovers(UserDataFolder).isEmpty())
                ++sawLeftover;
            // A child that ended by itself was not killed, so its number of steps is smaller than
            // stop and every step has had its turn.
            if (WIFEXITED(status))
                break;
            // A bound in case the child is killed in each round, which would make the loop
            // endless.
            QVERIFY(stop < 1000);
        }
        QVERIFY(sawNew >= 1);
        // Proves that some kills really did leave a temporary file, so that the empty list below
        // means it was cleared and not that there was nothing to clear.
        QVERIFY(sawLeftover >= 1);
        QCOMPARE(leftovers(UserDataFolder), QStringList());
    }

    // The process killed at arbitrary moments of whole saves (backup included): every time
    // the document on disk is the old or the new one, whole, and the archive stays readable.
    void killedAtRandomMoments() {
        const Notes oldNotes = manyNotes(50), newNotes = manyNotes(10000);
        QVERIFY(SaveSettingsDocument(path, saveFake(oldNotes)));
        const QByteArray oldBytes = readFile(path);
        const int baseEntries = int(readZip(path + ".zip").size());

        const int runs = 30;
        QByteArray newBytes;
        qint64 fullNs = 0;
        int sawOld = 0, sawNew = 0;
        // Run -1 saves to the end and times it; the others are killed at moments spread over it.
        for (int i = -1; i < runs; ++i) {
            QVERIFY(WriteFileDurably(path, oldBytes));
            QElapsedTimer timer;
            timer.start();
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // A new minute for every run, so that each adds an archive entry.
                const QDateTime when = QDateTime(QDate(2030, 1, 1), QTime(0, 0)).addSecs(60 * (i + 1));
                _exit(SaveSettingsDocument(path, saveFake(newNotes), when) ? 0 : 1);
            }
            if (i >= 0) {
                // Up to half again the full time, so that late kills land after the rename.
                usleep(useconds_t(fullNs * 3 * (2 * i + 1) / (4 * runs) / 1000));
                // A child that has already finished stays known to the system until waitpid
                // collects it, so the signal cannot reach another process.
                kill(child, SIGKILL);
            }
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            const QByteArray now = readFile(path);
            // The undisturbed run supplies the full time and the bytes of the new document, both
            // needed by the later runs.
            if (i < 0) {
                QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                fullNs = timer.nsecsElapsed();
                newBytes = now;
                QVERIFY(newBytes != oldBytes);
                continue;
            }
            QVERIFY2(now == oldBytes || now == newBytes, qPrintable(QString("run %1").arg(i)));
            now == oldBytes ? ++sawOld : ++sawNew;
            Loaded loaded;
            LoadSettingsDocument(path, loadFake(loaded));
            // Beyond comparing bytes, the survivor has to load as a document, without falling back
            // to the sample or to a part of the notes.
            QVERIFY(loaded.notes == oldNotes || loaded.notes == newNotes);
            QVERIFY(readZip(path + ".zip").size() >= baseEntries);
        }
        qInfo("a save takes %lld ms; killed saves: %d left the old document, %d the new one",
              fullNs / 1000000, sawOld, sawNew);
        // Only the old document is required to have been seen. How many kills come after the
        // rename depends on the machine, so no count of new ones is demanded.
        QVERIFY(sawOld > 0);
    }

    // The autosave: nothing for unchanged bytes, a long run of changes written before it
    // ends, a failure told once and written again once the disk takes it.
    void autosaveSchedule() {
        QByteArray state = BuildSettingsDocument(saveFake({{"A", 1, 1, "start"}}));
        // Differs from the state on purpose. The last argument of the autosave is the state to
        // compare with, so the file must stay as it is while the state has not changed, even
        // though the two differ.
        writeFile(path, "the run started from this");
        TLoadedFile loaded{StampOf(path), readFile(path)};
        TSettingsAutosave autosave(
            path, [&] { return state; }, [] { return true; }, loaded, state);
        // Shortened so that the test takes seconds: a write comes after 150 ms of quiet, after 400
        // ms of unbroken changes at the latest, and is repeated 300 ms after a failure.
        autosave.QuietMs = 150;
        autosave.LongestMs = 400;
        autosave.RetryMs = 300;

        autosave.Changed();
        // Twice the quiet time, so a write that was going to happen would have started; WaitIdle
        // then lets it finish.
        QTest::qWait(300);
        autosave.WaitIdle();
        QCOMPARE(autosave.WritesDone(), 0); // the same bytes as after the load
        QCOMPARE(readFile(path), QByteArray("the run started from this"));

        // Changes every 50 ms for a while: the quiet time never comes, the longest wait does.
        QElapsedTimer run;
        run.start();
        // The pauses of 50 ms stay below the quiet time of 150 ms, so only the limit of 400 ms can
        // cause the write. The 3000 ms merely keep a failure from hanging the test.
        for (int i = 0; autosave.WritesDone() == 0 && run.elapsed() < 3000; ++i) {
            state = BuildSettingsDocument(saveFake({{"A", i, 1, "typing"}}));
            autosave.Changed();
            QTest::qWait(50);
        }
        QVERIFY(autosave.WritesDone() >= 1);
        autosave.WaitIdle();
        QCOMPARE(readZip(path + ".zip").values(), QList<QByteArray>{"the run started from this"});

        // A disk that refuses: one message, the file whole, retried until it takes it.
        reports.clear();
        const QByteArray before = readFile(path);
        // Refuses at the creation of the temporary file, as a full disk would, until the hook is
        // removed.
        FileTesting::writeStepHook = [](FileTesting::WriteStep s) {
            return s == FileTesting::WriteStep::Created ? ENOSPC : 0;
        };
        state = BuildSettingsDocument(saveFake({{"A", 1, 1, "refused"}}));
        autosave.Changed();
        // Attempts are counted whether or not they succeed, so the number goes on rising while the
        // disk refuses. No further change is announced, so the rise comes from the retries.
        QTRY_VERIFY_WITH_TIMEOUT(autosave.WritesDone() >= 4, 5000); // the first try and retries
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].contains(qt_error_string(ENOSPC)));
        QCOMPARE(readFile(path), before);
        FileTesting::writeStepHook = nullptr;
        // The pending state is written by the next retry, again without a new call to Changed.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(path).contains("refused"), 5000);
        // Only the run's start: the file was never anyone else's.
        QCOMPARE(readZip(path + ".zip").size(), 1);
        reports.clear();
    }

    // A run that cannot keep the file it started from (the archive, or the copy of a file
    // it could not read) replaces nothing: it says why, and once the disk takes them the
    // kept versions land first, then the new document.
    void nothingReplacedBeforeItIsKept_data() {
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("refused"); // what the disk refuses at first
        QTest::newRow("archive") << false << ".zip";
        QTest::newRow("damaged file, its copy") << true << ".unreadable-";
        QTest::newRow("damaged file, the archive") << true << ".zip";
    }
    void nothingReplacedBeforeItIsKept() {
        QFETCH(bool, damaged);
        QFETCH(QString, refused);
        const QByteArray whole = BuildSettingsDocument(saveFake(manyNotes(20)));
        // Cut to three quarters, the document keeps its first notes whole and breaks off in a
        // later part, so the load rescues what it can and has to keep a copy.
        const QByteArray start = damaged ? whole.left(whole.size() * 3 / 4) : whole;
        writeFile(path, start);
        // Installed before the load, because the copy of a damaged file is first tried there. Only
        // targets whose name contains the given part are refused; the document itself could be
        // written.
        FileTesting::targetStepHook = [&](const QString& target, FileTesting::WriteStep step) {
            return target.contains(refused) && step == FileTesting::WriteStep::Wrote ? ENOSPC : 0;
        };
        Loaded loaded;
        LoadSettingsDocument(path, loadFake(loaded));
        // Drops the messages of the load, so that those counted below come from the autosave.
        reports.clear();
        QByteArray state = BuildSettingsDocument(saveFake({{"A", 1, 1, "edited"}}));
        // Takes over what the load remembered about the file, which tells the autosave what still
        // has to be kept. There is no state to compare with, so the first state counts as new.
        TSettingsAutosave autosave(
            path, [&] { return state; }, [] { return true; }, LastLoadedFile(), std::nullopt);
        autosave.QuietMs = 10;
        autosave.RetryMs = 100;
        autosave.Changed();
        // Several failed attempts, so that the single message below shows that repeats are not
        // told again.
        QTRY_VERIFY_WITH_TIMEOUT(autosave.WritesDone() >= 3, 5000);
        // The document could have been written all along; it waits because what it would replace
        // has not been kept yet.
        QCOMPARE(readFile(path), start);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(qt_error_string(ENOSPC)), qPrintable(reports[0]));
        // The message names the file that was refused, the archive or the copy, and not the
        // document.
        QVERIFY2(reports[0].contains(refused == ".zip" ? QDir::toNativeSeparators(path + ".zip")
                                                       : QStringLiteral("unreadable")),
                 qPrintable(reports[0]));

        FileTesting::targetStepHook = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(readFile(path).contains("edited"), 5000);
        // The archive gets the starting bytes as they were, damaged or not, in addition to the
        // separate copy.
        QVERIFY(readZip(path + ".zip").values().contains(start));
        if (damaged) {
            const QStringList copies =
                QDir(UserDataFolder).entryList({"Tackly.TKSettings.unreadable-*"}, QDir::Files);
            // Exactly one copy, although making it was tried by the load and again by each attempt
            // of the autosave.
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readFile(UserDataFolder + copies[0]), start);
        }
        QCOMPARE(autosave.FinalSave(), true);
    }

    // Runs started within one minute each keep the document they started from.
    void quickRestartsKeepEveryStart() {
        QByteArrayList starts;
        // The runs follow each other within moments and no time is passed in, so their archive
        // entries would normally get the same minute and could replace one another.
        for (int run = 0; run < 3; ++run) {
            if (run == 0)
                writeFile(path, BuildSettingsDocument(saveFake({{"A", 0, 0, "before the first run"}})));
            starts << readFile(path);
            // Each turn builds a new autosave, as a restart of the program would. It starts from
            // the file the previous run left.
            TSettingsAutosave autosave(
                path,
                [run] {
                    return BuildSettingsDocument(saveFake({{"A", run, 1, "run"}}));
                },
                [] { return true; }, TLoadedFile{StampOf(path), readFile(path), false}, readFile(path));
            QVERIFY(autosave.FinalSave());
        }
        // Three starts are expected: the document from before the first run, the one with x 0 from
        // run 0 and the one with x 1 from run 1. The result of the last run replaced nothing and
        // so is not asked for.
        const QList<QByteArray> kept = readZip(path + ".zip").values();
        for (const QByteArray& start : starts)
            QVERIFY(kept.contains(start));
    }

    // A real full disk (a small file system made for the test) at the first save, with a
    // damaged document: once space returns, the copy, the backup and the new document land
    // in that order; before, the damaged document stays.
    void fullDiskAtTheFirstSave() {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system");
        if (QStandardPaths::findExecutable("mkfs.ext4", {"/usr/sbin", "/sbin"}).isEmpty())
            QSKIP("mkfs.ext4 is not installed");
        const QString image = env->path("disk.img"), mountPoint = env->path("disk");
        QDir().mkpath(mountPoint);
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 16 MiB, small enough to be filled quickly; resize sets the length without writing
            // the data.
            QVERIFY(f.resize(16 << 20));
        }
        // With "-m 0" no blocks are held back for root. The test runs as root, which could
        // otherwise go on writing after the disk seems full.
        QCOMPARE(QProcess::execute("mkfs.ext4", {"-q", "-F", "-m", "0", image}), 0);
        if (QProcess::execute("mount", {"-o", "loop", image, mountPoint}) != 0)
            QSKIP("cannot mount a loop device here");
        // Unmounts on every way out, failed checks included. It is declared before the autosave
        // and so runs after that has been destroyed, when it no longer uses the file system.
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mountPoint}); });
        const QString doc = mountPoint + "/Tackly.TKSettings";
        const QByteArray whole = BuildSettingsDocument(saveFake(manyNotes(3000)));
        const QByteArray start = whole.left(whole.size() * 3 / 4);
        writeFile(doc, start);
        // Fill the disk to the last block.
        const QString filler = mountPoint + "/filler";
        {
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // Flushing after each block brings the failure to light here; otherwise the data could
            // sit in the buffer and the loop would run past the end of the space.
            while (f.write(block) == block.size() && f.flush()) {
            }
        }
        Loaded loaded;
        LoadSettingsDocument(doc, loadFake(loaded));
        QCOMPARE(reports.size(), 1);
        // The rescued notes are shown, but with no room for the copy the message has to say that
        // none exists.
        QVERIFY2(reports[0].contains("No copy of it could be made"), qPrintable(reports[0]));
        reports.clear();
        // Takes over from the load the duty to keep the damaged file, since no copy could be made
        // there.
        TSettingsAutosave autosave(
            doc,
            [] {
                return BuildSettingsDocument(saveFake({{"A", 1, 1, "edited"}}));
            },
            [] { return true; }, LastLoadedFile(), std::nullopt);
        autosave.QuietMs = 10;
        autosave.RetryMs = 100;
        autosave.Changed();
        QTRY_VERIFY_WITH_TIMEOUT(autosave.WritesDone() >= 2, 5000);
        // The damaged document is still the only trace of what was on disk, so it stays untouched
        // while the attempts fail.
        QCOMPARE(readFile(doc), start);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(qt_error_string(ENOSPC)), qPrintable(reports[0]));

        // Frees the space. Nothing else is triggered, so the writes that follow come from the
        // autosave's own retries.
        QVERIFY(QFile::remove(filler));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(doc).contains("edited"), 5000);
        const QStringList copies =
            QDir(mountPoint).entryList({"Tackly.TKSettings.unreadable-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(mountPoint + "/" + copies[0]), start);
        QVERIFY(readZip(doc + ".zip").values().contains(start));
        QVERIFY(autosave.FinalSave());
    }

    // A confirmed change does not wait for the quiet time; typing still does.
    void confirmedChangeIsWrittenAtOnce() {
        QByteArray state = BuildSettingsDocument(saveFake({{"A", 1, 1, "start"}}));
        writeFile(path, state);
        TSettingsAutosave autosave(
            path, [&] { return state; }, [] { return true; }, {StampOf(path), readFile(path)}, state);
        // Both waits are a minute, longer than the test runs, so a write seen here can only have
        // been caused by SaveSettingsNow.
        autosave.QuietMs = 60000;
        autosave.LongestMs = 60000;
        // MarkSettingsChanged and SaveSettingsNow are free functions and reach the autosave
        // through this global pointer.
        SettingsAutosave = &autosave;
        // Declared after the autosave and so run before its destructor, which leaves no moment in
        // which the pointer refers to a destroyed object. It also runs when a check fails.
        const auto unset = qScopeGuard([] { SettingsAutosave = nullptr; });

        SaveSettingsNow();
        autosave.WaitIdle();
        // Asking for a save at once does not force a write: bytes equal to the starting state are
        // still skipped.
        QCOMPARE(autosave.WritesDone(), 0); // nothing new to write

        state = BuildSettingsDocument(saveFake({{"A", 1, 1, "typed"}}));
        MarkSettingsChanged();
        QTest::qWait(50);
        autosave.WaitIdle();
        // The change is marked and pending, yet WaitIdle returns without having written it.
        QCOMPARE(autosave.WritesDone(), 0);

        state = BuildSettingsDocument(saveFake({{"A", 1, 1, "confirmed"}}));
        MarkSettingsChanged();
        SaveSettingsNow();
        autosave.WaitIdle();
        // One write for both changes. The state is built at the time of writing, so the typed
        // version was overtaken and does not reach the disk.
        QCOMPARE(autosave.WritesDone(), 1);
        QCOMPARE(readFile(path), state);
    }

    // Saving through a symbolic link replaces the linked file, not the link.
    void symbolicLinkIsFollowed() {
        const QString real = env->path("dotfiles/Tackly.TKSettings");
        writeFile(real, "<R><Notes/></R>");
        // The first argument is the existing file and the second the link, so the settings path
        // becomes a link to the real file in another folder.
        QVERIFY(QFile::link(real, path));
        QVERIFY(SaveSettingsDocument(path, saveFake({{"A", 1, 1, "linked"}})));
        // A rename onto the path itself would have put a regular file in place of the link and
        // left the linked file with its old contents.
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(readFile(real).contains("linked"));
    }
};

// Generates the main function, which runs the private slots as tests. The moc output has to be
// included at the end because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
