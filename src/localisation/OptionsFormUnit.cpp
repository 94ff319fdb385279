// SPDX-License-Identifier: GPL-3.0-or-later
#include "localisation/OptionsFormUnit.h"

#include "common/DialogsUnit.h"
#include "common/Errors.h"
#include "common/GlobalsUnit.h"
#include "common/Logging.h"
#include "common/SettingsUnit.h"
#include "localisation/OpenLink.h"
#include "localisation/ShortcutEdit.h"
#include "localisation/TranslateControls.h"
#include "platform/Autostart.h"
#include "platform/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The design's client area; longer captions may widen it.
constexpr QSize kDesignSize(445, 372);
constexpr int kBandHeight = 45;

// Reading and writing both build their entry here, so they look at and change the same one.
TAutostartEntry programAutostart() {
    return {ConfigHomeFolder(), AppTitle, ProgramFile, AppIconName, AppComment};
}

// An error is shown but does not stop the dialog: the check box then takes whatever value
// GetAutostart returned along with it.
bool readAutostart() {
    QString error;
    const bool on = GetAutostart(programAutostart(), &error);
    if (!error.isEmpty())
        Dialogs::showError(QStringLiteral("Error getting autostart value: \r\n") + error);
    return on;
}

void writeAutostart(bool on) {
    const QString error = SetAutostart(on, programAutostart(),
                                       [](const QString& path, const QByteArray& data, QString* reason) {
                                           return WriteFileDurably(path, data, reason);
                                       });
    if (!error.isEmpty())
        Dialogs::showError(QStringLiteral("Error setting autostart value: \r\n") + error);
}

} // namespace

// No close button and no system menu: the dialog ends through its own buttons.
TOptionsForm::TOptionsForm(std::function<void()> startUpdateCheck, QWidget* parent)
    : TTopLevelDialog(TTitleBar::CaptionOnly, parent), m_startUpdateCheck(std::move(startUpdateCheck)) {
    buildControls();
    FormCreate();
}

TOptionsForm::~TOptionsForm() = default;

// Captions start out as the same numbers as the tags beside them; FormCreate runs
// translateControls over the finished controls, so all of them must exist before it is called.
void TOptionsForm::buildControls() {
    const TSideStrip strip = CreateSideStrip(this, QStringLiteral("Panel2"));
    Panel1 = strip.panel;
    Image1 = strip.image;
    Panel2 = strip.line;

    GroupBox1 = new QGroupBox(QStringLiteral("99"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    setTag(GroupBox1, 99);
    GroupBox1->setMinimumHeight(87);
    cbLanguage = new QComboBox(GroupBox1);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setEditable(false);
    cbLanguage->setMaxVisibleItems(14);
    Label3 = new QLabel(QStringLiteral("102"), GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    setTag(Label3, 102);
    auto* link = new TLinkLabel(QStringLiteral("103"), GroupBox1);
    Label4 = link;
    Label4->setObjectName(QStringLiteral("Label4"));
    setTag(Label4, 103);
    auto* groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(StyleMargins(this));
    groupLayout->setSpacing(StyleSpacing(this) / 2);
    groupLayout->addWidget(cbLanguage);
    groupLayout->addSpacing(StyleSpacing(this) / 2);
    groupLayout->addWidget(Label3);
    groupLayout->addWidget(Label4);
    groupLayout->addStretch(1);

    const auto checkBox = [this](const char* name, int number) {
        return CreateTaggedCheckBox(this, name, number);
    };
    cbAutoUpdate = checkBox("cbAutoUpdate", 107);
    cbAutostart = checkBox("cbAutostart", 105);
    cbsysTray = checkBox("cbsysTray", 106);
    cbSOT = checkBox("cbSOT", 104);
    // Kept for their translations; nothing offers or reads these settings.
    cbsysTray->setVisible(false);
    cbSOT->setVisible(false);

    gbShortcuts = new QGroupBox(QStringLiteral("373"), this);
    gbShortcuts->setObjectName(QStringLiteral("gbShortcuts"));
    setTag(gbShortcuts, 373);
    auto* grid = new QGridLayout(gbShortcuts);
    grid->setContentsMargins(StyleMargins(this));
    grid->setSpacing(StyleSpacing(this) / 2);
    // The index is at once the action, the grid row and the offset of the caption number: i = 2
    // gives eShortcut2 in row 2 with caption 376.
    for (int i = 0; i < 3; ++i) {
        lShortcut.at(i) = new QLabel(QString::number(374 + i), gbShortcuts);
        lShortcut.at(i)->setObjectName(QStringLiteral("lShortcut%1").arg(i));
        setTag(lShortcut.at(i), 374 + i);
        eShortcut.at(i) = new TShortcutEdit(gbShortcuts);
        eShortcut.at(i)->setObjectName(QStringLiteral("eShortcut%1").arg(i));
        lShortcut.at(i)->setBuddy(eShortcut.at(i));
        grid->addWidget(lShortcut.at(i), i, 0);
        grid->addWidget(eShortcut.at(i), i, 1);
        connect(eShortcut.at(i), &TShortcutEdit::keysEdited, this, [this, i] { eShortcutEdited(i); });
    }
    lShortcutsUnavailable = new QLabel(QStringLiteral("378"), gbShortcuts);
    lShortcutsUnavailable->setObjectName(QStringLiteral("lShortcutsUnavailable"));
    setTag(lShortcutsUnavailable, 378);
    lShortcutsUnavailable->setWordWrap(true);
    // Row 3, below the three fields, across both columns.
    grid->addWidget(lShortcutsUnavailable, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(StyleMargins(this));
    content->setSpacing(StyleSpacing(this));
    content->addWidget(GroupBox1);
    auto* checks = new QVBoxLayout;
    checks->setContentsMargins(2, 0, 0, 0);
    checks->setSpacing(StyleSpacing(this));
    checks->addWidget(cbAutoUpdate);
    checks->addWidget(cbAutostart);
    checks->addWidget(cbsysTray);
    checks->addWidget(cbSOT);
    content->addLayout(checks);
    content->addWidget(gbShortcuts);
    content->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(Panel1);
    body->addLayout(content, 1);

    Bevel2 = CreateSunkenLine(this, QStringLiteral("Bevel2"));

    bOk = CreateOkButton(this);
    bCancel = CreateCancelButton(this);
    for (QPushButton* b : {bOk, bCancel})
        b->setMinimumSize(75, 25);

    auto* band = new QHBoxLayout;
    band->setContentsMargins(StyleMargins(this));
    band->setSpacing(StyleSpacing(this));
    band->addStretch(1);
    band->addWidget(bOk);
    band->addWidget(bCancel);

    auto* bottom = new QWidget(this);
    bottom->setMinimumHeight(kBandHeight - 2);
    bottom->setLayout(band);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(body, 1);
    root->addWidget(Bevel2);
    root->addWidget(bottom);

    // The chain differs from the layout order, but hidden widgets are passed over by Tab, so the
    // keyboard goes from cbAutoUpdate to cbAutostart and on to the first shortcut field.
    setTabOrder(cbLanguage, cbAutoUpdate);
    setTabOrder(cbAutoUpdate, cbSOT);
    setTabOrder(cbSOT, cbAutostart);
    setTabOrder(cbAutostart, cbsysTray);
    setTabOrder(cbsysTray, eShortcut[0]);
    setTabOrder(eShortcut[0], eShortcut[1]);
    setTabOrder(eShortcut[1], eShortcut[2]);
    setTabOrder(eShortcut[2], bOk);
    setTabOrder(bOk, bCancel);

    connect(cbLanguage, &QComboBox::activated, this, &TOptionsForm::cbLanguageClick);
    connect(link, &TLinkLabel::clicked, this, &TOptionsForm::Label4Click);
    connect(bOk, &QPushButton::clicked, this, [this] {
        // The result is OK whatever the handler does, as with a button that closes
        // its form.
        const auto closeWithOk = qScopeGuard([this] { accept(); });
        // Runs before the guard's accept(), so done() finds the new shortcuts already in
        // GlobalShortcuts when it grabs them.
        bOkClick();
    });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TOptionsForm::setCaption() {
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(1));
}

// Fixes the dialog at the larger of the design size and what the layout needs, each direction on
// its own: a layout minimum of 500 by 360 gives 500 by 372. The limits left by an earlier call are
// lifted first. Call it again whenever captions or the visibility of a control change.
void TOptionsForm::fitSize() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize least = kDesignSize.expandedTo(layout()->minimumSize());
    // A wrapped text (where global keys cannot work) needs its lines' height at that width.
    const int height = layout()->hasHeightForWidth()
                           ? std::max(least.height(), layout()->totalHeightForWidth(least.width()))
                           : least.height();
    setFixedSize(least.width(), height);
}

// Fills the controls from the current settings. Setting them from code does not run the edit
// handlers: the combo box's activated signal comes only from the user, and setKeys does not emit
// keysEdited. The size is fitted last, once the captions are translated and the notice is shown or
// hidden.
void TOptionsForm::FormCreate() {
    setCaption();
    cbAutostart->setChecked(readAutostart());
    translateControls(this);
    cbAutoUpdate->setChecked(AutoUpdate);
    refreshLocaleList();
    // The form's own copy keeps combo box positions and entries in step, even if LocaleList is
    // refreshed later; cbLanguageClick looks the chosen index up in it.
    m_locales = LocaleList;
    LanguageAtOpen.clear();
    // Stays -1, which leaves the combo box without a selection, when no entry matches
    // CurrentLanguage. A match on the second entry is found when count() is 2, so the index
    // becomes 1.
    int selected = -1;
    for (const TLocaleEntry& entry : m_locales) {
        cbLanguage->addItem(entry.displayName);
        if (entry.fileName == CurrentLanguage) {
            LanguageAtOpen = entry.fileName;
            selected = cbLanguage->count() - 1;
        }
    }
    cbLanguage->setCurrentIndex(selected);
    // The program's own grabs would take the combinations away from the fields; they come
    // back when the dialog closes.
    ReleaseGlobalShortcuts();
    const bool available = Platform::GlobalKeysAvailable();
    for (int i = 0; i < 3; ++i) {
        const QKeyCombination keys = GlobalShortcuts[TShortcutAction(i)];
        // One another program holds is left empty, and the user is told when the dialog shows.
        if (available && !IsNoShortcut(keys) && Platform::TryGlobalKey(keys) == Platform::TKeyGrab::Taken) {
            // Only collected here, because the constructor is still running; showEvent tells the
            // user.
            m_takenAtOpen << ShortcutTakenText(keys);
            // Only the field is emptied. GlobalShortcuts keeps the stored combination until OK
            // copies the fields back, or until done() finds it still taken.
            eShortcut.at(i)->setKeys(NoShortcut);
        } else {
            eShortcut.at(i)->setKeys(keys);
        }
        // Where global keys cannot work the fields still show the stored combinations but cannot
        // be edited, so OK writes them back unchanged.
        eShortcut.at(i)->setEnabled(available);
        eShortcut.at(i)->setPlaceholderText(getText(379));
    }
    lShortcutsUnavailable->setVisible(!available);
    fitSize();
}

// Runs after the user sets or clears a field. An emptied field needs no check, and several fields
// may be empty at once. If field 0 holds a combination and the same one is entered in field 2,
// field 2 keeps it and field 0 is emptied. The setKeys calls here emit no keysEdited, so the
// handler does not call itself again.
void TOptionsForm::eShortcutEdited(int index) {
    TShortcutEdit* edit = eShortcut.at(index);
    const QKeyCombination keys = edit->keys();
    if (IsNoShortcut(keys))
        return;
    // Can be asked reliably only while the program's own grabs are released, which holds from
    // FormCreate until done().
    if (Platform::TryGlobalKey(keys) == Platform::TKeyGrab::Taken) {
        edit->setKeys(NoShortcut);
        Dialogs::showError(ShortcutTakenText(keys));
        return;
    }
    for (TShortcutEdit* other : eShortcut)
        if (other != edit && other->keys() == keys)
            other->setKeys(NoShortcut);
}

void TOptionsForm::cbLanguageClick(int index) {
    if (index < 0 || index >= m_locales.size())
        return;
    const QString fileName = m_locales.at(index).fileName;
    // A language that cannot be applied leaves what was done so far, without a message.
    try {
        // The steps that may throw come before CurrentLanguage is set, so a language that fails to
        // load is not recorded as the current one.
        selectLanguage(fileName);
        translateControls(this);
        setCaption();
        CurrentLanguage = fileName;
        MarkSettingsChanged();
        // Captions in the new language may need more or less room than the old ones.
        fitSize();
    } catch (const std::exception& e) {
        qCWarning(lcLocale).noquote() << "the language" << fileName << "was not applied:" << ExceptionText(e);
    } catch (...) {
        // Nothing may escape from here, since Qt does not support exceptions thrown through its
        // signal and slot calls.
        qCWarning(lcLocale).noquote() << "the language" << fileName << "was not applied";
    }
}

void TOptionsForm::Label4Click() {
    OpenLink(ProductSiteUrl(QStringLiteral("index.php?page=support-format-translations")));
}

// Moves the controls' values into the settings and saves them at once. A failure to write the
// autostart entry is shown by writeAutostart and does not keep the rest from being saved. The
// shortcuts are only stored here; done() grabs them.
void TOptionsForm::bOkClick() {
    writeAutostart(cbAutostart->isChecked());
    // Remembered before the overwrite, because the update check starts only on a change from off
    // to on, not each time OK is pressed with the box ticked.
    const bool wasOn = AutoUpdate;
    AutoUpdate = cbAutoUpdate->isChecked();
    for (int i = 0; i < 3; ++i)
        GlobalShortcuts[TShortcutAction(i)] = eShortcut.at(i)->keys();
    MarkSettingsChanged();
    SaveSettingsNow();
    // The callback is empty by default, and calling an empty std::function would throw.
    if (!wasOn && AutoUpdate && m_startUpdateCheck)
        m_startUpdateCheck();
}

// OK, Cancel and Escape all end here. Anything but OK puts back the language, the one choice
// applied before OK; the other controls reach the settings only through bOkClick. The global
// shortcuts are grabbed again in either case, as FormCreate released them.
void TOptionsForm::done(int result) {
    if (result != QDialog::Accepted) {
        try {
            selectLanguage(LanguageAtOpen);
        } catch (const std::exception& e) {
            qCWarning(lcLocale).noquote()
                << "the language" << LanguageAtOpen << "was not applied again:" << ExceptionText(e);
        } catch (...) {
            qCWarning(lcLocale).noquote() << "the language" << LanguageAtOpen << "was not applied again";
        }
        // Set even when selectLanguage failed, so the setting goes back to the value at opening.
        CurrentLanguage = LanguageAtOpen;
        MarkSettingsChanged();
    }
    // What another program took meanwhile is said and left empty, never dropped silently.
    for (const TShortcutAction action : GrabGlobalShortcuts(GlobalShortcuts)) {
        // Read before the entry is cleared, because the message names the combination. Clearing
        // entries does not disturb the loop, which runs over a separate list of actions.
        const QKeyCombination keys = GlobalShortcuts[action];
        GlobalShortcuts[action] = NoShortcut;
        eShortcut.at(std::size_t(action))->setKeys(NoShortcut);
        MarkSettingsChanged();
        Dialogs::showError(ShortcutTakenText(keys));
    }
    // Comes last, so the messages above appear while the dialog is still open.
    QDialog::done(result);
}

void TOptionsForm::showEvent(QShowEvent* event) {
    TTopLevelDialog::showEvent(event);
    raise();
    activateWindow();
    // The zero timer lets this event finish first; a message box opened right here would hold up
    // the showing of the dialog behind it.
    if (!m_takenAtOpen.isEmpty())
        QTimer::singleShot(0, this, [this] {
            // Taking the list out empties it, so showing the dialog again does not repeat the
            // messages.
            const QStringList texts = std::exchange(m_takenAtOpen, {});
            if (!texts.isEmpty())
                Dialogs::showError(texts.join(QStringLiteral("\r\n\r\n")));
        });
}
