// SPDX-License-Identifier: GPL-3.0-or-later
// The note window's share of writing on the note: entering and leaving the writing mode,
// keys, pointer and input methods handed to TNoteWriting with points on the face.
#include "notes/NoteFormUnit.h"

#include "common/Logging.h"
#include "common/SettingsUnit.h"
#include "notes/NoteAccessible.h"
#include "notes/NoteStepsUnit.h"
#include "platform/DisplayScale.h"
#include "skins/SkinsUnit.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

// Turns the window's keys, pointer and input method events into calls on m_writing, which owns the
// text editing itself. Points go from global logical pixels to device pixels on the window and
// then through the inverse of FaceToWindow to the face. BeginWriting and EndWriting bracket the
// mode and tell the input method and assistive technology; m_writing answers through
// setWritingText, writingChanged and writingEnded, which store, draw and save. Ticking boxes, the
// checklist and undo also work outside the mode, while CanWrite guards entering it.
bool TNoteForm::CanWrite() const {
    return Skin && !Locked && !ClickThrough;
}

// True means the note is being written on afterwards, so a call during writing succeeds too, but
// `caret` is then ignored and the caret stays where it is.
bool TNoteForm::BeginWriting(int caret) {
    if (!CanWrite())
        return false;
    if (m_writing.active())
        return true;
    if (!m_writing.begin(caret))
        return false;
    Moving = false;
    // The input method is one object for the whole application and serves the focused window; a
    // note without the focus must not disturb another's composition.
    if (qGuiApp && QGuiApplication::focusWindow() == this)
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    NoteAccessibleStateChanged(this);
    return true;
}

void TNoteForm::EndWriting() {
    if (!m_writing.active())
        return;
    m_writing.end();
    if (qGuiApp && QGuiApplication::focusWindow() == this) {
        // The reset drops a composition still under way; the update then makes the input method
        // ask again, now that writing is over.
        QGuiApplication::inputMethod()->reset();
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    }
    NoteAccessibleStateChanged(this);
}

void TNoteForm::EndWritingUnlessFocused() {
    // Opening the note's own menu takes the focus for a moment; writing goes on after it.
    if (!m_writing.active() || (m_menu && m_menu->isVisible()))
        return;
    // Asked when this runs, not when the focus left: a note that has the focus back by then goes
    // on writing.
    if (!isActive())
        EndWriting();
}

void TNoteForm::setWritingText(const QString& text) {
    Text = text;
    MarkSettingsChanged();
}

void TNoteForm::writingChanged() {
    Redraw();
    // Only the values that follow the caret and the text are asked for again here; BeginWriting
    // and EndWriting refresh all of them.
    if (m_writing.active() && qGuiApp && QGuiApplication::focusWindow() == this)
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition |
                                               Qt::ImAnchorPosition | Qt::ImSurroundingText);
    NoteAccessibleTextChanged(this);
}

void TNoteForm::writingEnded() {
    SaveSettingsNow();
}

QTransform TNoteForm::FaceToWindow() const {
    if (!Skin)
        return QTransform();
    return FaceToCanvas(Geometry(), Skin->width, Skin->height);
}

QPointF TNoteForm::FacePoint(const QPointF& window) const {
    bool invertible = false;
    const QTransform back = FaceToWindow().inverted(&invertible);
    // A transform that cannot be inverted, such as one with zero scale, gives a point before the
    // face's origin.
    return invertible ? back.map(window) : QPointF(-1, -1);
}

void TNoteForm::nEditTextClick() {
    if (!isActive())
        requestActivate();
    BeginWriting();
}

void TNoteForm::nChecklistClick() {
    if (Locked || !Skin)
        return;
    m_writing.toggleChecklist();
}

namespace {

// The pointer's place on the window in device pixels, at the middle of its pixel.
QPointF WindowPoint(const QMouseEvent* event, const QPoint& place) {
    // Example: device pixel (110, 60) with the note at (100, 50) gives (10.5, 10.5).
    return QPointF(Platform::DeviceFromGlobal(event->globalPosition()) - place) + QPointF(0.5, 0.5);
}

} // namespace

bool TNoteForm::WritingMousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !Skin || Locked)
        return false;
    const QPointF face = FacePoint(WindowPoint(event, Place()));
    qCDebug(lcWriting, "press at %.2f %.2f of the face", face.x(), face.y());
    const int box = m_writing.checkBoxAt(face);
    // Boxes come before the test for writing, so they can be ticked at rest, and during writing a
    // tick does not move the caret.
    if (box >= 0) {
        m_writing.tick(box);
        return true;
    }
    if (!m_writing.active() || !m_writing.inTextArea(face))
        return false;
    m_writing.press(face, event->modifiers().testFlag(Qt::ShiftModifier));
    return true;
}

bool TNoteForm::WritingMouseMove(QMouseEvent* event) {
    if (!m_writing.dragging())
        return false;
    // The release may never have reached this window; a move without the left button ends the drag
    // instead.
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        m_writing.release();
        return true;
    }
    m_writing.dragTo(FacePoint(WindowPoint(event, Place())));
    return true;
}

bool TNoteForm::WritingDoubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !Skin)
        return false;
    const QPointF face = FacePoint(WindowPoint(event, Place()));
    // The press before it ticked the box; a quick second click is a second tick.
    if (!Locked && m_writing.checkBoxAt(face) >= 0) {
        m_writing.tick(m_writing.checkBoxAt(face));
        return true;
    }
    if (!m_writing.active() || !m_writing.inTextArea(face))
        return false;
    m_writing.selectWordAt(face);
    return true;
}

bool TNoteForm::WritingKey(QKeyEvent* event) {
    if (m_writing.active()) {
        // The result is ignored on purpose of the mode: a key that writing does not know is still
        // used up, so it cannot set off a command of the note.
        m_writing.keyPress(*event);
        return true;
    }
    if (!CanWrite())
        return false;
    // Without the keypad flag, Enter on the keypad counts as a plain Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) && mods == Qt::NoModifier) {
        BeginWriting();
        return true;
    }
    if (event->matches(QKeySequence::Undo)) {
        m_writing.undo();
        return true;
    }
    if (event->matches(QKeySequence::Redo) || (mods == Qt::ControlModifier && key == Qt::Key_Y)) {
        m_writing.redo();
        return true;
    }
    if (mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::AltModifier) ||
        mods.testFlag(Qt::MetaModifier))
        return false;
    // A key with a command of its own (arrows, plus, minus, 0) keeps it.
    if (KeyCommand(Platform::keyWithoutShift(*event), event->modifiers()).action != TNoteAction::None)
        return false;
    const QString typed = event->text();
    // Backspace, Tab and Escape carry control characters as their text, so they do not start
    // writing.
    if (typed.isEmpty() || !std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isPrint(); }))
        return false;
    if (!BeginWriting())
        return false;
    m_writing.type(typed);
    return true;
}

void TNoteForm::WritingInputMethodQuery(QInputMethodQueryEvent* event) {
    const Qt::InputMethodQueries queries = event->queries();
    for (int bit = 0; bit < 32; ++bit) {
        // Unsigned, because bit 31 does not fit a signed int.
        const auto query = Qt::InputMethodQuery(1u << bit);
        if (!queries.testFlag(query))
            continue;
        QVariant value = m_writing.inputMethodQuery(query);
        if (query == Qt::ImCursorRectangle && value.isValid()) {
            // Face pixels to the window's logical pixels, through the note's scale and turn.
            const QRectF device = FaceToWindow().mapRect(value.toRectF());
            // Example: a device rectangle at (100, 50) of 4 by 30 becomes (50, 25) of 2 by 15 at
            // ratio 2.
            const qreal ratio = devicePixelRatio() > 0 ? devicePixelRatio() : 1.0;
            value = QRectF(device.topLeft() / ratio, device.size() / ratio);
        }
        event->setValue(query, value);
    }
    event->accept();
}

void TNoteForm::focusOutEvent(QFocusEvent* event) {
    QWindow::focusOutEvent(event);
    // Put off until this event is done, when it is settled whether the menu is open or the focus
    // has come back.
    Later([this] { EndWritingUnlessFocused(); });
}
