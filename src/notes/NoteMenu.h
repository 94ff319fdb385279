// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program-wide commands of the note's menu. They belong to the program's main window,
// which hands them over once; the notes know nothing of it.

#include <QPoint>

#include <functional>
#include <optional>

class TNoteForm;

struct TNoteCommands {
    std::function<void()> Options, List, Add, About, Close;
};

// What every note's menu runs from now on, after the menu has closed; an empty command
// does nothing. Set again with empty ones before the commands' owner goes.
void SetNoteCommands(TNoteCommands commands);

// The delete question (text 315 with the note's first line), with "Do not ask again"; a
// tick there with Yes switches AskBeforeDelete off. True without asking when it is off.
bool ConfirmDeleteNote(const TNoteForm& note, std::optional<QPoint> topLeft = std::nullopt);
// The question and then TNotes::DeleteNote; a note that cannot be kept is not deleted and
// the reason is shown. True when the note went.
bool AskAndDeleteNote(TNoteForm* note, std::optional<QPoint> topLeft = std::nullopt);
