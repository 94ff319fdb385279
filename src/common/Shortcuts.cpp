// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Shortcuts.h"

#include "common/Logging.h"
#include "common/XmlUnit.h"

#include <QKeySequence>

// Converts key combinations to and from text and keeps them in the attributes of the settings
// element. Reading goes from the attribute through ParseShortcut, which resolves the modifiers by
// name, leaves the key name to QKeySequence and gives UsableAsShortcut the last word; writing goes
// through ShortcutText. Both directions start from a default-constructed TGlobalShortcuts, so a
// missing attribute and a default combination stand for the same thing.
TGlobalShortcuts GlobalShortcuts;

namespace {

// UsableAsShortcut refuses a combination with a flag outside this set, except for the keypad flag,
// which it tolerates.
constexpr Qt::KeyboardModifiers kModifiers =
    Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// ShortcutText walks the table below from top to bottom, so the order of its rows is the order of
// the names in the stored text.
struct TModifierName {
    Qt::KeyboardModifier modifier;
    const char* name;
};
// X11's Super is Qt's Meta.
constexpr TModifierName kModifierNames[] = {
    {Qt::MetaModifier, "Super"},
    {Qt::ControlModifier, "Ctrl"},
    {Qt::AltModifier, "Alt"},
    {Qt::ShiftModifier, "Shift"},
};

std::optional<Qt::KeyboardModifier> modifierOfName(const QString& name) {
    const QString n = name.toLower();
    if (n == QLatin1String("super") || n == QLatin1String("meta") || n == QLatin1String("win"))
        return Qt::MetaModifier;
    if (n == QLatin1String("ctrl") || n == QLatin1String("control"))
        return Qt::ControlModifier;
    if (n == QLatin1String("alt"))
        return Qt::AltModifier;
    if (n == QLatin1String("shift"))
        return Qt::ShiftModifier;
    return std::nullopt;
}

// These keys have codes above the character range, so without this test UsableAsShortcut would
// accept them as keys that type nothing.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace

bool UsableAsShortcut(QKeyCombination keys) {
    const int key = int(keys.key());
    // Both empty combinations are refused here, so a caller that allows a switched-off shortcut
    // has to test IsNoShortcut first, as ParseShortcut returns NoShortcut before it gets this far.
    if (key == 0 || key == Qt::Key_unknown || isModifierKey(key))
        return false;
    if (keys.keyboardModifiers() & ~(kModifiers | Qt::KeypadModifier))
        return false;
    // A key that types a character stays with the other programs unless Ctrl, Alt or
    // Super is held with it.
    const bool typesCharacter = key < 0x01000000;
    // Qt numbers character keys by their Unicode value and the others from 0x01000000 up: Shift+N
    // (0x4E) is refused, while Shift+F5 (0x01000034) passes.
    return !typesCharacter ||
           (keys.keyboardModifiers() & (Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier));
}

QString ShortcutText(QKeyCombination keys) {
    if (IsNoShortcut(keys))
        return QString();
    QString text;
    for (const TModifierName& m : kModifierNames)
        if (keys.keyboardModifiers() & m.modifier)
            text += QLatin1String(m.name) + QLatin1Char('+');
    // Portable text does not depend on the user's language, and ParseShortcut reads the key name
    // in the same format.
    return text + QKeySequence(keys.key()).toString(QKeySequence::PortableText);
}

std::optional<QKeyCombination> ParseShortcut(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return NoShortcut;
    // The last part is the key, which may itself be "+".
    QString keyName;
    QString modifierPart;
    // "Ctrl++" gives the key "+" and the modifier part "Ctrl+"; splitting at the last plus sign
    // would leave the key name empty.
    if (t.endsWith(QLatin1String("++")) || t == QLatin1String("+")) {
        keyName = QStringLiteral("+");
        modifierPart = t.chopped(keyName.size());
    } else {
        // In "Super+Alt+N" the last plus is at index 9, which gives the key "N" and the modifier
        // part "Super+Alt+". Without a plus the index is -1 and the whole text is the key.
        const qsizetype plus = t.lastIndexOf(QLatin1Char('+'));
        keyName = t.mid(plus + 1).trimmed();
        modifierPart = plus < 0 ? QString() : t.left(plus + 1);
    }
    Qt::KeyboardModifiers modifiers;
    for (const QString& part : modifierPart.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const std::optional<Qt::KeyboardModifier> m = modifierOfName(part.trimmed());
        // A modifier given twice is refused even under two names, as in "Win+Meta+N".
        if (!m || (modifiers & *m))
            return std::nullopt;
        modifiers |= *m;
    }
    if (keyName.isEmpty() || modifierOfName(keyName))
        return std::nullopt;
    // Qt's format also allows several keys in a row, so "Ctrl+A, B" arrives here as "A, B", counts
    // two and is refused.
    const QKeySequence sequence = QKeySequence::fromString(keyName, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier)
        return std::nullopt;
    const QKeyCombination keys(modifiers, sequence[0].key());
    if (!UsableAsShortcut(keys))
        return std::nullopt;
    return keys;
}

// The order must follow TShortcutAction, whose values index the array. Since defaults are not
// written to the document, a change here also changes the shortcuts of documents that lack the
// attributes.
std::array<QKeyCombination, ShortcutActionCount> TGlobalShortcuts::Defaults() {
    // Free in the stock key bindings of GNOME, KDE Plasma, Xfce, Cinnamon and MATE.
    return {QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_N),
            QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_H),
            QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_L)};
}

QString ShortcutAttribute(TShortcutAction action) {
    return QString::fromLatin1(ShortcutAttributeNames.at(std::size_t(action)));
}

TGlobalShortcuts ReadShortcutAttributes(const TXmlElement* settings) {
    TGlobalShortcuts shortcuts;
    if (!settings)
        return shortcuts;
    for (int i = 0; i < ShortcutActionCount; ++i) {
        const auto action = TShortcutAction(i);
        const QString name = ShortcutAttribute(action);
        // An absent attribute has to be skipped before parsing, because an empty text would parse
        // as NoShortcut and switch the action off.
        if (!settings->hasAttribute(name))
            continue;
        const QString value = settings->attribute(name);
        if (const std::optional<QKeyCombination> keys = ParseShortcut(value))
            shortcuts[action] = *keys;
        else
            qCWarning(lcSettings).noquote()
                << "the shortcut" << value << "in" << name << "cannot be used; the default stays";
    }
    return shortcuts;
}

void WriteShortcutAttributes(const TGlobalShortcuts& shortcuts, TXmlElement& settings) {
    // A default is left out, so that a document whose user never chose one stays as it was.
    const TGlobalShortcuts defaults;
    for (int i = 0; i < ShortcutActionCount; ++i) {
        const auto action = TShortcutAction(i);
        // A switched-off action differs from its default, so it is written as an empty attribute
        // and reads back as switched off.
        if (shortcuts[action] != defaults[action])
            settings.setAttribute(ShortcutAttribute(action), ShortcutText(shortcuts[action]));
    }
}
