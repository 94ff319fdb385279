// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The note properties dialog: text, skin, font, transparency and hover transparency of one
// note. Every edit reaches the note at once; Cancel takes back the text, font and both
// transparencies, while a new skin and the scale adapted to it stay.

#include "common/FormsUnit.h"
#include "common/GlobalsUnit.h"

#include <QElapsedTimer>
#include <QPointer>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class TNoteForm;
class TSkin;

class TNotePropertiesForm : public TTopLevelDialog {
    Q_OBJECT

public:
    explicit TNotePropertiesForm(QWidget* parent = nullptr);
    ~TNotePropertiesForm() override;

    QPointer<TNoteForm> EditedNote;
    QString SavedText;
    TFont SavedFont;
    quint8 SavedTransp = 255;
    quint8 SavedHoverTransp = 255;
    // The note's skin when the dialog opened.
    TSkin* SavedSkin = nullptr;
    // The note was made for this dialog: Cancel discards it, and asks first when text was typed.
    bool NewNote = false;

    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* TntLabel2 = nullptr;
    QPlainTextEdit* mText = nullptr;
    QLabel* TntLabel1 = nullptr;
    QComboBox* cbSkin = nullptr;
    QLabel* Label4 = nullptr;
    QSlider* tbTransp = nullptr;
    QLabel* TntLabel21 = nullptr;
    QSlider* tbTranspHover = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;

    // Binds the dialog to `note` and fills it from the note.
    void LoadFromNote(TNoteForm* note);

    void mTextChange();
    void cbSkinChange(int index);
    void Button1Click();
    void tbTranspChange(int position);
    void tbTranspHoverChange(int position);
    void Label7Click();

    bool staysOnTop() const;

    void done(int result) override;
    // Ctrl+Enter is OK, from any control; Escape cancels.
    bool FormKeyDown(QKeyEvent* event) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void TntFormCreate();
    void fitSize();
    void TntFormActivate();
    void TntFormClose(int result);
    void setStaysOnTop(bool on);
    void selectNoteSkin();
    // Beside the note, so that the note shows what is typed.
    void standBesideNote();

    bool m_activatedBefore = false;
    // The frame size the dialog was placed with, while the window manager may still add its
    // frame (for a short time after the show); empty otherwise.
    QSize m_placedFrame;
    QElapsedTimer m_sinceShown;
};
