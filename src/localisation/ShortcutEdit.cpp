// SPDX-License-Identifier: GPL-3.0-or-later
#include "localisation/ShortcutEdit.h"

#include "common/Logging.h"
#include "localisation/TranslationsUnit.h"
#include "platform/Platform.h"

#include <QKeyEvent>

// A line edit that holds one key combination instead of typed text, and the functions that grab
// and release the stored combinations as global keys. keyPressEvent turns a key press into a
// combination, setKeys stores and shows it, and keysEdited reports what the user changed. The
// textChanged handler serves the clear button, which empties the text without passing through
// keyPressEvent.
TShortcutEdit::TShortcutEdit(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    // Typing never changes the text: only whole combinations and the clear button do.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && !IsNoShortcut(m_keys)) {
            m_keys = NoShortcut;
            emit keysEdited(m_keys);
        }
    });
}

void TShortcutEdit::setKeys(QKeyCombination keys) {
    // Must come before setText: the textChanged handler then finds no combination left when the
    // text is emptied, and emits nothing.
    m_keys = keys;
    setText(ShortcutText(keys));
}

void TShortcutEdit::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped, so Enter on the keypad still counts as unmodified below.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const int key = event->key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        if (!IsNoShortcut(m_keys)) {
            setKeys(NoShortcut);
            emit keysEdited(m_keys);
        }
        return;
    }
    if (modifiers == Qt::NoModifier &&
        (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->ignore(); // the dialog's
        return;
    }
    const QKeyCombination keys(modifiers, Qt::Key(Platform::keyWithoutShift(*event)));
    if (!UsableAsShortcut(keys)) {
        event->accept(); // a modifier on its own, or a key that types: nothing changes
        return;
    }
    setKeys(keys);
    emit keysEdited(keys);
}

// Tries each action even after one fails. The index is the identifier that ReleaseGlobalShortcuts
// later releases.
QList<TShortcutAction> GrabGlobalShortcuts(const TGlobalShortcuts& shortcuts) {
    QList<TShortcutAction> taken;
    for (int i = 0; i < ShortcutActionCount; ++i) {
        const auto action = TShortcutAction(i);
        const QKeyCombination keys = shortcuts[action];
        const Platform::TKeyGrab result = Platform::GrabGlobalKey(i, keys);
        if (result == Platform::TKeyGrab::Taken)
            taken.append(action);
        else if (result == Platform::TKeyGrab::NoSuchKey)
            qCWarning(lcSettings).noquote()
                << "the keyboard has no key for the shortcut" << ShortcutText(keys);
    }
    return taken;
}

void ReleaseGlobalShortcuts() {
    for (int i = 0; i < ShortcutActionCount; ++i)
        Platform::ReleaseGlobalKey(i);
}

QString ShortcutTakenText(QKeyCombination keys) {
    return getText(377).arg(ShortcutText(keys));
}
