// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options dialog: interface language (applied at once, undone by Cancel), start at
// logon and automatic update checks (applied by OK).

#include "common/FormsUnit.h"
#include "localisation/TranslationsUnit.h"

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class TShortcutEdit;

class TOptionsForm : public TTopLevelDialog {
    Q_OBJECT

public:
    // `startUpdateCheck` runs when OK switches automatic updates on from off.
    explicit TOptionsForm(std::function<void()> startUpdateCheck = {}, QWidget* parent = nullptr);
    ~TOptionsForm() override;

    // CurrentLanguage at opening when the language list holds it; empty otherwise.
    QString LanguageAtOpen;

    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* Panel2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cbLanguage = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QCheckBox* cbAutoUpdate = nullptr;
    QCheckBox* cbAutostart = nullptr;
    QCheckBox* cbsysTray = nullptr;
    QCheckBox* cbSOT = nullptr;
    // The global shortcuts, one field per action (TShortcutAction's order), and what the
    // group says where global keys cannot work.
    QGroupBox* gbShortcuts = nullptr;
    std::array<QLabel*, 3> lShortcut{};
    std::array<TShortcutEdit*, 3> eShortcut{};
    QLabel* lShortcutsUnavailable = nullptr;
    QFrame* Bevel2 = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;

    void cbLanguageClick(int index);
    void Label4Click();
    void bOkClick();
    // A combination entered in field `index`: refused with a message when another program
    // holds it, taken out of another field that had it.
    void eShortcutEdited(int index);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    void setCaption();
    void fitSize();

    std::function<void()> m_startUpdateCheck;
    QList<TLocaleEntry> m_locales; // the language list as the combo box shows it
    // What is told when the dialog shows: the stored combinations another program holds.
    QStringList m_takenAtOpen;
};
