// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/Shortcuts.h"
#include "localisation/OptionsFormUnit.h"
#include "localisation/ShortcutEdit.h"
#include "localisation/TranslationsUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace {

// Gives -1 when no item has exactly this text, which choose() turns into a failure that names the
// item.
int indexOf(const QComboBox* box, const QString& text) {
    return box->findText(text, Qt::MatchExactly);
}

// Picks an item the way a user does: the choice is applied through the combo box's signal.
void choose(TOptionsForm& form, const QString& displayName) {
    const int i = indexOf(form.cbLanguage, displayName);
    QVERIFY2(i >= 0, qPrintable(displayName));
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the next line emits it by hand. Without it the dialog would show the item but not
    // switch the language.
    form.cbLanguage->setCurrentIndex(i);
    emit form.cbLanguage->activated(i);
}

// Runs a new dialog modally; `drive` acts on it while it is open and must close it.
int runDialog(std::function<void(TOptionsForm&)> drive, std::function<void()> startUpdateCheck = {}) {
    TOptionsForm form(std::move(startUpdateCheck));
    // Installed before execModal, which blocks until the dialog closes. The cast takes for granted
    // that the dialog being driven is the options form, so `drive` must not open another kind
    // through the same hook.
    driveDialogs([drive](QDialog& dialog) { drive(static_cast<TOptionsForm&>(dialog)); });
    const int result = Dialogs::execModal(form);
    // Removed at once, because the hook would otherwise act on the next dialog that a test opens.
    Dialogs::setDialogHook({});
    return result;
}

} // namespace

// Checks the options dialog against the globals it changes: language, automatic updates, autostart
// and shortcuts. Most tests go through runDialog, which opens a form modally, lets a lambda press
// its widgets and returns how it closed; afterwards the test looks at the globals or files. The
// language is the odd one out, since it takes effect at once and has to be undone on Cancel, while
// the other settings wait for OK. Each test starts from a fresh environment with two locale files.
class TestOptionsForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        TrDebug = false;
        AutoUpdate = true;
        // The German file is UTF-16 with CR LF and the Greek one UTF-8 with a byte order mark and
        // plain LF, so both encodings are read. Each translates just a few numbers, so that the
        // tests can also see the built-in text used for the rest.
        writeFile(LocalesFolder + "de.TKLocale", utf16le("LOCALE_NAME=Deutsch\r\n1=Optionen\r\n5=Gut\r\n"
                                                         "6=Abbrechen\r\n99= Sprache \r\n104=Oben\r\n"
                                                         "106=Symbol\r\n"));
        writeFile(LocalesFolder + "el.TKLocale",
                  utf8bom(QStringLiteral("LOCALE_NAME=Ελληνικά\n5=Εντάξει\n")));
        // Comes after the files are written, and CurrentLanguage is then set so that each test
        // starts from the built-in language.
        InitTranslations();
        CurrentLanguage = DefaultLocaleName;
    }
    void cleanup() {
        Dialogs::setDialogHook({});
        // The translations are released while the environment they were loaded from still exists.
        FreeTranslations();
        TrDebug = false;
        env.reset();
    }

    void opening() {
        TOptionsForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Tackly - Options"));
        QCOMPARE(form.bOk->text(), QStringLiteral("OK"));
        QCOMPARE(form.bCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(form.GroupBox1->title(), QStringLiteral(" Interface Language "));
        QCOMPARE(form.Label4->text(), QStringLiteral("Visit our translation page here."));
        QCOMPARE(form.cbAutoUpdate->text(), QStringLiteral("Check For Updates Automatically"));
        QVERIFY(form.cbAutoUpdate->isChecked());
        QVERIFY(!form.cbAutostart->isChecked());
        // The two locale files and the built-in language. The names are in sorted order with the
        // Greek one last, which puts the built-in language at index 1.
        QCOMPARE(form.cbLanguage->count(), 3);
        QCOMPARE(form.cbLanguage->itemText(0), QStringLiteral("Deutsch"));
        QCOMPARE(form.cbLanguage->itemText(1), DefaultLocaleName);
        QCOMPARE(form.cbLanguage->itemText(2), QStringLiteral("Ελληνικά"));
        QCOMPARE(form.cbLanguage->currentIndex(), 1);
        QCOMPARE(form.LanguageAtOpen, DefaultLocaleName);

        const Qt::WindowFlags flags = form.windowFlags();
        QCOMPARE(form.windowType(), Qt::Window); // not a transient: its own taskbar entry
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form.isWindow() && !form.parentWidget());
        QVERIFY(form.width() >= 445 && form.height() >= 372);
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(form.bOk->isDefault());
    }

    void shortcutFields() {
        GlobalShortcuts = TGlobalShortcuts();
        // One action starts without keys, so the test sees both an assigned field and an empty one
        // with its placeholder.
        GlobalShortcuts[TShortcutAction::ToggleNotes] = NoShortcut;
        const int result = runDialog([](TOptionsForm& form) {
            QCOMPARE(form.gbShortcuts->title(), QStringLiteral("Global Shortcuts"));
            QCOMPARE(form.lShortcut[0]->text(), QStringLiteral("New Note:"));
            QCOMPARE(form.eShortcut[0]->text(), QStringLiteral("Super+Alt+N"));
            QCOMPARE(form.eShortcut[1]->text(), QString());
            QCOMPARE(form.eShortcut[1]->placeholderText(), QStringLiteral("Press a key combination"));
            // No key grabs here (offscreen, as on Wayland): the fields say so and where to go.
            QVERIFY(!form.eShortcut[0]->isEnabled());
            QVERIFY(form.lShortcutsUnavailable->isVisibleTo(&form));
            QVERIFY(form.lShortcutsUnavailable->text().contains(QStringLiteral("tackly --toggle-notes")));
            // Setting the keys from code works although the field is disabled, and OK stores what
            // the field holds.
            form.eShortcut[2]->setKeys(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_L));
            form.bOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // The untouched fields must come back as they were: the default for the first, still
        // nothing for the second.
        QCOMPARE(ShortcutText(GlobalShortcuts[TShortcutAction::NewNote]), QStringLiteral("Super+Alt+N"));
        QCOMPARE(ShortcutText(GlobalShortcuts[TShortcutAction::ToggleNotes]), QString());
        QCOMPARE(ShortcutText(GlobalShortcuts[TShortcutAction::NotesList]), QStringLiteral("Ctrl+Alt+L"));
        // The shortcuts are a global that outlives this test, so the defaults are put back.
        GlobalShortcuts = TGlobalShortcuts();
    }

    void shortcutFieldTakesWholeCombinations() {
        TShortcutEdit edit;
        QList<QKeyCombination> edited;
        connect(&edit, &TShortcutEdit::keysEdited, &edit, [&edited](QKeyCombination k) { edited << k; });
        QTest::keyClick(&edit, Qt::Key_K, Qt::MetaModifier | Qt::AltModifier);
        QCOMPARE(edit.text(), QStringLiteral("Super+Alt+K"));
        QTest::keyClick(&edit, Qt::Key_N); // would take typing: nothing changes
        // A modifier pressed alone is no combination yet, so the field keeps what it had.
        QTest::keyClick(&edit, Qt::Key_Alt, Qt::AltModifier);
        QCOMPARE(edit.text(), QStringLiteral("Super+Alt+K"));
        // A function key types nothing, so it is accepted without a modifier, unlike the plain N
        // above.
        QTest::keyClick(&edit, Qt::Key_F5);
        QCOMPARE(edit.text(), QStringLiteral("F5"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QString());
        // The three that count are Super+Alt+K, F5 and the clearing by Backspace, which reports
        // NoShortcut. The two refused presses sent no signal.
        QCOMPARE(edited.size(), 3);
        QCOMPARE(edited.last(), NoShortcut);
    }

    void debugCaptions() {
        // Set before the form is built, because the constructor fetches the captions. Each text
        // then carries its number in front, and in the title that comes after the program's name.
        TrDebug = true;
        TOptionsForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Tackly - 1:Options"));
        QCOMPARE(form.bOk->text(), QStringLiteral("5:OK"));
        QCOMPARE(form.Label3->text(), QStringLiteral("102:Please take part in Tackly localization."));
    }

    // Six ways to close the dialog after a language was chosen. `kept` tells whether the choice
    // survives: it does for OK and Enter, not for the other four.
    void chooseThenClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Escape in the list") << "escape-combo" << false;
        QTest::newRow("window closed") << "close" << false;
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("Enter") << "enter" << true;
    }

    void chooseThenClose() {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        const int result = runDialog([&how](TOptionsForm& form) {
            choose(form, "Deutsch");
            // At once, in the dialog itself and for the rest of the program.
            QCOMPARE(form.windowTitle(), QStringLiteral("Tackly - Optionen"));
            QCOMPARE(form.bOk->text(), QStringLiteral("Gut"));
            QCOMPARE(form.Label3->text(), QStringLiteral("Please take part in Tackly localization."));
            QCOMPARE(CurrentLanguage, QStringLiteral("de.TKLocale"));
            QCOMPARE(getText(6), QStringLiteral("Abbrechen"));
            // The hidden check boxes stay hidden whatever the language.
            QVERIFY(form.cbSOT->isHidden());
            QVERIFY(form.cbsysTray->isHidden());
            // The caption is translated even though the box is hidden, so hiding a box does not
            // take it out of the translation.
            QCOMPARE(form.cbSOT->text(), QStringLiteral("Oben"));

            if (how == "cancel")
                QTest::mouseClick(form.bCancel, Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(&form, Qt::Key_Escape);
            else if (how == "escape-combo")
                QTest::keyClick(form.cbLanguage, Qt::Key_Escape);
            else if (how == "close")
                form.close();
            else if (how == "ok")
                QTest::mouseClick(form.bOk, Qt::LeftButton);
            else if (how == "enter")
                QTest::keyClick(form.cbAutoUpdate, Qt::Key_Return);
        });
        QCOMPARE(result, kept ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (kept) {
            QCOMPARE(CurrentLanguage, QStringLiteral("de.TKLocale"));
            QCOMPARE(getText(5), QStringLiteral("Gut"));
        } else {
            QCOMPARE(CurrentLanguage, DefaultLocaleName);
            // The loaded table must be back as well as the name, or the captions would stay German
            // under the old setting.
            QCOMPARE(CurrentTranslation, DefaultTranslation);
            QCOMPARE(getText(5), QStringLiteral("OK"));
        }
        // A new dialog opens with the language then in effect.
        TOptionsForm again;
        QCOMPARE(again.bOk->text(), kept ? QStringLiteral("Gut") : QStringLiteral("OK"));
        QCOMPARE(again.cbLanguage->currentText(), kept ? QStringLiteral("Deutsch") : DefaultLocaleName);
    }

    void cancelReturnsToLanguageAtOpen() {
        // Starts from German, so Cancel has to return to the language at opening and cannot pass
        // by simply falling back to the built-in one.
        CurrentLanguage = "de.TKLocale";
        selectLanguage(CurrentLanguage);
        runDialog([](TOptionsForm& form) {
            QCOMPARE(form.LanguageAtOpen, QStringLiteral("de.TKLocale"));
            choose(form, "Ελληνικά");
            QCOMPARE(form.bOk->text(), QStringLiteral("Εντάξει"));
            QCOMPARE(form.bCancel->text(), QStringLiteral("Cancel"));
            choose(form, DefaultLocaleName);
            QCOMPARE(form.bOk->text(), QStringLiteral("OK"));
            form.reject();
        });
        QCOMPARE(CurrentLanguage, QStringLiteral("de.TKLocale"));
        QCOMPARE(getText(5), QStringLiteral("Gut"));
    }

    void deletedCurrentLocale() {
        // Written after InitTranslations has run, and still selectLanguage loads it by its file
        // name.
        writeFile(LocalesFolder + "gone.TKLocale", "LOCALE_NAME=Weg\r\n5=Weg\r\n");
        CurrentLanguage = "gone.TKLocale";
        selectLanguage(CurrentLanguage);
        QCOMPARE(getText(5), QStringLiteral("Weg"));
        // The file goes away before the dialog opens, and the dialog lists what is in the folder
        // at that time, so the current language is not among its three items.
        QVERIFY(QFile::remove(LocalesFolder + "gone.TKLocale"));

        runDialog([](TOptionsForm& form) {
            QCOMPARE(form.cbLanguage->currentIndex(), -1);
            QCOMPARE(form.LanguageAtOpen, QString());
            QCOMPARE(form.cbLanguage->count(), 3);
            QTest::mouseClick(form.bCancel, Qt::LeftButton);
        });
        // With no item to match, the language at opening is empty. Cancel goes back to that, and
        // the texts come from the built-in table.
        QCOMPARE(CurrentLanguage, QString());
        QCOMPARE(getText(5), QStringLiteral("OK"));
        QCOMPARE(getText(99), QStringLiteral(" Interface Language "));
    }

    void automaticUpdates_data() {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("checks");
        // The one case that starts a check: the setting was off, is ticked and is confirmed by OK.
        QTest::newRow("off to on, OK") << false << true << true << 1;
        QTest::newRow("on stays on, OK") << true << true << true << 0;
        QTest::newRow("on to off, OK") << true << false << true << 0;
        QTest::newRow("off stays off, OK") << false << false << true << 0;
        QTest::newRow("off to on, Cancel") << false << true << false << 0;
        QTest::newRow("on to off, Cancel") << true << false << false << 0;
    }

    void automaticUpdates() {
        QFETCH(bool, before);
        QFETCH(bool, ticked);
        QFETCH(bool, ok);
        QFETCH(int, checks);
        AutoUpdate = before;
        int calls = 0;
        bool stateSeenByCheck = false;
        runDialog(
            [&](TOptionsForm& form) {
                QCOMPARE(form.cbAutoUpdate->isChecked(), before);
                form.cbAutoUpdate->setChecked(ticked);
                QCOMPARE(bool(AutoUpdate), before); // only OK applies it
                QTest::mouseClick(ok ? form.bOk : form.bCancel, Qt::LeftButton);
            },
            [&] {
                ++calls;
                // Notes the setting at the moment of the call: the new value must already be
                // stored when the check starts.
                stateSeenByCheck = AutoUpdate;
            });
        QCOMPARE(calls, checks);
        // Without a call the variable is still false, so it is looked at only where a check was
        // expected.
        if (checks)
            QVERIFY(stateSeenByCheck);
        QCOMPARE(bool(AutoUpdate), ok ? ticked : before);
    }

    void autostart() {
        // The entry lies below the test's own home directory, so the user's real autostart folder
        // is not touched.
        const QString entry = env->home() + "/.config/autostart/Tackly.desktop";
        QVERIFY(!QFileInfo::exists(entry));

        // Ticked and OK: the entry is written.
        runDialog([](TOptionsForm& form) {
            QVERIFY(!form.cbAutostart->isChecked());
            form.cbAutostart->setChecked(true);
            QTest::mouseClick(form.bOk, Qt::LeftButton);
        });
        QVERIFY(QFileInfo::exists(entry));
        QVERIFY(readFile(entry).contains("Exec=\"" + QFile::encodeName(ProgramFile) + "\""));

        // Every OK writes it again, also when the tick did not change.
        writeFile(entry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
        runDialog([](TOptionsForm& form) {
            QVERIFY(form.cbAutostart->isChecked());
            QTest::mouseClick(form.bOk, Qt::LeftButton);
        });
        QVERIFY(readFile(entry).contains(QFile::encodeName(ProgramFile)));

        // Cancel leaves it alone.
        runDialog([](TOptionsForm& form) {
            form.cbAutostart->setChecked(false);
            QTest::keyClick(&form, Qt::Key_Escape);
        });
        QVERIFY(QFileInfo::exists(entry));

        // Unticked and OK: removed.
        runDialog([](TOptionsForm& form) {
            form.cbAutostart->setChecked(false);
            QTest::mouseClick(form.bOk, Qt::LeftButton);
        });
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(Dialogs::answeredTexts().isEmpty());

        // An entry that can be neither read nor removed: the boxes say why.
        QDir().mkpath(entry + "/x");
        // Two answers for two boxes: one while the dialog opens and reads the value, the other
        // when OK tries to write it.
        Dialogs::queueAnswer(QMessageBox::Ok);
        Dialogs::queueAnswer(QMessageBox::Ok);
        runDialog([](TOptionsForm& form) {
            // A value that cannot be read is shown as not autostarting.
            QVERIFY(!form.cbAutostart->isChecked());
            QTest::mouseClick(form.bOk, Qt::LeftButton);
        });
        const QStringList texts = Dialogs::answeredTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts[0].startsWith("Error getting autostart value: \r\n"));
        QVERIFY(texts[1].startsWith("Error setting autostart value: \r\n"));
    }

    void translationPage() {
        // Created before the click, so that the address is caught here instead of being opened in
        // a browser.
        UrlCatcher catcher;
        SiteUrl = "https://tackly.example.org";
        runDialog([](TOptionsForm& form) {
            // Clicks the middle of the label, because a link reacts only where its text is.
            QTest::mouseClick(form.Label4, Qt::LeftButton, {}, form.Label4->rect().center());
            QTest::mouseClick(form.bCancel, Qt::LeftButton);
        });
        QCOMPARE(catcher.urls.size(), 1);
        // The address is made from SiteUrl as set above, so another site changes the front part
        // and keeps the page.
        QCOMPARE(catcher.urls.first().toString(),
                 QStringLiteral("https://tackly.example.org/index.php?page=support-format-translations"));
    }

    void unicodeCaptions() {
        TOptionsForm form;
        // The dialog is neither shown nor run here; the choice is applied through the signal
        // alone.
        choose(form, "Ελληνικά");
        QCOMPARE(form.bOk->text(), QStringLiteral("Εντάξει"));
        QCOMPARE(form.cbLanguage->currentText(), QStringLiteral("Ελληνικά"));
        // Closes by cancelling, so the Greek choice does not stay in force.
        form.reject();
    }
};

QTEST_MAIN(TestOptionsForm)
#include "test_optionsform.moc"
