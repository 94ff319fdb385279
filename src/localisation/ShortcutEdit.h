// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A field that takes a key combination by pressing it, and the grabbing of the program's
// global shortcuts with what the user is told when another program holds one.

#include "common/Shortcuts.h"

#include <QLineEdit>
#include <QStringList>

class TShortcutEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TShortcutEdit(QWidget* parent = nullptr);

    QKeyCombination keys() const { return m_keys; }
    void setKeys(QKeyCombination keys);

signals:
    // The user pressed a combination that can be a shortcut, or cleared the field.
    void keysEdited(QKeyCombination keys);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QKeyCombination m_keys;
};

// Grabs each action's combination under the action's number, releasing what it held.
// Returns the actions whose combination another program holds; those grab nothing.
QList<TShortcutAction> GrabGlobalShortcuts(const TGlobalShortcuts& shortcuts);
void ReleaseGlobalShortcuts();
// What the user is told about a combination another program holds.
QString ShortcutTakenText(QKeyCombination keys);
