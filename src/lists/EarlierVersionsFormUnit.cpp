// SPDX-License-Identifier: GPL-3.0-or-later
#include "lists/EarlierVersionsFormUnit.h"

#include "common/BackupArchive.h"
#include "common/DialogsUnit.h"
#include "common/Errors.h"
#include "common/GlobalsUnit.h"
#include "common/Logging.h"
#include "common/SettingsUnit.h"
#include "common/Text.h"
#include "common/XmlUnit.h"
#include "lists/NotePreview.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The words of text 369, one a line.
enum Word {
    // The order is a contract: each value is both the line of text 369 and the index into the
    // English words in word(). A new word goes at the end, in all three places, or existing
    // translations shift.
    NotesCount,
    MarkSame,
    MarkChanged,
    MarkDeleted,
    KindDeleted,
    KindOutside,
    KindBefore,
    Unreadable,
    SearchHint,
    OneNote
};

// Looks the text up on each call. A translation with fewer lines, or with an empty one, falls back
// to English for that word alone: with nine lines, OneNote has the index 9, which is past the end,
// and gives "1 note".
QString word(Word which) {
    const QStringList words = NormalisedLineEnds(getText(369)).split(QLatin1Char('\n'));
    static const char* const english[] = {"%1 notes",
                                          "same",
                                          "changed",
                                          "deleted",
                                          "deleted note",
                                          "written by another program",
                                          "before Restore All",
                                          "cannot be read: %1",
                                          "Search all versions",
                                          "1 note"};
    return which < words.size() && !words.at(which).isEmpty() ? words.at(which)
                                                              : QString::fromUtf8(english[which]);
}

// Builds the document from the notes in memory, not from the settings file. It serves both as the
// Now state and as the copy kept before a Restore All. Without a note collection no notes are
// added.
QByteArray currentDocument() {
    return BuildSettingsDocument([](TXmlElement& notes) {
        if (NoteCollection)
            NoteCollection->SaveToXml(notes);
    });
}

// The first lines of a note's text, as the row shows them.
QString firstLines(const QString& text, int count) {
    // Blank lines are skipped and do not count: for the lines a, blank, b, c, d and a count of 3
    // the row shows a, b and c.
    QStringList lines;
    for (const QString& line : NormalisedLineEnds(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        lines << FirstLine(line, 60);
        if (lines.size() == count)
            break;
    }
    return lines.join(QLatin1Char('\n'));
}

// Rows carry indexes into the model, since a search hides some and a row number would then point
// at the wrong one. The first is an index into States(), the second an index into the notes of the
// chosen state.
constexpr int kStateRole = Qt::UserRole;
constexpr int kNoteRole = Qt::UserRole + 1;

} // namespace

TEarlierVersionsForm::TEarlierVersionsForm(QWidget* parent)
    : TTopLevelDialog(TTitleBar::WithCloseButton, parent) {
    // The controls must exist before anything else here, as translating, the placeholder and the
    // first reload all use them.
    buildControls();
    translateControls(this);
    eSearch->setPlaceholderText(word(SearchHint));
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(361));
    // An interval of 0 fires each time the event loop has dealt with its pending events, so
    // previews are drawn between the user's actions.
    m_previewTimer.setInterval(0);
    connect(&m_previewTimer, &QTimer::timeout, this, &TEarlierVersionsForm::drawSomePreviews);
    // An empty but present string stands for Now, whose entry is empty. Without a value the first
    // readable state would be chosen instead. It is set before reload, which picks the row from
    // it.
    m_chosenEntry = QString(); // Now
    reload();
}

TEarlierVersionsForm::~TEarlierVersionsForm() = default;

void TEarlierVersionsForm::buildControls() {
    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    eSearch->setClearButtonEnabled(true);

    lStates = new QListWidget(this);
    lStates->setObjectName(QStringLiteral("lStates"));
    lStates->setUniformItemSizes(true);
    lNotes = new QListWidget(this);
    lNotes->setObjectName(QStringLiteral("lNotes"));
    lNotes->setIconSize(NotePreviewSize);
    lNotes->setSpacing(2);
    // Rows of one height (a preview, or three lines and the mark) keep the layout of a long
    // list cheap while the previews come in.
    lNotes->setUniformItemSizes(true);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(lStates);
    splitter->addWidget(lNotes);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setChildrenCollapsible(false);

    // A button starts with its text number as both caption and tag, ready for translateControls.
    // Auto default is off so that a focused button does not take over the Enter key from
    // bRestoreNote.
    const auto button = [this](const char* name, int number) {
        auto* b = new QPushButton(QString::number(number), this);
        b->setObjectName(QLatin1String(name));
        setTag(b, number);
        b->setAutoDefault(false);
        return b;
    };
    bRestoreNote = button("bRestoreNote", 363);
    bRestoreAll = button("bRestoreAll", 364);
    bClose = button("bClose", 7);
    // Enter brings the chosen note back, from the search field too.
    bRestoreNote->setDefault(true);

    auto* band = new QHBoxLayout;
    band->setSpacing(StyleSpacing(this));
    band->addWidget(bRestoreNote);
    band->addWidget(bRestoreAll);
    band->addStretch(1);
    band->addWidget(bClose);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(StyleMargins(this));
    root->setSpacing(StyleSpacing(this));
    root->addWidget(eSearch);
    root->addWidget(splitter, 1);
    root->addLayout(band);
    resize(760, 480);

    setTabOrder(eSearch, lStates);
    setTabOrder(lStates, lNotes);
    setTabOrder(lNotes, bRestoreNote);
    setTabOrder(bRestoreNote, bRestoreAll);
    setTabOrder(bRestoreAll, bClose);

    // Each change of the text restarts this timer, so the search runs once, 120 ms after the last
    // key, and not for every letter.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(120);
    connect(&m_searchTimer, &QTimer::timeout, this, &TEarlierVersionsForm::searchChanged);
    connect(eSearch, &QLineEdit::textChanged, &m_searchTimer, qOverload<>(&QTimer::start));
    // Remembers the user's choice by its entry name, since indexes shift as states arrive. Without
    // a current row the name is left alone, so the choice survives the clearing of the list in
    // reload.
    connect(lStates, &QListWidget::currentRowChanged, this, [this] {
        if (const int state = currentState(); state >= 0)
            m_chosenEntry = m_model.States().at(state).entry;
        fillNotes();
    });
    connect(lNotes, &QListWidget::currentRowChanged, this, &TEarlierVersionsForm::updateButtons);
    // A double click comes here even while the button is disabled, so the handler checks that
    // state itself.
    connect(lNotes, &QListWidget::itemDoubleClicked, this, &TEarlierVersionsForm::bRestoreNoteClick);
    connect(bRestoreNote, &QPushButton::clicked, this, &TEarlierVersionsForm::bRestoreNoteClick);
    connect(bRestoreAll, &QPushButton::clicked, this, &TEarlierVersionsForm::bRestoreAllClick);
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
}

// The Find shortcut moves to the search field and selects its text, so that typing replaces the
// old query. Other keys go to the base dialog.
bool TEarlierVersionsForm::FormKeyDown(QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) {
        eSearch->setFocus(Qt::ShortcutFocusReason);
        eSearch->selectAll();
        return true;
    }
    return TTopLevelDialog::FormKeyDown(event);
}

// Without a loader there is no archive to wait for, so this is true at once.
bool TEarlierVersionsForm::Loaded() const {
    return !m_loader || m_loader->Finished();
}

void TEarlierVersionsForm::reload() {
    // Destroying the loader comes first: it stops and joins the thread and drops its queued
    // batches, so no state of the old reading can reach the new model.
    m_loader.reset();
    m_previewTimer.stop();
    m_previews.clear(); // they belong to the notes of the old model
    m_shownStates.clear();
    lStates->clear();
    lNotes->clear();
    m_model = TEarlierVersions();
    // The new model starts without a query, so the text still in the field is applied again and
    // the search survives a restore.
    m_model.SetSearch(eSearch->text());
    m_model.SetNow(currentDocument());
    const QString archive = BackupArchivePath();
    // Without an archive the dialog simply shows Now.
    if (QFileInfo::exists(archive)) {
        m_loader = std::make_unique<TEarlierVersionsLoader>(archive, SettingsFileName);
        // Connected before the start, so that no batch is missed. Batches arrive through the event
        // loop and therefore after this method has returned.
        connect(m_loader.get(), &TEarlierVersionsLoader::StatesRead, this, &TEarlierVersionsForm::statesRead);
        m_loader->Start();
    }
    // Shows Now at once; statesRead adds rows as the archive is read.
    fillStates();
}

void TEarlierVersionsForm::statesRead(const QList<TVersionState>& states) {
    // The model must take the states first, because fillStates asks it which ones are visible.
    m_model.AddStates(states);
    fillStates();
}

void TEarlierVersionsForm::searchChanged() {
    m_model.SetSearch(eSearch->text());
    // The newest state that holds what is searched for is the one wanted, mostly.
    m_chosenEntry.reset();
    fillStates();
}

// A state of 14:05:09 reads 14:05 when it is a run and 14:05:09 when it is a deleted note or was
// kept before a Restore All. Then come a dash, the number of notes and, for some kinds, the kind
// in brackets.
QString TEarlierVersionsForm::StateCaption(const TVersionState& state) {
    // Run states are named to the minute, kept notes and restores to the second.
    const bool seconds = state.kind == TStateKind::DeletedNote || state.kind == TStateKind::BeforeRestore;
    // A state without a valid time shows its entry name instead. An unreadable archive has
    // neither, so its caption is the reason alone, without a dash.
    const QString when =
        state.kind == TStateKind::Now ? getText(362)
        : state.when.isValid()
            ? QLocale().toString(state.when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                  state.when.time().toString(seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"))
            : state.entry;
    if (state.kind == TStateKind::Unreadable)
        return (when.isEmpty() ? QString() : when + QStringLiteral(" \u2014 ")) +
               word(Unreadable).arg(state.error);
    const QString count = state.notes.size() == 1 ? word(OneNote) : word(NotesCount).arg(state.notes.size());
    QString caption = when + QStringLiteral(" \u2014 ") + count;
    switch (state.kind) {
    case TStateKind::DeletedNote:
        caption += QStringLiteral(" (%1)").arg(word(KindDeleted));
        break;
    case TStateKind::Outside:
        caption += QStringLiteral(" (%1)").arg(word(KindOutside));
        break;
    case TStateKind::BeforeRestore:
        caption += QStringLiteral(" (%1)").arg(word(KindBefore));
        break;
    default:
        break;
    }
    return caption;
}

// The mark is worked out against the notes now, so captions are right only until those change;
// reload makes them again. Up to three lines of text and the mark make four lines, the height
// fillNotes reserves.
QString TEarlierVersionsForm::NoteCaption(const TVersionNote& note) const {
    QString mark;
    switch (m_model.Mark(note)) {
    case TNoteMark::Same:
        mark = word(MarkSame);
        break;
    case TNoteMark::Changed:
        mark = word(MarkChanged);
        break;
    case TNoteMark::Deleted:
        mark = word(MarkDeleted);
        break;
    }
    return firstLines(note.text, 3) + QStringLiteral("\n[%1]").arg(mark);
}

void TEarlierVersionsForm::fillStates() {
    const QList<int> visible = m_model.VisibleStates();
    // Choosing a row below would otherwise run the handler for the user's own choice, which fills
    // the notes as well. With signals blocked, this method does that itself.
    const QSignalBlocker blocker(lStates);
    // Rows only grow at the end while the archive is read: the rows there stay.
    const bool sameStart = m_shownStates.size() <= visible.size() &&
                           std::equal(m_shownStates.cbegin(), m_shownStates.cend(), visible.cbegin()) &&
                           lStates->count() == m_shownStates.size();
    if (!sameStart) {
        lStates->clear();
        m_shownStates.clear();
    }
    // Starts after the rows that stayed, or at 0 when the list was cleared.
    for (qsizetype i = m_shownStates.size(); i < visible.size(); ++i) {
        const TVersionState& state = m_model.States().at(visible.at(i));
        auto* item = new QListWidgetItem(StateCaption(state), lStates);
        item->setToolTip(state.entry.isEmpty() ? item->text()
                                               : state.entry + QLatin1Char('\n') + item->text());
        item->setData(kStateRole, visible.at(i));
        if (state.kind == TStateKind::Unreadable)
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    m_shownStates = visible;
    // Looks for the remembered entry, or for the first readable state when none is remembered.
    // Unreadable states are passed over in both cases; an unreadable archive has an empty entry,
    // just like Now, and could be mistaken for it.
    int row = -1;
    for (int i = 0; i < visible.size(); ++i) {
        const TVersionState& state = m_model.States().at(visible.at(i));
        if (m_chosenEntry ? state.kind != TStateKind::Unreadable && state.entry == *m_chosenEntry
                          : state.kind != TStateKind::Unreadable) {
            row = i;
            break;
        }
    }
    const int before = lStates->currentRow();
    // When the remembered entry is not in the list yet, the name is kept, so that a later batch
    // can still bring its row.
    if (row >= 0 && row != before) {
        lStates->setCurrentRow(row);
        m_chosenEntry = m_model.States().at(visible.at(row)).entry;
    }
    if (row != before || lNotes->count() == 0)
        fillNotes();
    else
        updateButtons();
}

// Gives the index into States(), not the row, and -1 when nothing is chosen; callers must check
// for that before using it.
int TEarlierVersionsForm::currentState() const {
    const QListWidgetItem* item = lStates->currentItem();
    return item ? item->data(kStateRole).toInt() : -1;
}

int TEarlierVersionsForm::currentNote() const {
    const QListWidgetItem* item = lNotes->currentItem();
    return item ? item->data(kNoteRole).toInt() : -1;
}

void TEarlierVersionsForm::fillNotes() {
    // Clearing the list and choosing its first row would each update the buttons. They are updated
    // once, at the end.
    const QSignalBlocker blocker(lNotes);
    lNotes->clear();
    const int state = currentState();
    if (state >= 0) {
        const TVersionState& s = m_model.States().at(state);
        // The row is as high as the taller of the preview and four lines of text, plus 6: with a
        // line spacing of 16 the text asks for 64. Every row gets the same size, as the uniform
        // item sizes of the list require.
        const QSize rowSize(lNotes->viewport()->width() - 8,
                            std::max(NotePreviewSize.height(), 4 * lNotes->fontMetrics().lineSpacing()) + 6);
        for (const int i : m_model.VisibleNotes(state)) {
            const TVersionNote& note = *s.notes.at(i).note;
            auto* item = new QListWidgetItem(NoteCaption(note), lNotes);
            item->setSizeHint(rowSize);
            item->setData(kNoteRole, i);
            // States share unchanged notes, so a preview drawn for one state is found here by the
            // note's address for another.
            if (const auto it = m_previews.constFind(&note); it != m_previews.constEnd())
                item->setIcon(*it);
        }
        if (lNotes->count() > 0)
            lNotes->setCurrentRow(0);
    }
    // Starts drawing what is missing; drawSomePreviews stops the timer when it has reached the
    // last row.
    m_previewTimer.start();
    updateButtons();
}

void TEarlierVersionsForm::drawSomePreviews() {
    // A few at a time, so that the dialog stays responsive while a long list is drawn.
    QElapsedTimer slice;
    slice.start();
    const int state = currentState();
    // Nothing can be drawn without a state or the skins, and a timer left running would fire
    // without end.
    if (state < 0 || !SkinLibrary) {
        m_previewTimer.stop();
        return;
    }
    const TVersionState& s = m_model.States().at(state);
    const QColor background = lNotes->palette().color(QPalette::Base);
    // Each call walks from the first row again. Rows drawn earlier cost just a lookup, and this
    // also gives an icon to rows whose note was drawn meanwhile under another row.
    for (int row = 0; row < lNotes->count(); ++row) {
        QListWidgetItem* item = lNotes->item(row);
        const int index = item->data(kNoteRole).toInt();
        if (index < 0 || index >= s.notes.size())
            continue;
        const TVersionNotePtr& note = s.notes.at(index).note;
        auto it = m_previews.constFind(note.get());
        if (it == m_previews.constEnd()) {
            // The time is checked only before a new preview is drawn, so a single slow one may
            // pass the 8 ms, but no further one is begun after it in this call.
            if (slice.elapsed() > 8)
                return; // the timer comes back
            QPixmap pixmap;
            try {
                if (TSkin* skin = SkinLibrary->getSkin(note->skin))
                    pixmap = QPixmap::fromImage(RenderNotePreview(*skin, note->text, note->font, background));
            } catch (const std::exception& e) {
                qCWarning(lcSkins).noquote() << "no preview of a kept note:" << ExceptionText(e);
            }
            // An empty pixmap is stored too when there is no skin or drawing failed. Otherwise the
            // same note would be tried again, and its warning logged again, on every later pass.
            it = m_previews.insert(note.get(), pixmap);
        }
        if (item->icon().isNull() && !it->isNull())
            item->setIcon(*it);
    }
    m_previewTimer.stop();
}

void TEarlierVersionsForm::updateButtons() {
    const int state = currentState();
    const int note = currentNote();
    // Now is what restoring compares with, so neither button applies to it.
    const bool stateKept = state >= 0 && m_model.States().at(state).kind != TStateKind::Now;
    // The test for a chosen note comes before the lookup, because the index is -1 without one. A
    // note that is there unchanged leaves the button disabled.
    bRestoreNote->setEnabled(stateKept && note >= 0 &&
                             m_model.RestoreChoice(*m_model.States().at(state).notes.at(note).note) !=
                                 TRestoreChoice::NothingToDo);
    bRestoreAll->setEnabled(stateKept && m_model.CanRestoreAll(state));
}

void TEarlierVersionsForm::bRestoreNoteClick() {
    const int state = currentState();
    const int index = currentNote();
    // Double clicks reach this method whatever the button's state, so a disabled button has to be
    // respected here.
    if (state < 0 || index < 0 || !NoteCollection || !bRestoreNote->isEnabled())
        return;
    const TVersionState& s = m_model.States().at(state);
    const TStateNote chosen = s.notes.at(index);
    const TRestoreChoice choice = m_model.RestoreChoice(*chosen.note);
    if (choice == TRestoreChoice::NothingToDo)
        return;
    // A note whose createtime is gone keeps both defaults: nothing to replace, and no new identity
    // asked for.
    TNoteForm* replacing = nullptr;
    bool newIdentity = false;
    if (choice == TRestoreChoice::ReplaceOrKeepBoth) {
        const QMessageBox::StandardButton answer = Dialogs::messageBox(
            Dialogs::Kind::Question, getText(367), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Yes names the note now with the same createtime as the one to replace, the first if
        // there are several. No asks for a new identity, so that the two do not share one.
        // Anything else leaves without a change.
        if (answer == QMessageBox::Yes) {
            for (TNoteForm* note : std::as_const(NoteCollection->Items))
                if (chosen.note->createTime && note->CreateTime == *chosen.note->createTime) {
                    replacing = note;
                    break;
                }
        } else if (answer == QMessageBox::No) {
            newIdentity = true;
        } else {
            return;
        }
    }
    try {
        // The model holds only what the list shows, so the full element is read from the archive
        // again. The document must stay alive during the call, since ArchivedNote returns a
        // reference into it.
        const TXmlElement document = ReadArchivedDocument(BackupArchivePath(), s.entry);
        NoteCollection->RestoreNote(ArchivedNote(document, chosen.child), replacing, newIdentity);
    } catch (const std::exception& e) {
        Dialogs::showError(ExceptionText(e));
        return;
    }
    // The notes have changed, and with them Now and the marks. The chosen entry is remembered, so
    // its row is selected again once it has been read.
    reload();
}

void TEarlierVersionsForm::bRestoreAllClick() {
    const int state = currentState();
    // CanRestoreAll also refuses -1, so a missing selection needs no test of its own.
    if (!m_model.CanRestoreAll(state) || !NoteCollection)
        return;
    // Copied before the question, because states may arrive and shift the list while the box is
    // open.
    const QString entry = m_model.States().at(state).entry;
    if (!Dialogs::askYesNo(getText(368)))
        return;
    try {
        // The kept document is read and its Notes element found before anything is written, so an
        // unreadable entry leaves both the archive and the notes as they were.
        const TXmlElement document = ReadArchivedDocument(BackupArchivePath(), entry);
        const TXmlElement& notes = RequiredChild(document, QStringLiteral("Notes"));
        // What is there now is kept before anything of it goes.
        const QDateTime now = QDateTime::currentDateTime();
        TBackupEntryOptions options;
        // The same moment goes into the entry's name and its options, so that the two agree.
        options.when = now;
        QString reason;
        // Raising here skips ReplaceAllNotes: when the present notes cannot be kept, they are not
        // replaced.
        if (!AddBackupEntry(BackupArchivePath(), BeforeRestoreEntryName(SettingsFileName, now),
                            currentDocument(), options, &reason))
            raiseError(
                QStringLiteral("Nothing was restored: the notes as they are now could not be kept in the "
                               "archive \"%1\":\r\n%2")
                    .arg(BackupArchivePath(), reason));
        NoteCollection->ReplaceAllNotes(&notes);
    } catch (const std::exception& e) {
        Dialogs::showError(ExceptionText(e));
        return;
    }
    // The list goes back to Now, which shows the restored notes. The reload also brings in the
    // entry just added to the archive.
    m_chosenEntry = QString(); // Now
    reload();
}
