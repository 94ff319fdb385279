// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's global shortcuts: key combinations as text ("Super+Alt+N"), their
// defaults, and the attributes of the settings document that keep them.

#include <QKeyCombination>
#include <QString>

#include <array>
#include <optional>

class TXmlElement;

// The commands a global shortcut can run; the order of the options dialog's fields.
enum class TShortcutAction { NewNote, ToggleNotes, NotesList };
inline constexpr int ShortcutActionCount = 3;

// No combination: a shortcut switched off. (A default QKeyCombination is Key_unknown.)
inline constexpr QKeyCombination NoShortcut{Qt::Key(0)};
inline bool IsNoShortcut(QKeyCombination keys) {
    return keys.key() == Qt::Key(0) || keys.key() == Qt::Key_unknown;
}

// "Super+Alt+N": the modifiers in the order Super, Ctrl, Alt, Shift, then the key. Empty
// for an empty combination.
QString ShortcutText(QKeyCombination keys);
// Reads what ShortcutText writes, names in any letter case ("Meta" and "Win" for Super,
// "Control" for Ctrl); an empty text is the empty combination. nullopt for anything else,
// and for a combination that would take typing away from every other program (a
// character key with Shift or no modifier at all).
std::optional<QKeyCombination> ParseShortcut(const QString& text);
// Whether a combination can be a global shortcut, as ParseShortcut decides.
bool UsableAsShortcut(QKeyCombination keys);

struct TGlobalShortcuts {
    // Each action's combination; an empty one is switched off.
    std::array<QKeyCombination, ShortcutActionCount> keys = Defaults();

    QKeyCombination& operator[](TShortcutAction a) { return keys.at(std::size_t(a)); }
    QKeyCombination operator[](TShortcutAction a) const { return keys.at(std::size_t(a)); }
    bool operator==(const TGlobalShortcuts&) const = default;

    static std::array<QKeyCombination, ShortcutActionCount> Defaults();
};

// The run's shortcuts: loaded from and saved to the settings document, changed by the
// options dialog.
extern TGlobalShortcuts GlobalShortcuts;

// The attributes that keep the actions' combinations, in TShortcutAction's order.
inline constexpr std::array<const char*, ShortcutActionCount> ShortcutAttributeNames{
    "shortcutNewNote", "shortcutToggleNotes", "shortcutNotesList"};
QString ShortcutAttribute(TShortcutAction action);
// Takes each action's combination from its attribute of `settings`; an absent attribute
// is the default, an empty one no shortcut, an unreadable one the default (logged).
TGlobalShortcuts ReadShortcutAttributes(const TXmlElement* settings);
// Appends the attribute of each action whose combination is not the default, after what
// `settings` holds already.
void WriteShortcutAttributes(const TGlobalShortcuts& shortcuts, TXmlElement& settings);
