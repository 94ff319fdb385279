// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "app/MainUnit.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

#include <stdexcept>

// Tests the main form: its tray menu, timers, commands and the message for an escaped exception. A
// new environment and form are built around each test, but the globals it touches live on, so a
// test that sets one has to put it back.
class TestMain : public QObject {
    Q_OBJECT

private slots:
    // The environment comes first because the translations and the form start up on the folders
    // and process state it prepares.
    void init() {
        env = std::make_unique<TestEnv>();
        InitTranslations();
        form = std::make_unique<TMainForm>();
    }
    // Takes things down in the reverse order of init. TrDebug is reset here as well as in the test
    // that sets it, because a failed check returns at once and would leave it on for the next
    // test.
    void cleanup() {
        form.reset();
        FreeTranslations();
        TrDebug = false;
        env.reset();
    }

    // The popup handler is called directly, so no menu has to appear on screen. Separators are
    // recorded as "-", which lets one list check both captions and grouping. The icon list runs
    // parallel to it: true at positions 0, 2, 4 and 11 stands for the options, the notes list, the
    // new note and the close item.
    void trayMenuItems() {
        form->TrayPopupMenuPopup();
        QStringList captions;
        QList<bool> icons;
        for (QAction* a : form->TrayPopupMenu->actions()) {
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
            icons << !a->icon().isNull();
        }
        const QStringList expected{"Tackly Options...",
                                   "-",
                                   "Notes List...",
                                   "Earlier Versions...",
                                   "Add New Note...",
                                   "Hide All Notes",
                                   "-",
                                   "Get More Skins...",
                                   "Check For Updates...",
                                   "-",
                                   "About...",
                                   "Close Tackly"};
        QCOMPARE(captions, expected);
        const QList<bool> expectedIcons{true,  false, true,  false, true,  false,
                                        false, false, false, false, false, true};
        QCOMPARE(icons, expectedIcons);
        QCOMPARE(form->TrayPopupMenu->defaultAction(), form->NOptions);
        QVERIFY(form->NOptions->font().bold());
        QCOMPARE(form->TrayIcon1->toolTip(), QString("Tackly"));
        QCOMPARE(form->TrayIcon1->contextMenu(), form->TrayPopupMenu);
    }

    // With TrDebug on, a caption carries its text number, here "250:Close Tackly". Switching the
    // flag and opening the menu again must change the caption of the same action, which shows that
    // captions are set at each opening and not just once at construction.
    void captionsFollowTheLanguageAtEachOpening() {
        TrDebug = true;
        form->TrayPopupMenuPopup();
        QCOMPARE(form->Close2501->text(), QString("250:Close Tackly"));
        TrDebug = false;
        form->TrayPopupMenuPopup();
        QCOMPARE(form->Close2501->text(), QString("Close Tackly"));
    }

    void timers() {
        QCOMPARE(form->CreateTimer.interval(), 20);
        QVERIFY(form->CreateTimer.isSingleShot());
        QCOMPARE(form->UpdateTimer.interval(), 1000);
        QVERIFY(!form->UpdateTimer.isActive());
        QCOMPARE(form->MemoryTimer.interval(), 1000);
        QVERIFY(form->MemoryTimer.isActive());
        QCOMPARE(form->TrayTimer.interval(), 333);
        QVERIFY(form->TrayTimer.isActive());
    }

    // Nested scopes count once: the inner one leaves ModalCount at 1, and its end must not drop it
    // to 0 while the outer one is still open. The timer's handler is called directly, so the test
    // need not wait for the 333 ms interval.
    void modalWindowsDetachTheTrayMenu() {
        QCOMPARE(ModalCount, 0);
        {
            Dialogs::ModalScope outer;
            QCOMPARE(ModalCount, 1);
            {
                Dialogs::ModalScope nested;
                QCOMPARE(ModalCount, 1);
            }
            QCOMPARE(ModalCount, 1);
            form->TrayTimerTimer();
            QCOMPARE(form->TrayIcon1->contextMenu(), nullptr);
            // The options command does nothing while a modal window is open.
            bool shown = false;
            // Rejecting the dialog keeps a wrongly opened one from blocking the test; it then
            // fails on `shown` instead.
            Dialogs::setDialogHook([&shown](QDialog& d) {
                shown = true;
                d.reject();
            });
            form->NOptionsClick();
            Dialogs::setDialogHook({});
            QVERIFY(!shown);
        }
        QCOMPARE(ModalCount, 0);
        form->TrayTimerTimer();
        QCOMPARE(form->TrayIcon1->contextMenu(), form->TrayPopupMenu);
    }

    // Follows one visible note, A, and one saved as hidden, H, through the commands. Showing all
    // notes must bring back A alone, since H was hidden before the command and not by it.
    void commandsHideAndShowAllNotes() {
        QVERIFY(SkinPackage("Sample", 200, 300).write(SkinsFolder + "sample.TKSkin"));
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        NoteCollection = new TNotes();
        const TXmlElement notes =
            parseFixture(notesXml({NoteXml().set("skin", "Sample").text("A"),
                                   NoteXml().set("skin", "Sample").set("visible", false).text("H")}));
        NoteCollection->LoadFromXml(&notes);
        TNoteForm* shown = NoteCollection->Items.at(0);
        TNoteForm* hidden = NoteCollection->Items.at(1);
        const auto caption = [this] {
            form->TrayPopupMenuPopup();
            return form->nHideAll->text();
        };
        // SettingsLoaded is still false at this point, so the command must not hide anything yet.
        form->RunCommand(TCommand::ToggleNotes);
        QVERIFY(shown->isVisible()); // kept for the end of the start
        SettingsLoaded = true;
        QCOMPARE(caption(), QStringLiteral("Hide All Notes"));
        form->RunCommand(TCommand::ToggleNotes);
        QVERIFY(!shown->isVisible() && !hidden->isVisible());
        QCOMPARE(caption(), QStringLiteral("Show All Notes"));
        // While a dialog is open a command changes nothing.
        ++ModalCount;
        form->RunCommand(TCommand::ShowNotes);
        --ModalCount;
        QVERIFY(!shown->isVisible());
        form->nHideAll->trigger();
        QVERIFY(shown->isVisible() && !hidden->isVisible());
        QCOMPARE(caption(), QStringLiteral("Hide All Notes"));
        // Hiding twice checks that the second command, which finds no visible note, does not
        // forget that A is to be shown again.
        form->RunCommand(TCommand::HideNotes);
        form->RunCommand(TCommand::HideNotes);
        form->RunCommand(TCommand::ShowNotes);
        QVERIFY(shown->isVisible() && !hidden->isVisible());
        // Neither the flag nor the notes are handled by cleanup, so the test resets them while the
        // form and environment still exist.
        SettingsLoaded = false;
        NoteCollection->DestroyAllNotes();
    }

    void noteMenuOpensTheProgramsDialogs_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("options") << 251 << "TOptionsForm";
        QTest::newRow("notes list") << 101 << "TNotesListForm";
        QTest::newRow("about") << 252 << "TAboutBox";
    }
    void noteMenuOpensTheProgramsDialogs() {
        QFETCH(int, item);
        QFETCH(QString, dialog);
        QStringList shown;
        Dialogs::setDialogHook([&shown](QDialog& d) {
            shown << QString::fromLatin1(d.metaObject()->className());
            d.reject();
        });
        // This note stands alone, outside any collection; its menu has to reach the main form by
        // itself.
        TNoteForm note;
        QAction* action = TaggedAction(note.PopupMenu(), item);
        QVERIFY(action);
        action->trigger();
        // The wait runs the event loop, so a dialog that opens only after trigger() has returned
        // is still seen.
        QTRY_COMPARE(shown, QStringList{dialog});

        // Once the main window is gone the note's menu opens nothing.
        form.reset();
        action->trigger();
        // Gives a postponed opening its chance to run before the list is compared again; without
        // it the check could pass too early.
        QCoreApplication::processEvents();
        Dialogs::setDialogHook({});
        QCOMPARE(shown, QStringList{dialog});
    }

    void exceptionsLeavingAHandlerAreShown_data() {
        QTest::addColumn<bool>("own");
        QTest::newRow("our error") << true;
        QTest::newRow("a library's") << false;
    }
    void exceptionsLeavingAHandlerAreShown() {
        QFETCH(bool, own);
        Dialogs::queueAnswer(QMessageBox::Ok);
        // The exception is thrown from a timer callback, so it leaves a handler that the event
        // loop called rather than the test function. The answer queued beforehand closes the
        // message box without a user.
        QTimer::singleShot(0, form.get(), [own] {
            if (own)
                raiseError("the disk is on fire");
            throw std::runtime_error("the disk is on fire");
        });
        QTRY_COMPARE(Dialogs::answeredTexts(), QStringList{"Tackly - EXCEPTION:\r\nthe disk is on fire"});
    }

    void userUpdateCheckCancelsTheTimer() {
        form->UpdateTimer.start();
        form->UpdateTimerTimer(false);
        QVERIFY(!form->UpdateTimer.isActive());
    }

private:
    // Declared before the form so that, should cleanup not run, the form is still destroyed first.
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TMainForm> form;
};

// Written out instead of using QTEST_MAIN because the tests run under TApplication, while the
// macro would create a plain QApplication.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMain test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_main.moc"
