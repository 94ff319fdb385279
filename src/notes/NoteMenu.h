// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program-wide commands of the note's menu. They belong to the program's main window,
// which hands them over once; the notes know nothing of it.

#include <functional>

struct TNoteCommands {
    std::function<void()> Options, List, Add, About, Close;
};

// What every note's menu runs from now on, after the menu has closed; an empty command
// does nothing. Set again with empty ones before the commands' owner goes.
void SetNoteCommands(TNoteCommands commands);
