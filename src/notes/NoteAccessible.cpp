// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteAccessible.h"

#include "common/Text.h"
#include "notes/NoteFormUnit.h"
#include "platform/DisplayScale.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleObject>
#include <QGuiApplication>

#include <algorithm>

namespace {

// Positions of the stored text (CR LF, CR or LF line ends) and of the reported one (LF).
int ToReported(const QString& text, int position) {
    // Every character before the position counts as one, except a CR directly followed by LF, so a
    // CR LF pair counts once, at its LF. In "a\r\nb", stored 3 (before b) becomes 2, and stored 1
    // and 2 both become 1. A position past the end gives the reported length.
    int reported = 0;
    for (int i = 0; i < position && i < text.size(); ++i)
        if (!(text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')))
            ++reported;
    return reported;
}

// The inverse walk: each reported step passes one stored character, or both of a CR LF pair, so
// the result never falls inside a pair. In "a\r\nb", reported 2 becomes 3. A negative offset gives
// 0, one past the end the stored length.
int ToStored(const QString& text, int reported) {
    int i = 0;
    for (int r = 0; r < reported && i < text.size(); ++r) {
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        ++i;
    }
    return std::min(i, int(text.size()));
}

// Offsets coming in pass through ToStored and offsets going out through ToReported, because the
// note and its layout count in the stored text. Nothing is cached here: each answer is computed
// from the note as it is at the call.
class TNoteAccessible : public QAccessibleObject,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TNoteAccessible(TNoteForm* note) : QAccessibleObject(note) {}

    // The cast holds because the constructor accepts nothing but a TNoteForm. The methods use the
    // result unchecked, so they need a living note.
    TNoteForm* note() const { return static_cast<TNoteForm*>(object()); }
    // ToReported and ToStored must count line ends just as this text shows them, or offsets drift
    // by one for each line.
    QString reported() const { return NormalisedLineEnds(note()->Text); }

    QWindow* window() const override { return note(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // The role changes with writing, as do the editable and readOnly states and the editable
    // interface below.
    QAccessible::Role role() const override {
        return note()->IsWriting() ? QAccessible::EditableText : QAccessible::Note;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.focused = note()->isActive();
        s.invisible = !note()->isVisible();
        s.multiLine = true;
        s.editable = note()->IsWriting();
        s.readOnly = !note()->IsWriting();
        s.selectableText = true;
        s.movable = !note()->Locked;
        return s;
    }
    QRect rect() const override {
        // The place is in device pixels and has to be converted; the window's size is already in
        // Qt's logical units.
        const QPoint at = Platform::FromDevicePixels(note()->Place(), note()->screen()).toPoint();
        return QRect(at, note()->size());
    }
    QString text(QAccessible::Text t) const override {
        const QString all = reported();
        switch (t) {
        case QAccessible::Name:
            return all.section(QLatin1Char('\n'), 0, 0);
        case QAccessible::Value:
            return all;
        default:
            return QString();
        }
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // With several base classes each interface lies at its own address, so the pointer must be
        // cast to the requested one before it becomes void*.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && note()->IsWriting())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        TNoteWriting& w = note()->Writing();
        if (selectionIndex != 0 || !w.active() || !w.hasSelection())
            return;
        const TTextRange s = w.selection();
        *startOffset = ToReported(note()->Text, s.start);
        *endOffset = ToReported(note()->Text, s.end);
    }
    int selectionCount() const override {
        const TNoteWriting& w = note()->Writing();
        return w.active() && w.hasSelection() ? 1 : 0;
    }
    // There is at most one selection, so adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    // Selecting from the caret to itself clears the selection and leaves the caret where it is.
    void removeSelection(int selectionIndex) override {
        TNoteWriting& w = note()->Writing();
        if (selectionIndex == 0 && w.active())
            w.setSelection(w.caret(), w.caret());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        TNoteWriting& w = note()->Writing();
        if (selectionIndex == 0 && w.active())
            w.setSelection(ToStored(note()->Text, startOffset), ToStored(note()->Text, endOffset));
    }
    int cursorPosition() const override {
        const TNoteWriting& w = note()->Writing();
        return w.active() ? ToReported(note()->Text, w.caret()) : 0;
    }
    void setCursorPosition(int position) override {
        TNoteWriting& w = note()->Writing();
        if (w.active()) {
            const int at = ToStored(note()->Text, position);
            w.setSelection(at, at);
        }
    }
    QString text(int startOffset, int endOffset) const override {
        const QString all = reported();
        const int start = std::clamp(startOffset, 0, int(all.size()));
        // A negative end means the end of the text. The lower bound is start, so an end before it
        // gives an empty string: in a text of 5, (3, 1) becomes (3, 3).
        const int end = std::clamp(endOffset < 0 ? int(all.size()) : endOffset, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(reported().size()); }
    QRect characterRect(int offset) const override {
        TNoteForm* n = note();
        const int stored = ToStored(n->Text, offset);
        const TNoteTextLayout& layout = n->Writing().layout();
        QRectF face = layout.caretRect(stored);
        const QRectF next = layout.caretRect(layout.nextCursorPosition(stored));
        // The character reaches to the next caret position if that is on the same line and further
        // right. At a line's or the text's end the rectangle keeps the caret's own width.
        if (qFuzzyCompare(next.top(), face.top()) && next.left() > face.left())
            face.setRight(next.left());
        // For a turned note mapRect gives the upright box around the turned character.
        const QRectF device = n->FaceToWindow().mapRect(face).translated(QPointF(n->Place()));
        const QPointF topLeft = Platform::FromDevicePixels(device.topLeft().toPoint(), n->screen());
        const qreal ratio = n->devicePixelRatio() > 0 ? n->devicePixelRatio() : 1.0;
        return QRectF(topLeft, device.size() / ratio).toAlignedRect();
    }
    int offsetAtPoint(const QPoint& point) const override {
        TNoteForm* n = note();
        // Half a pixel is added to test the pixel's centre instead of its corner.
        const QPointF device =
            QPointF(Platform::DeviceFromGlobal(QPointF(point)) - n->Place()) + QPointF(0.5, 0.5);
        return ToReported(n->Text, n->Writing().layout().hitTest(n->FacePoint(device)));
    }
    void scrollToSubstring(int, int) override {}
    // The whole text is reported as a single run without attributes, whatever the offset.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        Q_UNUSED(offset);
        return QString();
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        TNoteForm* n = note();
        if (!n->IsWriting())
            return;
        // Both ends are converted before the text changes, and may come in either order. The
        // length is counted in stored characters: removing reported 1 to 2 from "a\r\nb" takes 2
        // characters, the whole line end.
        const int start = ToStored(n->Text, std::min(startOffset, endOffset));
        const int end = ToStored(n->Text, std::max(startOffset, endOffset));
        n->Writing().replaceText(start, end - start, text);
    }
};

} // namespace

QAccessibleInterface* NoteAccessibleFactory(const QString& className, QObject* object) {
    // Qt asks with the class name of the object and then of its base classes; null leaves the
    // object to other factories.
    if (className == QLatin1String("TNoteForm") && object && object->isWindowType())
        if (auto* note = qobject_cast<TNoteForm*>(object))
            return new TNoteAccessible(note);
    return nullptr;
}

void InstallNoteAccessible() {
    // A function's static is initialised once, so later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(NoteAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void NoteAccessibleTextChanged(TNoteForm* note) {
    // Checked first, so that without a listener the text is not normalised on each change.
    if (!QAccessible::isActive() || !note)
        return;
    const QString all = NormalisedLineEnds(note->Text);
    QAccessibleValueChangeEvent value(note, all);
    QAccessible::updateAccessibility(&value);
    if (note->IsWriting()) {
        QAccessibleTextCursorEvent cursor(note, ToReported(note->Text, note->Writing().caret()));
        QAccessible::updateAccessibility(&cursor);
    }
}

void NoteAccessibleStateChanged(TNoteForm* note) {
    if (!QAccessible::isActive() || !note)
        return;
    // These flags name which states changed, not their new values; listeners read those from
    // state(), where the two are always opposite.
    QAccessible::State changed;
    changed.editable = true;
    changed.readOnly = true;
    QAccessibleStateChangeEvent event(note, changed);
    QAccessible::updateAccessibility(&event);
}
