// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The captions of windows and menus, from the string table by each control's entry
// number (setTag).

class QMenu;
class QWidget;

// Sets the captions of every tagged control inside `window` (recursively, leaving out
// windows parented there) and of the tagged top-level items of `menu`.
void translateControls(QWidget* window);
void translateMenu(QMenu* menu);
