// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteStepsUnit.h"

#include <cmath>
#include <cstdint>

// Picks the command for a key press or wheel turn and works out the scale, angle or font size that
// one step leads to. KeyCommand and WheelCommand yield an action and a precise flag, matching the
// up and precise arguments of the step functions; nothing is remembered between calls. A scale out
// of range is pulled back by ClampScale, whereas an angle or font size out of range comes back as
// nullopt.
void ClampScale(float& s, int width, int height) {
    // Products in double are exact for these magnitudes; every result is a float.
    if (width > 0 && double(width) * s > MaxScaledSide)
        s = float(double(MaxScaledSide) / width);
    if (height > 0 && double(height) * s > MaxScaledSide)
        s = float(double(MaxScaledSide) / height);
    // The low limits run last and so beat the high ones: a 100x1000 skin at scale 1 drops to 0.55
    // for its height, then rises to 1.5 for its width.
    if (width > 0 && double(width) * s < MinScaledSide)
        s = float(double(MinScaledSide) / width);
    if (height > 0 && double(height) * s < MinScaledSide)
        s = float(double(MinScaledSide) / height);
}

double SteppedScale(double scale, bool up, bool precise, int windowWidth, int skinWidth, int skinHeight) {
    float s;
    if (precise) {
        // A width of zero or less counts as 1, which keeps the division valid.
        const double w = windowWidth > 0 ? windowWidth : 1;
        s = float(scale * (up ? w + 1 : w - 1) / w);
    } else {
        // The up factor is 1 / 0.92, so a step down and a step up cancel.
        s = float(scale * (up ? 1.0869565217391304 : 0.92));
    }
    ClampScale(s, skinWidth, skinHeight);
    return s;
}

std::optional<double> RotatedAngle(double angle, bool up, bool precise) {
    const double d = (precise ? 0.5 : 3.5) * (up ? 1 : -1);
    const double n = angle + d;
    // Written as a negated test so that NaN is refused too. From 361.5 a full step reaches exactly
    // 365 and is refused, while a precise one gives 362.
    if (!(std::fabs(n) < MaxAngle))
        return std::nullopt;
    return n;
}

std::optional<int> SteppedTextSize(int size, bool up, bool precise) {
    const int d = (precise ? 1 : 3) * (up ? 1 : -1);
    // The cast wraps before the range test: 2 less 3 becomes 255 and is refused as too large.
    const int n = std::uint8_t(size + d);
    if (n < MinStepFontSize || n > MaxStepFontSize)
        return std::nullopt;
    return n;
}

namespace {

enum class TKey { Other, Left, Right, Up, Down, Plus, Minus };

TKey keyOf(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    switch (key) {
    case Qt::Key_Left:
        return TKey::Left;
    case Qt::Key_Right:
        return TKey::Right;
    case Qt::Key_Up:
        return TKey::Up;
    case Qt::Key_Down:
        return TKey::Down;
    case Qt::Key_Plus:
        return TKey::Plus; // the keypad's, or the main key shifted
    case Qt::Key_Equal:
        return keypad ? TKey::Other : TKey::Plus;
    case Qt::Key_Minus:
        return TKey::Minus;
    default:
        return TKey::Other;
    }
}

} // namespace

TNoteCommand KeyCommand(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_0 && !modifiers.testFlag(Qt::KeypadModifier))
        return {TNoteAction::Reset, false};
    const bool precise = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    using A = TNoteAction;
    A a = A::None;
    switch (keyOf(key, modifiers)) {
    case TKey::Left:
        // Alt outranks Shift in all these cases, so Alt+Shift+Left changes the text size.
        a = alt ? A::TextDown : shift ? A::RotateDown : A::Left;
        break;
    case TKey::Right:
        a = alt ? A::TextUp : shift ? A::RotateUp : A::Right;
        break;
    case TKey::Up:
        a = alt ? A::TextUp : shift ? A::None : A::Up;
        break;
    case TKey::Down:
        a = alt ? A::TextDown : shift ? A::None : A::Down;
        break;
    case TKey::Plus:
        a = alt ? A::TextUp : shift ? A::RotateUp : A::ScaleUp;
        break;
    case TKey::Minus:
        a = alt ? A::TextDown : shift ? A::RotateDown : A::ScaleDown;
        break;
    case TKey::Other:
        break;
    }
    // The default command drops the Ctrl flag, so an unused combination equals TNoteCommand{}
    // whatever was held.
    if (a == A::None)
        return {};
    return {a, precise};
}

TNoteCommand WheelCommand(int delta, Qt::KeyboardModifiers modifiers) {
    if (delta == 0)
        return {};
    const bool up = delta > 0;
    const bool precise = modifiers.testFlag(Qt::ControlModifier);
    using A = TNoteAction;
    if (modifiers.testFlag(Qt::AltModifier))
        return {up ? A::TextUp : A::TextDown, precise};
    if (modifiers.testFlag(Qt::ShiftModifier))
        return {up ? A::RotateUp : A::RotateDown, precise};
    return {up ? A::ScaleUp : A::ScaleDown, precise};
}
