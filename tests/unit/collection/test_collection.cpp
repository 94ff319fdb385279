// The note collection: notes read from a Notes element (unreadable ones skipped), written
// back in activation order, new notes edited in the properties dialog, and the teardown
// of every note window at program end.
#include "TestSupport.h"
#include "ZipFixture.h"

#include "app/DialogsUnit.h"
#include "app/GlobalsUnit.h"
#include "app/SettingsUnit.h"
#include "app/XmlUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePropertiesFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QDomDocument>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The defaults describe a visible note that loads. Setting withFont to false leaves out the font
// element, which makes the reader skip the note.
struct NoteSpec {
    QString text;
    bool visible = true;
    bool withFont = true;
};

// Builds the XML of one note on the skin "Yellow", the name useSkins gives to its first skin. The
// text goes in unescaped, so it must not contain markup characters such as < or &. All notes share
// one position and creation time and can be told apart by their text only.
QByteArray noteXml(const NoteSpec& n) {
    QByteArray xml = "<Note skin=\"Yellow\" scale=\"50000\" angle=\"0\" transp=\"255\" hovertransp=\"255\" "
                     "x=\"40\" y=\"50\">";
    if (n.withFont)
        xml += "<font face=\"DejaVu Sans\" size=\"20\" color=\"0\" style=\"0\"/>";
    xml += "<attributes grouped=\"FALSE\" visible=\"" + BoolToText(n.visible).toUtf8() +
           "\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" createtime=\"39625.5\"/>";
    xml += "<text>" + n.text.toUtf8() + "</text></Note>";
    return xml;
}

// The line breaks and blanks around `inner` put white space beside the notes, as in an indented
// file, and even an empty `inner` gives a valid Notes element.
TXmlElement notesElement(const QByteArray& inner) {
    return parseFixture("<Notes>\n  " + inner + "\n</Notes>");
}

QStringList texts(const QList<TNoteForm*>& notes) {
    QStringList out;
    for (const TNoteForm* n : notes)
        out << n->Text;
    return out;
}

// The texts of the written Note elements, with their visible attribute.
QStringList written(const TXmlElement& notes) {
    // An entry has the form name:text:visible, for example "Note:A:TRUE". A missing child leaves
    // its part empty, so an incomplete note shows up as a difference in the comparison.
    QStringList out;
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

// Asks Qt for its windows instead of the collection for its items, so a note window that was
// created but never listed, or dropped from the list without being deleted, is counted too.
int noteWindowCount() {
    int count = 0;
    for (QWindow* w : QGuiApplication::allWindows())
        if (qobject_cast<TNoteForm*>(w))
            ++count;
    return count;
}

// Packs a minimal skin: the description and one single-coloured picture of exactly the stated
// size, so the drawn width of a note can be measured from its opaque pixels.
void writeSkin(const QString& path, const QString& name, int width, int height) {
    QVERIFY(writeZip(path, {{"skin.xml", skinXml(name, width, height, "<layer file=\"paper.png\"/>")},
                            {"paper.png", solidPng(width, height, QColor(250, 230, 90))}}));
}

} // namespace

// Runs the collection against real note windows and skin packages in a temporary home. Tests
// install the skins they need with useSkins, and dialogs are answered through a hook. Cleanup also
// checks that no note window has outlived its test.
class TestCollection : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Declared after the environment, so it is destroyed before it if cleanup does not run.
    std::unique_ptr<TNotes> notes;

    // Installs one skin per size, as s0.TKSkin, s1.TKSkin and so on. The first is named "Yellow"
    // to match noteXml, the others S1, S2 and onwards. Comparing the catalogue's size at the end
    // catches a package that was not accepted. The library made here is deleted by cleanup.
    void useSkins(const QList<QSize>& sizes) {
        for (int i = 0; i < sizes.size(); ++i)
            writeSkin(SkinsFolder + QStringLiteral("s%1.TKSkin").arg(i),
                      i == 0 ? "Yellow" : QStringLiteral("S%1").arg(i), sizes[i].width(), sizes[i].height());
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        QCOMPARE(SkinLibrary->catalogue.size(), sizes.size());
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        InitTranslations();
        notes = std::make_unique<TNotes>();
    }
    void cleanup() {
        // The hook goes first because it may hold references to local variables of the test that
        // has just ended.
        Dialogs::setDialogHook({});
        // Notes point to their skins, so they are destroyed before the skin library is deleted
        // further down.
        notes->DestroyAllNotes();
        notes.reset();
        QCOMPARE(noteWindowCount(), 0);
        delete SkinLibrary;
        SkinLibrary = nullptr;
        FreeTranslations();
        env.reset();
    }

    // The columns give the XML inside Notes, the texts expected in Items, those of the visible
    // windows, and the elements written back. A skipped note is missing from all three results,
    // while a hidden one is missing from the shown texts only.
    void loadAndSaveBack_data() {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("second lacks its font")
            << noteXml({"A"}) + noteXml({"B", true, false}) + noteXml({"C"}) << QStringList{"A", "C"}
            << QStringList{"A", "C"} << QStringList{"Note:A:TRUE", "Note:C:TRUE"};
        QTest::newRow("hidden note kept, not shown")
            << noteXml({"A"}) + noteXml({"H", false}) << QStringList{"A", "H"} << QStringList{"A"}
            << QStringList{"Note:A:TRUE", "Note:H:FALSE"};
        QTest::newRow("empty") << QByteArray() << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("comment skipped")
            << noteXml({"A"}) + "<!-- a remark -->" + noteXml({"C"}) << QStringList{"A", "C"}
            << QStringList{"A", "C"} << QStringList{"Note:A:TRUE", "Note:C:TRUE"};
        QTest::newRow("text and foreign element skipped")
            << "stray text" + noteXml({"A"}) + "<Other/>" << QStringList{"A"} << QStringList{"A"}
            << QStringList{"Note:A:TRUE"};
    }
    void loadAndSaveBack() {
        QFETCH(QByteArray, inner);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, saved);
        useSkins({{200, 300}});
        const TXmlElement element = notesElement(inner);
        notes->LoadFromXml(&element);
        QCOMPARE(texts(notes->Items), loaded);
        QStringList visible;
        for (const TNoteForm* n : notes->Items)
            if (n->isVisible())
                visible << n->Text;
        QCOMPARE(visible, shown);
        // Skipped notes leave no window behind.
        QCOMPARE(noteWindowCount(), loaded.size());

        TXmlElement out(QStringLiteral("Notes"));
        // Saved from the loaded notes, not copied from the input: a skipped note, comment or
        // foreign element is therefore absent from the output.
        notes->SaveToXml(out);
        QCOMPARE(written(out), saved);
    }

    // The error must come before any note is made, so both the list and the window count stay at
    // zero.
    void nullElementRaises() {
        useSkins({{200, 300}});
        QVERIFY_THROWS_EXCEPTION(TacklyError, notes->LoadFromXml(nullptr));
        QVERIFY(notes->Items.isEmpty());
        QCOMPARE(noteWindowCount(), 0);
    }

    // Blank texts were lost by the old reader: the note came back empty after a restart.
    void blankTextSurvivesARestart_data() {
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
        // The blank text is set on a loaded note rather than placed in the XML, so it passes
        // through the writer first and then through the reader.
        notes->Items.first()->Text = text;
        const QString path = UserDataFolder + SettingsFileName;
        QVERIFY(SaveSettingsDocument(path, [this](TXmlElement& n) { notes->SaveToXml(n); }));
        const QByteArray saved = readFile(path);
        // Stands in for the end of the program: the notes found below can only come from the file.
        notes->DestroyAllNotes();

        LoadSettingsDocument(path, [this](const TXmlElement& n) { notes->LoadFromXml(&n); });
        QCOMPARE(texts(notes->Items), (QStringList{text, "B"}));
        QVERIFY(SaveSettingsDocument(path, [this](TXmlElement& n) { notes->SaveToXml(n); }));
        // Saving the reloaded notes must give the same bytes, which also catches a line break that
        // changes form on its way through the file.
        QCOMPARE(readFile(path), saved);
    }

    // Notes are saved by ActivationStamp, lowest first. Activating A in the list A, B, C gives it
    // the highest stamp, so the written order is B, C, A.
    void lastActivatedIsWrittenLast() {
        useSkins({{200, 300}});
        const TXmlElement element = notesElement(noteXml({"A"}) + noteXml({"B"}) + noteXml({"C"}));
        notes->LoadFromXml(&element);
        QCOMPARE(texts(notes->Items), (QStringList{"A", "B", "C"}));
        TNoteForm* first = notes->Items.first();
        first->requestActivate();
        // Activation is only requested above and arrives through the event loop, so the stamp may
        // be compared only after this wait.
        QTRY_VERIFY(first->isActive());
        QVERIFY(first->ActivationStamp > notes->Items.last()->ActivationStamp);

        TXmlElement out(QStringLiteral("Notes"));
        notes->SaveToXml(out);
        QCOMPARE(written(out), (QStringList{"Note:B:TRUE", "Note:C:TRUE", "Note:A:TRUE"}));
        QCOMPARE(texts(notes->Items), (QStringList{"B", "C", "A"})); // the order stays
    }

    void addNote_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    // AddNote does not return until its properties dialog is closed, so the hook is the place to
    // look at the note while it is being edited. It must already be visible at (0, 0) then. OK
    // keeps the note as the last item, and Cancel destroys it and returns null.
    void addNote() {
        QFETCH(bool, ok);
        useSkins({{200, 300}, {300, 200}});
        const TXmlElement element = notesElement(noteXml({"A"}));
        notes->LoadFromXml(&element);
        // A QPointer turns null when its object is deleted, so the Cancel case can test for that
        // without touching a dead note.
        QPointer<TNoteForm> edited;
        bool shownWhileEditing = false;
        Dialogs::setDialogHook([&](QDialog& dialog) {
            auto* form = qobject_cast<TNotePropertiesForm*>(&dialog);
            QVERIFY(form);
            edited = form->EditedNote;
            shownWhileEditing = edited && edited->isVisible() && edited->position() == QPoint(0, 0);
            (ok ? form->bOk : form->bCancel)->click();
        });
        const double before = Now();
        TNoteForm* added = notes->AddNote();
        QVERIFY(shownWhileEditing);
        if (ok) {
            QCOMPARE(added, edited.data());
            QCOMPARE(notes->Items.size(), 2);
            QCOMPARE(notes->Items.last(), added);
            QVERIFY(added->isVisible());
            QVERIFY(added->Text.isEmpty());
            QCOMPARE(added->Font, added->Skin->font);
            // The small margin on both sides allows for rounding in the floating-point times.
            QVERIFY(added->CreateTime >= before - 1e-6 && added->CreateTime <= Now() + 1e-6);
        } else {
            QCOMPARE(added, nullptr);
            QVERIFY(edited.isNull()); // the window is gone
            QCOMPARE(texts(notes->Items), QStringList{"A"});
            QCOMPARE(noteWindowCount(), 1);
        }
    }

    // The three skins need different scaling to reach a width of 220: 100 is enlarged 2.2 times,
    // 440 is halved, and 180 grows about 1.22 times although its height of 500 is already far
    // above 220.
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
        // A pixel counts as part of the face when it is more than half opaque. Scaling can leave a
        // soft edge, hence the tolerance of one column in the check below; transparent columns
        // beside the face do not count.
        for (int x = 0; x < shown.width(); ++x)
            if (qAlpha(shown.pixel(x, shown.height() / 2)) > 127)
                ++opaque;
        QVERIFY2(qAbs(opaque - 220) <= 1, qPrintable(QString::number(opaque)));
    }

    void addNoteWithoutSkinsRaises() {
        SkinLibrary = new TSkins(); // nothing installed
        SkinLibrary->refreshSkinList();
        // Emptied by hand so that the catalogue holds nothing, whatever the refresh found.
        SkinLibrary->catalogue.clear();
        bool asked = false;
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
        // The error must come before the dialog: the user is not asked to edit a note that cannot
        // be made.
        QVERIFY(!asked);
        QVERIFY(notes->Items.isEmpty());
        QCOMPARE(noteWindowCount(), 0);
    }

    // Creates notes 0 to 3 and records the order in which they die. Note 2 is destroyed through
    // the collection, note 1 is deleted directly, and the final call must then destroy 3 before 0.
    void destroyAllGoesNewestFirst() {
        QStringList order;
        QList<TNoteForm*> made;
        for (int i = 0; i < 4; ++i) {
            TNoteForm* n = notes->CreateNote();
            n->Text = QString::number(i);
            // `order` is captured by reference, so the four notes must be gone before this
            // function ends; `i` is copied, so each handler keeps the number of its own note.
            connect(n, &QObject::destroyed, this, [&order, i] { order << QString::number(i); });
            made << n;
        }
        // Note 1 is left out of the list on purpose, so it exists as a window without being an
        // item.
        notes->Items = {made[0], made[2], made[3]};
        notes->DestroyNote(made[2]);
        QCOMPARE(order, QStringList{"2"});
        QCOMPARE(notes->Items, (QList<TNoteForm*>{made[0], made[3]}));
        // A collection that still held a pointer to this note would delete it a second time in
        // DestroyAllNotes.
        delete made[1]; // gone by other means: not destroyed twice
        order.clear();
        notes->DestroyAllNotes();
        QCOMPARE(order, (QStringList{"3", "0"}));
        QVERIFY(notes->Items.isEmpty());
        QCOMPARE(noteWindowCount(), 0);
    }
};

// This macro supplies a main with a QApplication, which the note windows and dialogs need.
QTEST_MAIN(TestCollection)
#include "test_collection.moc"
