// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The earlier versions of the notes: every state the backup archive keeps, newest first,
// beside the notes of the chosen one; a search over all of them; a note or a whole state
// brought back. The archive is read in the background and the list fills as it comes.

#include "common/FormsUnit.h"
#include "lists/EarlierVersions.h"

#include <QHash>
#include <QPixmap>
#include <QTimer>

#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;

class TEarlierVersionsForm : public TTopLevelDialog {
    Q_OBJECT

public:
    explicit TEarlierVersionsForm(QWidget* parent = nullptr);
    ~TEarlierVersionsForm() override;

    QLineEdit* eSearch = nullptr;
    QListWidget* lStates = nullptr;
    QListWidget* lNotes = nullptr;
    QPushButton* bRestoreNote = nullptr;
    QPushButton* bRestoreAll = nullptr;
    QPushButton* bClose = nullptr;

    const TEarlierVersions& Model() const { return m_model; }
    // Whether the whole archive has been read (tests).
    bool Loaded() const;

    void bRestoreNoteClick();
    void bRestoreAllClick();
    // Ctrl+F goes to the search field.
    bool FormKeyDown(QKeyEvent* event) override;

    // What a state's row and a note's row say.
    static QString StateCaption(const TVersionState& state);
    QString NoteCaption(const TVersionNote& note) const;

private:
    void buildControls();
    // The model anew: the notes now, and the archive read again.
    void reload();
    void statesRead(const QList<TVersionState>& states);
    void searchChanged();
    void fillStates();
    void fillNotes();
    void updateButtons();
    void drawSomePreviews();
    // The chosen state and note, or -1.
    int currentState() const;
    int currentNote() const;

    TEarlierVersions m_model;
    std::unique_ptr<TEarlierVersionsLoader> m_loader;
    // The state chosen, by its entry ("" for Now), kept across refills.
    std::optional<QString> m_chosenEntry;
    // Previews by note, drawn a few at a time on the interface thread.
    QHash<const TVersionNote*, QPixmap> m_previews;
    QTimer m_previewTimer;
    // The search runs once typing pauses.
    QTimer m_searchTimer;
    QList<int> m_shownStates;
};
