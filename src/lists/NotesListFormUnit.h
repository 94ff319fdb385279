// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notes list: one row per note of the collection, from which every note can be reached
// (hidden, click-through or off-screen ones too); adds, deletes, edits notes and switches
// their flags at once. Modal; there is no OK or Cancel.

#include "common/FormsUnit.h"

#include <QList>
#include <QPointer>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TNoteFrame;

class TNotesListForm : public TTopLevelDialog {
    Q_OBJECT

public:
    explicit TNotesListForm(QWidget* parent = nullptr);
    ~TNotesListForm() override; // FormDestroy

    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* Panel3 = nullptr;
    // Above the rows: shows only the rows whose note's text holds every word typed.
    QLineEdit* eSearch = nullptr;
    QScrollArea* NotesList = nullptr;
    QFrame* Bevel2 = nullptr;
    QPushButton* Button2 = nullptr; // Add
    QPushButton* bDelete = nullptr;
    QPushButton* bProps = nullptr;
    QPushButton* bVersions = nullptr; // Earlier Versions
    QPushButton* Button1 = nullptr;   // Close

    // The selected row, or none.
    TNoteFrame* ActiveFrame = nullptr;

    // The rows, top to bottom.
    QList<TNoteFrame*> Frames() const;

    void FormCreate();
    void FormShow();
    void Button2Click();
    void bDeleteClick();
    void RemoveActiveClock();
    void bPropsClick();
    void Button1Click();
    void bVersionsClick();
    void SelectFrame(TNoteFrame* frame);
    // The Delete key deletes the selected row's note, as bDelete does.
    bool FormKeyDown(QKeyEvent* event) override;
    // Gives the search field the keyboard (Ctrl+F, and the list opened by command).
    void FocusSearch();
    void eSearchChange();
    // Enter in the search field: with one row left, its note is shown and put in front.
    void eSearchEnter();
    // The rows the search leaves, top to bottom.
    QList<TNoteFrame*> ShownFrames() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildControls();
    TNoteFrame* addRow(class TNoteForm* note);
    // The rows anew from the collection, after notes came and went behind the list's back.
    void rebuildRows();
    void scrollTo(int position);

    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    // Notes the search brought in front, back in their own band when the list closes.
    QList<QPointer<class TNoteForm>> m_inFront;
};

// The open list, set by the main window while the list is shown.
extern TNotesListForm* NotesListForm;
