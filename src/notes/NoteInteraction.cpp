// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "common/SettingsUnit.h"
#include "notes/NoteStepsUnit.h"
#include "platform/DisplayScale.h"
#include "skins/SkinsUnit.h"

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

void TNoteForm::ApplyStep(const TNoteCommand& command) {
    switch (command.action) {
    case TNoteAction::ScaleUp:
    case TNoteAction::ScaleDown:
        ChangeScale(command.action == TNoteAction::ScaleUp, command.precise);
        break;
    case TNoteAction::RotateUp:
    case TNoteAction::RotateDown:
        Rotate(command.action == TNoteAction::RotateUp, command.precise);
        break;
    case TNoteAction::TextUp:
    case TNoteAction::TextDown:
        ChangeTextSize(command.action == TNoteAction::TextUp, command.precise);
        break;
    default:
        break;
    }
}

void TNoteForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const TNoteCommand command = KeyCommand(key, modifiers);
    if (command.action == TNoteAction::Reset) {
        // Also on a locked note; the skin's own proportions, no clamping.
        if (Skin && Skin->width > 0) {
            Scale = 220.0 / double(Skin->width);
            Angle = 0;
            Redraw();
            MarkSettingsChanged();
        }
        return;
    }
    if (Locked || command.action == TNoteAction::None)
        return;
    const int step = command.precise ? 1 : 5;
    Moving = true;
    const QPoint at = Place();
    LastLeft = at.x();
    LastTop = at.y();
    switch (command.action) {
    case TNoteAction::Left:
        MoveWindow(at - QPoint(step, 0));
        break;
    case TNoteAction::Right:
        MoveWindow(at + QPoint(step, 0));
        break;
    case TNoteAction::Up:
        MoveWindow(at - QPoint(0, step));
        break;
    case TNoteAction::Down:
        MoveWindow(at + QPoint(0, step));
        break;
    default:
        ApplyStep(command);
        break;
    }
    Moving = false;
}

void TNoteForm::FormMouseWheel(int delta, Qt::KeyboardModifiers modifiers) {
    if (Locked)
        return;
    ApplyStep(WheelCommand(delta, modifiers));
}

void TNoteForm::FormMouseDown(const QPoint& at) {
    Moving = true;
    DownX = at.x();
    DownY = at.y();
    const QPoint place = Place();
    LastLeft = place.x();
    LastTop = place.y();
}

void TNoteForm::FormMouseMove(const QPoint& at, Qt::MouseButtons buttons) {
    if (Locked || !buttons.testFlag(Qt::LeftButton) || !Moving)
        return;
    // The grabbed spot goes back under the cursor.
    const QPoint offset(at.x() - DownX, at.y() - DownY);
    if (!offset.isNull())
        MoveWindow(Place() + offset);
}

void TNoteForm::FormMouseUp() {
    Moving = false;
}

void TNoteForm::MouseEnter() {
    if (ClickThrough || MouseInside)
        return;
    MouseInside = true;
    RedrawAlpha();
}

void TNoteForm::MouseLeave() {
    Moving = false;
    if (!MouseInside)
        return;
    MouseInside = false;
    RedrawAlpha();
}

void TNoteForm::ChangeScale(bool up, bool precise) {
    Moving = false;
    if (!Skin)
        return;
    // The window's width as the next picture has it: Qt learns a new size only later.
    Scale = SteppedScale(Scale, up, precise, Geometry().side, Skin->width, Skin->height);
    Redraw();
    MarkSettingsChanged();
}

void TNoteForm::Rotate(bool up, bool precise) {
    if (const std::optional<double> angle = RotatedAngle(Angle, up, precise)) {
        Angle = *angle;
        Redraw();
        MarkSettingsChanged();
    }
}

void TNoteForm::ChangeTextSize(bool up, bool precise) {
    if (const std::optional<int> size = SteppedTextSize(Font.Size, up, precise)) {
        Font.Size = *size;
        Redraw();
        MarkSettingsChanged();
    }
}

void TNoteForm::ClampScale(float& s) const {
    ::ClampScale(s, Skin ? Skin->width : 0, Skin ? Skin->height : 0);
}

void TNoteForm::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (WritingKey(event))
        return;
    FormKeyDown(Platform::keyWithoutShift(*event), event->modifiers());
    event->accept();
}

void TNoteForm::mousePressEvent(QMouseEvent* event) {
    // The window manager may leave a frameless window without the focus on a click.
    if (!isActive())
        requestActivate();
    if (WritingMousePress(event)) {
        event->accept();
        return;
    }
    // Device pixels from the global position: the local one is rounded logical pixels.
    FormMouseDown(Platform::DeviceFromGlobal(event->globalPosition()) - Place());
    event->accept();
}

void TNoteForm::mouseMoveEvent(QMouseEvent* event) {
    if (WritingMouseMove(event)) {
        event->accept();
        return;
    }
    // Measured from where the program placed the window: on X11 the server's reports of a
    // moving window lag behind, and the cursor's place on the screen does not.
    FormMouseMove(Platform::DeviceFromGlobal(event->globalPosition()) - Place(), event->buttons());
    event->accept();
}

void TNoteForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_writing.release();
    FormMouseUp();
    if (event->button() == Qt::RightButton)
        ShowPopupMenu(event->globalPosition().toPoint());
    event->accept();
}

void TNoteForm::mouseDoubleClickEvent(QMouseEvent* event) {
    if (WritingDoubleClick(event)) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        Moving = false;
        Later([this] { NotePropsClick(); });
    }
    event->accept();
}

void TNoteForm::wheelEvent(QWheelEvent* event) {
    // With Alt, Qt on X11 turns the wheel into a horizontal one: that is the text size. A
    // sideways scroll without Alt (a tilt wheel, a touchpad) is no scaling step.
    const QPoint d = event->angleDelta();
    if (d.y() != 0)
        FormMouseWheel(d.y(), event->modifiers());
    else if (d.x() != 0 && event->modifiers().testFlag(Qt::AltModifier))
        FormMouseWheel(d.x(), event->modifiers());
    event->accept();
}

bool TNoteForm::event(QEvent* event) {
    // The window takes the pointer only above its visible pixels, so these follow them.
    if (event->type() == QEvent::Enter)
        MouseEnter();
    else if (event->type() == QEvent::Leave)
        MouseLeave();
    else if (event->type() == QEvent::InputMethod) {
        m_writing.inputMethod(*static_cast<QInputMethodEvent*>(event));
        event->accept();
        return true;
    } else if (event->type() == QEvent::InputMethodQuery) {
        WritingInputMethodQuery(static_cast<QInputMethodQueryEvent*>(event));
        return true;
    }
    return QWindow::event(event);
}
