// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a key or a wheel turn does to a note, and the arithmetic of its steps, free of any
// window system: scale steps and their limits, rotation and text-size steps.

#include <Qt>

#include <optional>

// After every scale step both scaled sides of the skin lie within these, when the skin's
// proportions allow it; otherwise the lower bound wins.
constexpr int MinScaledSide = 150;
constexpr int MaxScaledSide = 550;
// Rotations reaching this many degrees either way are refused.
constexpr double MaxAngle = 365.0;
// Font sizes a text-size step can reach.
constexpr int MinStepFontSize = 6;
constexpr int MaxStepFontSize = 199;

// Limits `s` for a skin of width x height pixels: four tests in order, each on the value
// left by the one before (too wide, too high, too narrow, too low).
void ClampScale(float& s, int width, int height);

// One scale step from `scale`, clamped. A precise step changes a `windowWidth`-pixel window
// by about one pixel; the others multiply by 1 / 0.92 or 0.92.
double SteppedScale(double scale, bool up, bool precise, int windowWidth, int skinWidth, int skinHeight);

// The angle after one rotation step (3.5 degrees, 0.5 when precise); nothing when the step
// would reach MaxAngle either way.
std::optional<double> RotatedAngle(double angle, bool up, bool precise);

// The font size after one step (3 points, 1 when precise) in 8-bit arithmetic; nothing
// when the result lies outside MinStepFontSize..MaxStepFontSize.
std::optional<int> SteppedTextSize(int size, bool up, bool precise);

enum class TNoteAction {
    None,
    Reset, // scale to a 220-pixel-wide skin image, no rotation
    Left,
    Right,
    Up,
    Down,
    ScaleUp,
    ScaleDown,
    RotateUp,
    RotateDown,
    TextUp,
    TextDown,
};

struct TNoteCommand {
    TNoteAction action = TNoteAction::None;
    bool precise = false; // Ctrl held: 1-pixel moves, fine steps
    bool operator==(const TNoteCommand&) const = default;
};

// The command of a key press: the arrows, plus and minus on the keypad and on the main
// keyboard (the key that also carries "="), and the main keyboard's "0" (with any
// modifiers; the keypad's 0 does nothing). `key` is the key as it reads without Shift.
TNoteCommand KeyCommand(int key, Qt::KeyboardModifiers modifiers);

// The command of one wheel event, one step whatever the size of its delta; a delta of 0
// does nothing.
TNoteCommand WheelCommand(int delta, Qt::KeyboardModifiers modifiers);
