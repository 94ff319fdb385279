// SPDX-License-Identifier: GPL-3.0-or-later
// The note properties dialog and its font dialog, driven the way a user drives them: edits
// reach the note at once, OK keeps them, Cancel and closing take back text, font and both
// transparencies, a new skin keeps the note's size.
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/FontDialogUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePropertiesFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextBlock>
#include <QUrl>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Face, size, colour and style of the notes made here. The tests compare against it to see that a
// font was put back, so a font chosen in a test has to differ from it.
const TFont NoteFont{QStringLiteral("DejaVu Sans"), 40, 0, 0};

// Makes a note without a collection; the caller owns it. SkinLibrary must hold the skin already,
// which init() sees to for "Narrow" and "Wide". The fields are set before show(), since that draws
// the first picture.
std::unique_ptr<TNoteForm> makeNote(const QString& skin, const QString& text = QStringLiteral("Note")) {
    auto note = std::make_unique<TNoteForm>();
    note->Skin = SkinLibrary->getSkin(skin);
    note->Text = text;
    note->Font = NoteFont;
    // The two transparencies differ from each other and from the sliders' start value of 255, so a
    // mix-up or a value that was not loaded shows in the checks.
    note->Transp = 200;
    note->HoverTransp = 230;
    note->setPosition(20, 30);
    note->show(); // showing draws
    return note;
}

QImage picture(const TNoteForm& note) {
    return note.Surface()->shownPicture();
}
// Alpha of the middle pixel, where the paper lies. It tells whether a new transparency has really
// been drawn and not merely stored in the note.
int centreAlpha(const TNoteForm& note) {
    const QImage shown = picture(note);
    return qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2));
}
QColor centreColour(const TNoteForm& note) {
    // ARGB32 keeps colour apart from alpha, so the paper's colour can be compared although the
    // note is drawn partly transparent.
    const QImage shown = picture(note).convertToFormat(QImage::Format_ARGB32);
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// What the dialogs run through execModal do while they are open; each handler must close
// its dialog (one left open is cancelled, so that a failing test does not hang).
struct Drive {
    // The empty defaults let a test name just the handlers it needs. An empty std::function counts
    // as false, and drive() skips it.
    std::function<void(TNotePropertiesForm&)> properties = {};
    std::function<void(TFontDialog&)> font = {};
    std::function<void(QColorDialog&)> colour = {};
};

// The struct is copied into the hook because dialogs open after drive() has returned. The handlers
// often hold references to variables of the test, which is why cleanup() takes the hook away. A
// further call of drive() puts new handlers in place of the old ones.
void drive(Drive d) {
    driveDialogs([d](QDialog& dialog) {
        if (auto* p = qobject_cast<TNotePropertiesForm*>(&dialog); p && d.properties)
            d.properties(*p);
        else if (auto* f = qobject_cast<TFontDialog*>(&dialog); f && d.font)
            d.font(*f);
        else if (auto* c = qobject_cast<QColorDialog*>(&dialog); c && d.colour)
            d.colour(*c);
    });
}

// Setting the index from code does not emit activated(), which Qt keeps for a choice made by the
// user. It is emitted by hand so that the dialog reacts as it does to a click.
void chooseSkin(TNotePropertiesForm& form, const QString& name) {
    const int i = form.cbSkin->findText(name);
    QVERIFY2(i >= 0, qPrintable(name));
    form.cbSkin->setCurrentIndex(i);
    emit form.cbSkin->activated(i);
}

} // namespace

// Most tests make a note, set handlers with drive() and call ShowProperties(), which returns when
// the dialog has closed. Dialogs nest: a click in the properties handler opens the font dialog,
// whose handler may open the colour dialog, and each click returns when its dialog is done. A
// failed check in a handler leaves that handler alone, so results that matter are checked again
// outside.
class TestProperties : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    // The order counts. The environment comes first, then the texts, then the two packages, and
    // the library last, because refreshSkinList() reads what is in the folder at that moment. The
    // skins differ in width and colour, so a change of skin shows in both size and picture.
    void init() {
        env = std::make_unique<TestEnv>();
        TrDebug = false;
        InitTranslations();
        QVERIFY(SkinPackage("Narrow", 200, 300)
                    .paper(QColor(250, 230, 90))
                    .margin(10)
                    .write(SkinsFolder + "narrow.TKSkin"));
        QVERIFY(SkinPackage("Wide", 400, 300)
                    .paper(QColor(40, 60, 220))
                    .margin(10)
                    .write(SkinsFolder + "wide.TKSkin"));
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        QCOMPARE(SkinLibrary->catalogue.size(), 2);
    }
    // Undoes init() in reverse. Notes are locals of the tests and are gone by now, so none still
    // uses a skin when the library is deleted. The null pointer keeps later code from reaching the
    // deleted library.
    void cleanup() {
        Dialogs::setDialogHook({});
        delete SkinLibrary;
        SkinLibrary = nullptr;
        FreeTranslations();
        TrDebug = false;
        env.reset();
    }

    void opening() {
        // A package installed after the library was read is offered: the list is read anew.
        QVERIFY(
            SkinPackage("Added", 300, 300).paper(Qt::green).margin(10).write(SkinsFolder + "added.TKSkin"));
        // Building the form is what reads the skin folder again: "Added" was written after init()
        // had filled the library, and no refresh is called in between.
        TNotePropertiesForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Tackly - Note Properties"));
        QCOMPARE(form.TntLabel2->text(), QStringLiteral("Text"));
        QCOMPARE(form.TntLabel1->text(), QStringLiteral("Skin"));
        QCOMPARE(form.Label4->text(), QStringLiteral("Transparency"));
        QCOMPARE(form.TntLabel21->text(), QStringLiteral("Hover Transparency"));
        QCOMPARE(form.Label7->text(), QStringLiteral("Get More Skins..."));
        QCOMPARE(form.Button1->text(), QStringLiteral("Font"));
        QCOMPARE(form.bOk->text(), QStringLiteral("OK"));
        QCOMPARE(form.bCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(form.StaticText1->text().startsWith(
            QStringLiteral("More Notes options are available via Context Menu or Notes List")));
        QCOMPARE(form.Image1->size(), QSize(32, 32));

        QStringList skins;
        for (int i = 0; i < form.cbSkin->count(); ++i)
            skins << form.cbSkin->itemText(i);
        QCOMPARE(skins, (QStringList{"Added", "Narrow", "Wide"}));
        // No note has been loaded yet, so no skin is chosen and the sliders stand at their
        // maximum.
        QCOMPARE(form.cbSkin->currentIndex(), -1);
        QVERIFY(!form.cbSkin->isEditable());

        for (QSlider* slider : {form.tbTransp, form.tbTranspHover}) {
            // The minimum of 1 means that no slider position makes a note vanish altogether.
            QCOMPARE(slider->minimum(), 1);
            QCOMPARE(slider->maximum(), 255);
            QCOMPARE(slider->pageStep(), 20);
            QCOMPARE(slider->value(), 255);
        }
        QCOMPARE(form.mText->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(form.bOk->isDefault());

        QCOMPARE(form.windowType(), Qt::Window); // not a transient: its own taskbar entry
        QVERIFY(form.isWindow() && !form.parentWidget());
        QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Equal limits give the dialog a fixed size, so the user cannot resize it.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        // The default look.
        form.show();
        QCOMPARE(form.size(), QSize(476, 379));
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 476, 94));
        QCOMPARE(form.Panel1->palette().color(QPalette::Window), QColor(255, 255, 215));
        QCOMPARE(form.Image1->geometry(), QRect(5, 8, 32, 32));
        QCOMPARE(form.mText->x(), 137);
        QCOMPARE(form.mText->geometry().right(), 464);
        QCOMPARE(form.Button1->geometry(), QRect(222, 343, 75, 25));
        // OK spans 309 to 383 and Cancel starts at 390. Cancel ends at 390 + 75 - 1 = 464, in line
        // with the right edge of the text box checked above.
        QCOMPARE(form.bOk->geometry(), QRect(309, 343, 75, 25));
        QCOMPARE(form.bCancel->geometry(), QRect(390, 343, 75, 25));
        QCOMPARE(form.Label7->x(), 11);
        // Everything fits: nothing is squeezed below what it asks for.
        for (QWidget* w : form.findChildren<QWidget*>())
            if (w->isVisibleTo(&form) && w->parentWidget() == &form)
                QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(w->objectName()));
    }

    void longCaptionsGrowTheDialog() {
        const QString help = QStringLiteral("Lorem ipsum dolor sit amet. ").repeated(30);
        // Each entry is a string number and its text: 415 is the caption of the hover slider and
        // 401 the help text at the top. The help is 30 sentences long so that it has to wrap over
        // many lines.
        writeFile(LocalesFolder + "long.TKLocale",
                  "\xEF\xBB\xBFLOCALE_NAME=Long\n415=Transparency while the mouse pointer is over the note\n"
                  "401=" +
                      help.toUtf8() + "\n");
        // The language has to be chosen before the form is built, because the captions are set
        // during construction.
        selectLanguage("long.TKLocale");
        TNotePropertiesForm form;
        form.show();
        QCOMPARE(form.TntLabel21->text(),
                 QStringLiteral("Transparency while the mouse pointer is over the note"));
        QVERIFY(form.width() > 456);
        for (QLabel* label : {form.TntLabel2, form.TntLabel1, form.Label4, form.TntLabel21, form.Label7})
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        // The help text wraps, so its height depends on its width; the label must be as high as
        // its text needs at the width it got.
        QVERIFY(form.StaticText1->height() >= form.StaticText1->heightForWidth(form.StaticText1->width()));
        QVERIFY(form.mText->height() >= 117);
        // 328 is the width of the text box in the default look, from 137 to 464 inclusive. Long
        // captions may widen the dialog but not narrow the box.
        QVERIFY(form.mText->width() >= 328);
        QVERIFY(form.bCancel->geometry().right() < form.width());
        QVERIFY(form.bCancel->geometry().bottom() < form.height());
    }

    void debugCaptionsLeaveFontAlone() {
        // Set before the form is built, since the captions are read then. The string number stands
        // before the translated part, and the "Tackly - " of the title stays in front of it.
        TrDebug = true;
        TNotePropertiesForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Tackly - 400:Note Properties"));
        QCOMPARE(form.TntLabel2->text(), QStringLiteral("408:Text"));
        QCOMPARE(form.Label7->text(), QStringLiteral("412:Get More Skins..."));
        QCOMPARE(form.Button1->text(), QStringLiteral("353:Font"));
    }

    void loadFromNote() {
        // The text is chosen to be hard to carry through the editor unchanged: an empty line, and
        // a no-break space, which QPlainTextEdit's toPlainText() turns into a plain space. The
        // note must still hold U+00A0 after loading.
        auto note = makeNote("Wide", QStringLiteral(u"one\r\ntwo\r\n\r\nfour\u00A0!"));
        const QImage before = picture(*note);
        TNotePropertiesForm form;
        form.LoadFromNote(note.get());
        QCOMPARE(form.EditedNote.data(), note.get());
        // The two line ends in a row give an empty third block, so "four" is the fourth block and
        // has number 3.
        QCOMPARE(form.mText->blockCount(), 4);
        QCOMPARE(form.mText->document()->findBlockByNumber(3).text(), QStringLiteral(u"four\u00A0!"));
        QCOMPARE(form.cbSkin->currentText(), QStringLiteral("Wide"));
        QCOMPARE(form.tbTransp->value(), 200);
        QCOMPARE(form.tbTranspHover->value(), 230);
        // The Saved fields hold the note as it was when loaded, and later edits to the note must
        // not change them.
        QCOMPARE(form.SavedText, note->Text);
        QCOMPARE(form.SavedFont, NoteFont);
        QCOMPARE(form.SavedTransp, quint8(200));
        QCOMPARE(form.SavedHoverTransp, quint8(230));
        // Binding writes the same text back and changes nothing in the note.
        QCOMPARE(note->Text, QStringLiteral(u"one\r\ntwo\r\n\r\nfour\u00A0!"));
        QCOMPARE(note->Transp, quint8(200));
        QCOMPARE(note->HoverTransp, quint8(230));
        QCOMPARE(picture(*note), before);
    }

    void editsThenClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("window closed") << "close" << false;
    }

    // The same edits are made in each row and just the way of closing differs. While the dialog is
    // open the note must follow each edit; after it has closed, the note has either all of the
    // edits or none.
    void editsThenClose() {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        auto note = makeNote("Narrow", "one\r\ntwo");
        const QSize size = note->size();
        const TFont chosen{QStringLiteral("DejaVu Serif"), 30, ColorToWin(QColor(10, 20, 30)),
                           fsBold | fsUnderline};
        // A failed check ends the handler early and the dialog is then cancelled, which could pass
        // for an expected Cancel. The flag proves that the handler got to its end.
        bool ran = false;
        drive({.properties =
                   [&](TNotePropertiesForm& form) {
                       // Activation puts the caret at the end of the text.
                       QTRY_VERIFY(form.isActiveWindow());
                       QCOMPARE(QApplication::focusWidget(), form.mText);
                       // The editor counts a line end as one character: 3 + 1 + 3 = 7, while the
                       // note's own text is 8 long.
                       QCOMPARE(form.mText->textCursor().position(), 7);
                       QVERIFY(!form.mText->textCursor().hasSelection());

                       QImage shown = picture(*note);
                       QTest::keyClicks(form.mText, "!");
                       QCOMPARE(note->Text, QStringLiteral("one\r\ntwo!"));
                       QVERIFY(picture(*note) != shown);
                       QTest::keyClick(form.mText, Qt::Key_Return);
                       QTest::keyClicks(form.mText, "3");
                       QCOMPARE(note->Text, QStringLiteral("one\r\ntwo!\r\n3"));
                       QVERIFY(form.isVisible()); // Enter in the text box is a line break

                       // Home takes the slider to its minimum, 1. Page Down on the other one goes
                       // a page step down, from 230 to 210.
                       QTest::keyClick(form.tbTransp, Qt::Key_Home);
                       QCOMPARE(note->Transp, quint8(1));
                       QCOMPARE(centreAlpha(*note), 1); // nearly invisible at once
                       QTest::keyClick(form.tbTranspHover, Qt::Key_PageDown);
                       QCOMPARE(note->HoverTransp, quint8(210));

                       shown = picture(*note);
                       // This click returns after the font dialog has closed. The font handler
                       // below, and the colour handler inside it, have both run by the next line.
                       QTest::mouseClick(form.Button1, Qt::LeftButton);
                       QVERIFY(form.isVisible());
                       QCOMPARE(note->Font, chosen);
                       QVERIFY(picture(*note) != shown);
                       QCOMPARE(note->size(), size);

                       // Enter is sent to a slider because in the text box it breaks the line;
                       // from the slider it reaches the default button, OK. Escape is sent to the
                       // text box, which must let it through to the dialog.
                       if (how == "ok")
                           QTest::mouseClick(form.bOk, Qt::LeftButton);
                       else if (how == "enter")
                           QTest::keyClick(form.tbTransp, Qt::Key_Return);
                       else if (how == "cancel")
                           QTest::mouseClick(form.bCancel, Qt::LeftButton);
                       else if (how == "escape")
                           QTest::keyClick(form.mText, Qt::Key_Escape);
                       else if (how == "close")
                           form.close();
                       ran = true;
                   },
               .font =
                   [&](TFontDialog& dialog) {
                       QCOMPARE(dialog.selectedFont(), NoteFont);
                       // The name is typed into the box instead of picked from the list. The
                       // clicks on Bold and Underline turn both on because the note's font starts
                       // with no style.
                       dialog.cbFace->setEditText(chosen.Name);
                       dialog.eSize->setValue(chosen.Size);
                       QTest::mouseClick(dialog.cbBold, Qt::LeftButton);
                       QTest::mouseClick(dialog.cbUnderline, Qt::LeftButton);
                       QTest::mouseClick(dialog.bColor, Qt::LeftButton);
                       QTest::mouseClick(dialog.bOk, Qt::LeftButton);
                   },
               .colour =
                   [](QColorDialog& dialog) {
                       dialog.setCurrentColor(QColor(10, 20, 30));
                       dialog.accept();
                   }});
        // Taken before the dialog opens, as the picture that a cancelled dialog has to bring back.
        const QImage shownBefore = picture(*note);
        const bool ok = note->ShowProperties();
        QVERIFY(ran);
        QCOMPARE(ok, kept);
        if (kept) {
            QCOMPARE(note->Text, QStringLiteral("one\r\ntwo!\r\n3"));
            QCOMPARE(note->Transp, quint8(1));
            QCOMPARE(note->HoverTransp, quint8(210));
            QCOMPARE(note->Font, chosen);
            QCOMPARE(centreAlpha(*note), 1);
        } else {
            QCOMPARE(note->Text, QStringLiteral("one\r\ntwo"));
            QCOMPARE(note->Transp, quint8(200));
            QCOMPARE(note->HoverTransp, quint8(230));
            QCOMPARE(note->Font, NoteFont);
            // Drawn again as it was.
            QCOMPARE(picture(*note), shownBefore);
        }
    }

    void cancelledFontDialogChangesNothing() {
        auto note = makeNote("Narrow");
        const QImage shown = picture(*note);
        drive({.properties =
                   [&](TNotePropertiesForm& form) {
                       QTest::mouseClick(form.Button1, Qt::LeftButton);
                       QCOMPARE(note->Font, NoteFont);
                       QCOMPARE(picture(*note), shown);
                       // Accepting matters here: Cancel would restore the saved font and so hide a
                       // change that had leaked from the cancelled font dialog into the note.
                       form.accept();
                   },
               .font =
                   [](TFontDialog& dialog) {
                       QTest::mouseClick(dialog.cbItalic, Qt::LeftButton);
                       QTest::mouseClick(dialog.bCancel, Qt::LeftButton);
                   }});
        QVERIFY(note->ShowProperties());
        QCOMPARE(note->Font, NoteFont);
    }

    // The properties dialog is a stay-on-top window. While the font dialog is open it gives that
    // up and the font dialog has it instead; afterwards it gets it back. The flags of the native
    // window are checked as well, because the widget's own state alone would not show that the
    // live window was switched.
    void fontDialogOpensOutsideTheTopBand() {
        auto note = makeNote("Narrow");
        bool seen = false;
        drive({.properties =
                   [&](TNotePropertiesForm& form) {
                       QVERIFY(form.staysOnTop());
                       QTest::mouseClick(form.Button1, Qt::LeftButton);
                       // The font handler sets this after its own checks, so it also fails when no
                       // font dialog opened or one of those checks failed.
                       QVERIFY(seen);
                       QVERIFY(form.staysOnTop());
                       QVERIFY(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
                       QVERIFY(form.isVisible());
                       form.reject();
                   },
               .font =
                   [&](TFontDialog& dialog) {
                       auto* form = qobject_cast<TNotePropertiesForm*>(dialog.parentWidget());
                       QVERIFY(form);
                       QVERIFY(!form->staysOnTop());
                       QVERIFY(!form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
                       QVERIFY(form->isVisible()); // switched on the live window, not hidden
                       QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                       seen = true;
                       dialog.reject();
                   }});
        QVERIFY(!note->ShowProperties());
    }

    // The new scale keeps the length of the larger side. Narrow at 1.0 is 300 high, and Wide's
    // larger side is 400, so 300 / 400 = 0.75. Wide at 0.6 is 240 wide, and 240 / 300 = 0.8 for
    // Narrow.
    void skinChangeKeepsTheNoteSize_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("200 x 300 to 400 x 300") << "Narrow" << 1.0 << "Wide" << 0.75 << QColor(40, 60, 220);
        QTest::newRow("400 x 300 to 200 x 300") << "Wide" << 0.6 << "Narrow" << 0.8 << QColor(250, 230, 90);
        // No limits: the larger side simply keeps its size.
        QTest::newRow("large") << "Narrow" << 3.0 << "Wide" << 2.25 << QColor(40, 60, 220);
        QTest::newRow("same skin") << "Wide" << 0.5 << "Wide" << 0.5 << QColor(40, 60, 220);
    }

    // size() must stay the same although the two skins have different shapes: in the first row the
    // scaled skin goes from 200 x 300 to 300 x 225.
    void skinChangeKeepsTheNoteSize() {
        QFETCH(QString, from);
        QFETCH(double, scale);
        QFETCH(QString, to);
        QFETCH(double, expected);
        QFETCH(QColor, colour);
        auto note = makeNote(from);
        note->Scale = scale;
        // The scale was changed after the first drawing, so the note is drawn again before its
        // size is read.
        note->Redraw();
        const QSize size = note->size();
        const QPoint corner = note->position();
        drive({.properties = [&](TNotePropertiesForm& form) {
            QCOMPARE(form.cbSkin->currentText(), from);
            // Gives Cancel something to take back, so that the end of the test can tell the
            // restored text from the skin and scale that stay.
            QTest::keyClicks(form.mText, "x");
            chooseSkin(form, to);
            QCOMPARE(note->Skin->name, to);
            // QCOMPARE allows a tiny relative difference between doubles, so a scale that is off
            // by rounding still passes.
            QCOMPARE(note->Scale, expected);
            QCOMPARE(note->size(), size);
            QCOMPARE(note->position(), corner);
            const QColor c = centreColour(*note);
            // The three channel differences together may come to 3, which leaves room for rounding
            // in a partly transparent picture. The papers of the two skins are much further apart
            // than that.
            QVERIFY2(qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                             qAbs(c.blue() - colour.blue()) <=
                         3,
                     qPrintable(c.name()));
            form.reject();
        }});
        QVERIFY(!note->ShowProperties());
        // Cancel takes back the text, not the skin and scale.
        QCOMPARE(note->Text, QStringLiteral("Note"));
        QCOMPARE(note->Skin->name, to);
        QCOMPARE(note->Scale, expected);
        QCOMPARE(note->size(), size);
    }

    void noteWithUninstalledSkin() {
        QVERIFY(SkinPackage("Gone", 300, 300).paper(Qt::red).margin(10).write(SkinsFolder + "gone.TKSkin"));
        // The library has to learn of the package before makeNote() asks for it. The file is
        // removed afterwards, so the note keeps a loaded skin that the dialog can no longer list.
        SkinLibrary->refreshSkinList();
        auto note = makeNote("Gone");
        QVERIFY(note->Skin);
        QVERIFY(QFile::remove(SkinsFolder + "gone.TKSkin"));
        drive({.properties = [&](TNotePropertiesForm& form) {
            QCOMPARE(form.cbSkin->count(), 2);
            // A skin that is not in the list leaves the box without a choice. Closing the dialog
            // must not take that for a new choice and change the note's skin.
            QCOMPARE(form.cbSkin->currentIndex(), -1);
            QCOMPARE(form.cbSkin->currentText(), QString());
            form.reject();
        }});
        QVERIFY(!note->ShowProperties());
        QCOMPARE(note->Skin->name, QStringLiteral("Gone"));
    }

    void skinRemovedWhileOpen() {
        QVERIFY(SkinPackage("Late", 300, 300).paper(Qt::red).margin(10).write(SkinsFolder + "late.TKSkin"));
        auto note = makeNote("Narrow");
        TNotePropertiesForm form;
        form.LoadFromNote(note.get());
        // The form read the list while the file was there, so "Late" can still be picked although
        // its package can no longer be loaded.
        QVERIFY(QFile::remove(SkinsFolder + "late.TKSkin"));
        const int i = form.cbSkin->findText("Late");
        QVERIFY(i >= 0);
        form.cbSkin->setCurrentIndex(i);
        // The handler is called directly because an exception must not pass through Qt's signal
        // delivery. After the failure the box has to show the note's real skin again, and the note
        // keeps skin and scale.
        QVERIFY_THROWS_EXCEPTION(TacklyError, form.cbSkinChange(i));
        QCOMPARE(form.cbSkin->currentText(), QStringLiteral("Narrow"));
        QCOMPARE(note->Skin->name, QStringLiteral("Narrow"));
        QCOMPARE(note->Scale, 1.0);
    }

    void zeroTransparency_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void zeroTransparency() {
        QFETCH(bool, ok);
        auto note = makeNote("Narrow");
        note->Transp = 0;
        note->HoverTransp = 0;
        // Draws the note with the new values, since assigning the fields does not by itself change
        // the picture.
        note->Redraw();
        drive({.properties = [&](TNotePropertiesForm& form) {
            // The sliders hold 1..255, and moving them to 1 reaches the note.
            QCOMPARE(form.tbTransp->value(), 1);
            QCOMPARE(note->Transp, quint8(1));
            QCOMPARE(note->HoverTransp, quint8(1));
            QCOMPARE(centreAlpha(*note), 1);
            QTest::mouseClick(ok ? form.bOk : form.bCancel, Qt::LeftButton);
        }});
        QCOMPARE(note->ShowProperties(), ok);
        // Opening the dialog has already raised both values to 1. OK keeps that, and Cancel has to
        // go back to the 0 saved on loading, not to the lowest value the sliders can show.
        QCOMPARE(note->Transp, quint8(ok ? 1 : 0));
        QCOMPARE(note->HoverTransp, quint8(ok ? 1 : 0));
        QCOMPARE(centreAlpha(*note), ok ? 1 : 0);
    }

    // The sliders start at 255, and setting a slider to the value it already has emits no signal.
    // Loading must therefore be right without relying on a change being reported.
    void opaqueNoteIsLeftAlone() {
        auto note = makeNote("Narrow");
        note->Transp = 255;
        note->HoverTransp = 255;
        TNotePropertiesForm form;
        form.LoadFromNote(note.get());
        QCOMPARE(note->Transp, quint8(255));
        QCOMPARE(form.tbTranspHover->value(), 255);
    }

    // The note is destroyed under the open form, and EditedNote becomes null by itself. Typing,
    // moving a slider, choosing a skin and cancelling then all run with no note; the test passes
    // if they return.
    void noteGoneWhileOpen() {
        auto note = makeNote("Narrow");
        TNotePropertiesForm form;
        form.LoadFromNote(note.get());
        note.reset();
        QCOMPARE(form.EditedNote.data(), nullptr);
        QTest::keyClicks(form.mText, "x");
        form.tbTransp->setValue(5);
        chooseSkin(form, "Wide");
        form.reject();
    }

    // The colour decides. If it is still the old skin's default, the font takes the new skin's
    // colour; if the rest is the default as well, it takes the new font whole. A chosen colour
    // keeps the font entirely, even where face and size equal the old default. The two default
    // fonts are repeated in the test below and must stay the same in both.
    void fontAfterSkinChange_data() {
        QTest::addColumn<TFont>("font");
        QTest::addColumn<TFont>("expected");
        const TFont oldDefault{QStringLiteral("Tahoma"), 49, 0x20333A, 0};
        const TFont newDefault{QStringLiteral("DejaVu Sans"), 42, 0xD6EAF3, 0};
        QTest::newRow("never changed: the new skin's font") << oldDefault << newDefault;
        QTest::newRow("face chosen: the new skin's colour")
            << TFont{QStringLiteral("Liberation Serif"), 49, 0x20333A, 0}
            << TFont{QStringLiteral("Liberation Serif"), 49, 0xD6EAF3, 0};
        QTest::newRow("size and style chosen: the new skin's colour")
            << TFont{QStringLiteral("Tahoma"), 60, 0x20333A, 3}
            << TFont{QStringLiteral("Tahoma"), 60, 0xD6EAF3, 3};
        QTest::newRow("colour chosen: kept") << TFont{QStringLiteral("Tahoma"), 49, 0x0000FF, 0}
                                             << TFont{QStringLiteral("Tahoma"), 49, 0x0000FF, 0};
        QTest::newRow("all chosen: kept") << TFont{QStringLiteral("Arial"), 20, 0x123456, 1}
                                          << TFont{QStringLiteral("Arial"), 20, 0x123456, 1};
    }
    void fontAfterSkinChange() {
        QFETCH(TFont, font);
        QFETCH(TFont, expected);
        const TFont oldDefault{QStringLiteral("Tahoma"), 49, 0x20333A, 0};
        const TFont newDefault{QStringLiteral("DejaVu Sans"), 42, 0xD6EAF3, 0};
        QCOMPARE(FontAfterSkinChange(font, oldDefault, newDefault), expected);
    }

    // Ctrl+Enter is OK from the text box, where Enter alone breaks the line.
    void controlEnterIsOk_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void controlEnterIsOk() {
        QFETCH(int, key);
        auto note = makeNote("Narrow", QString());
        drive({.properties = [&](TNotePropertiesForm& form) {
            QTest::keyClicks(form.mText, "ab");
            QTest::keyClick(form.mText, Qt::Key_Return);
            QTest::keyClicks(form.mText, "c");
            QTest::keyClick(form.mText, Qt::Key(key), Qt::ControlModifier);
            // If Ctrl+Enter did not close the dialog, cancelling it here lets the test fail on the
            // result of ShowProperties().
            if (form.isVisible())
                form.reject();
        }});
        QVERIFY(note->ShowProperties());
        QCOMPARE(note->Text, QStringLiteral("ab\r\nc"));
    }

    // Cancel or Escape on a new note with typed text asks first: Yes (the default) discards,
    // No goes back to the dialog with the text.
    void newNoteWithTextAsksBeforeCancel_data() {
        QTest::addColumn<bool>("newNote");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QStringList>("asked");
        const QStringList asked{QStringLiteral("Discard the new note and the text you typed?")};
        QTest::newRow("new, typed, Cancel") << true << "Hello" << false << asked;
        QTest::newRow("new, typed, Escape") << true << "Hello" << true << asked;
        QTest::newRow("new, untouched") << true << "" << false << QStringList();
        QTest::newRow("existing, typed") << false << "Hello" << false << QStringList();
    }
    // Each cancelled row ends with an empty note. What differs is whether a question was asked,
    // which depends on both the new-note flag and typed text: an untouched new note and an
    // existing note with typing close without one.
    void newNoteWithTextAsksBeforeCancel() {
        QFETCH(bool, newNote);
        QFETCH(QString, typed);
        QFETCH(bool, escape);
        QFETCH(QStringList, asked);
        auto note = makeNote("Narrow", QString());
        // Starts with an empty queue, so the answers used are the ones queued below.
        Dialogs::clearQueuedAnswers();
        const auto cancel = [escape](TNotePropertiesForm& form) {
            if (escape)
                QTest::keyClick(form.mText, Qt::Key_Escape);
            else
                form.bCancel->click();
        };
        bool stayed = false;
        drive({.properties = [&](TNotePropertiesForm& form) {
            QTest::keyClicks(form.mText, typed);
            if (!asked.isEmpty()) {
                // The answer must be queued before cancelling, because the question is asked and
                // answered inside that call. After No the dialog has to be open still, with the
                // typed text in the note.
                Dialogs::queueAnswer(QMessageBox::No);
                cancel(form);
                stayed = form.isVisible() && note->Text == typed;
                Dialogs::queueAnswer(QMessageBox::Yes);
            }
            cancel(form);
        }});
        QVERIFY(!note->ShowProperties(newNote));
        // The question comes twice in these rows, once answered No and once Yes, so the list of
        // texts is doubled.
        QCOMPARE(Dialogs::answeredTexts(), asked.isEmpty() ? QStringList() : asked + asked);
        QCOMPARE(stayed, !asked.isEmpty());
        QCOMPARE(note->Text, QString()); // Cancel took the text back
    }

    void getMoreSkins() {
        // Has to exist before the click, so that the address is recorded here and can be compared.
        UrlCatcher catcher;
        SiteUrl = "https://tackly.example.org";
        auto note = makeNote("Narrow");
        drive({.properties = [&](TNotePropertiesForm& form) {
            QTest::mouseClick(form.Label7, Qt::LeftButton, {}, form.Label7->rect().center());
            form.reject();
        }});
        note->ShowProperties();
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first().toString(),
                 QStringLiteral("https://tackly.example.org/index.php?page=download-skins"));
    }

    void fontDialogRoundTrip_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("style");
        QTest::addColumn<qint32>("colour");
        const QString faces[] = {"DejaVu Sans", "Liberation Serif", "No Such Face", "Tahoma"};
        const int sizes[] = {8, 49, 1, 5000};
        const qint32 colours[] = {0, 0x00123456, 0x00FFFFFF, qint32(0x80000008)};
        // The 16 rows are all combinations of the four style bits. The low two bits pick the face
        // and the high two the size, so each pair of them occurs once, and the shifted index lets
        // each face meet each colour. Style 6 takes face 2, size 49 and colour 3.
        for (int style = 0; style < 16; ++style)
            QTest::addRow("style %d", style)
                << faces[style % 4] << sizes[(style / 4) % 4] << style << colours[(style + style / 4) % 4];
    }

    void fontDialogRoundTrip() {
        QFETCH(QString, face);
        QFETCH(int, size);
        QFETCH(int, style);
        QFETCH(qint32, colour);
        const TFont font{face, size, colour, style};
        TFontDialog dialog;
        dialog.setSelectedFont(font);
        QCOMPARE(dialog.cbBold->isChecked(), bool(style & fsBold));
        QCOMPARE(dialog.cbItalic->isChecked(), bool(style & fsItalic));
        QCOMPARE(dialog.cbUnderline->isChecked(), bool(style & fsUnderline));
        QCOMPARE(dialog.cbStrikeOut->isChecked(), bool(style & fsStrikeOut));
        // The sizes 1 and 5000 are in the table because a spin box silently clamps what lies
        // outside its range; a narrower range would change the stored size.
        QCOMPARE(dialog.eSize->value(), size);
        QCOMPARE(dialog.selectedFont(), font);
        // The sample shows the font.
        QCOMPARE(dialog.lPreview->font().bold(), bool(style & fsBold));
        QCOMPARE(dialog.lPreview->font().strikeOut(), bool(style & fsStrikeOut));

        // Every bit turned over by the user, and back.
        dialog.show();
        // Real clicks need the dialog shown first. Turning all four boxes over flips the four bits
        // of 15, so style 6 becomes 9, and the second round must give back the font that was set.
        for (QCheckBox* box : {dialog.cbBold, dialog.cbItalic, dialog.cbUnderline, dialog.cbStrikeOut})
            QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(dialog.selectedFont().Style, style ^ 15);
        for (QCheckBox* box : {dialog.cbBold, dialog.cbItalic, dialog.cbUnderline, dialog.cbStrikeOut})
            QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(dialog.selectedFont(), font);

        // A colour picked replaces a system colour too.
        drive({.colour = [](QColorDialog& d) {
            d.setCurrentColor(QColor(0x12, 0xAB, 0xEF));
            d.accept();
        }});
        QTest::mouseClick(dialog.bColor, Qt::LeftButton);
        // The stored colour has red in the lowest byte and blue in the third: red 12, green AB and
        // blue EF give 00EFAB12.
        QCOMPARE(dialog.selectedFont().Color, qint32(0x00EFAB12));
        QCOMPARE(dialog.lPreview->palette().color(QPalette::WindowText), QColor(0x12, 0xAB, 0xEF));
        // A colour dialog cancelled leaves the colour alone.
        drive({.colour = [](QColorDialog& d) {
            d.setCurrentColor(Qt::red);
            d.reject();
        }});
        QTest::mouseClick(dialog.bColor, Qt::LeftButton);
        QCOMPARE(dialog.selectedFont().Color, qint32(0x00EFAB12));
    }

    // A face that is not installed is named with the one the text is really drawn with.
    void fontDialogNamesTheFaceInUse() {
        // Asks Qt which family it really uses for the missing name. The substitute depends on the
        // fonts of the machine, so the expected text cannot be written out. The next line makes
        // sure that there is a substitute with another name.
        const QString drawn = QFontInfo(QFont(QStringLiteral("No Such Face"))).family();
        QVERIFY(!drawn.isEmpty() && drawn != QStringLiteral("No Such Face"));
        TFontDialog dialog;
        dialog.setSelectedFont({QStringLiteral("No Such Face"), 49, 0, 0});
        // isVisible() is false for a child of a window that is not shown, so the checks on the
        // label need the dialog open.
        dialog.show();
        QVERIFY(dialog.lFaceShown->isVisible());
        QCOMPARE(dialog.lFaceShown->text(), QStringLiteral("No Such Face (shown as %1)").arg(drawn));
        QCOMPARE(dialog.selectedFont().Name, QStringLiteral("No Such Face")); // kept as stored

        // The user's choice of an installed face: nothing to explain.
        dialog.cbFace->setEditText(QStringLiteral("Liberation Serif"));
        QVERIFY(!dialog.lFaceShown->isVisible());
        dialog.setSelectedFont({QStringLiteral("DejaVu Sans"), 12, 0, 0});
        QVERIFY(!dialog.lFaceShown->isVisible());
    }

    // Our font dialog and Qt's colour dialog take their texts from the string table.
    void fontAndColourDialogsFollowTheLanguage() {
        // Holds a few strings on purpose, so that both a translated text and the English fallback
        // can be seen. The umlaut is written as its UTF-8 bytes, and "\\n" puts a backslash and an
        // "n" into the file, which keeps entry 346 on one line.
        writeFile(LocalesFolder + "de.TKLocale",
                  "\xEF\xBB\xBFLOCALE_NAME=Deutsch\n6=Abbrechen\n323=Schrift\n324=&Schriftart:\n"
                  "331=F&arbe...\n333=Farbe w\xC3\xA4hlen\n334=&Grundfarben\n346=Zeiger bei %1, %2\\nESC\n");
        selectLanguage("de.TKLocale");
        TFontDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tackly - Schrift"));
        QCOMPARE(dialog.bColor->text(), QStringLiteral("F&arbe..."));
        // These labels have no member to ask for, so the texts of all labels are gathered and
        // searched.
        QStringList labels;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            labels << l->text();
        QVERIFY2(labels.contains("&Schriftart:"), qPrintable(labels.join('|')));
        QVERIFY(labels.contains("&Size:")); // missing in the file: the English text
        bool seen = false;
        drive({.colour = [&](QColorDialog& colour) {
            seen = true;
            QCOMPARE(colour.windowTitle(), QStringLiteral("Tackly - Farbe wählen"));
            QStringList texts;
            for (QLabel* l : colour.findChildren<QLabel*>())
                texts << l->text();
            for (QPushButton* b : colour.findChildren<QPushButton*>())
                texts << b->text();
            QVERIFY2(texts.contains("&Grundfarben"), qPrintable(texts.join('|')));
            // Also missing from the locale file. The spelling "colours" shows that the text comes
            // from the program's own table, since Qt writes "colors".
            QVERIFY(texts.contains("&Custom colours"));
            QVERIFY(texts.contains("Abbrechen"));
            colour.reject();
        }});
        dialog.bColorClick();
        // The checks on the colour dialog sit in its handler and would be skipped without notice
        // if it never opened.
        QVERIFY(seen);
        // Only while it is open: Qt's own texts elsewhere stay Qt's.
        QCOMPARE(QCoreApplication::translate("QColorDialog", "&Basic colors"),
                 QStringLiteral("&Basic colors"));
    }

    void fontDialogChoose() {
        TFont font{QStringLiteral("DejaVu Sans"), 12, 0x000000FF, fsItalic};
        drive({.font = [](TFontDialog& d) {
            const int serif = d.cbFace->findText(QStringLiteral("DejaVu Serif"));
            QVERIFY(serif >= 0);
            d.cbFace->setCurrentIndex(serif);
            d.eSize->setValue(20);
            QTest::mouseClick(d.cbStrikeOut, Qt::LeftButton);
            // Enter in the size box has to take over the value and work as OK, so no button is
            // clicked here.
            QTest::keyClick(d.eSize, Qt::Key_Return);
        }});
        QVERIFY(TFontDialog::choose(font));
        // The colour was not touched and comes back as it was; strike-out is added to the italic
        // that the font came with.
        QCOMPARE(font, (TFont{QStringLiteral("DejaVu Serif"), 20, 0x000000FF, fsItalic | fsStrikeOut}));

        // The second round starts from the result of the first. Bold is switched on and Escape
        // pressed, so choose() must return false and leave the caller's font exactly as it was.
        drive({.font = [](TFontDialog& d) {
            QTest::mouseClick(d.cbBold, Qt::LeftButton);
            QTest::keyClick(&d, Qt::Key_Escape);
        }});
        QVERIFY(!TFontDialog::choose(font));
        QCOMPARE(font, (TFont{QStringLiteral("DejaVu Serif"), 20, 0x000000FF, fsItalic | fsStrikeOut}));
    }
};

// The tests use widgets, so the main function made here has to set up a QApplication, which
// QTEST_MAIN does when the test is built with Qt Widgets.
QTEST_MAIN(TestProperties)
#include "test_properties.moc"
