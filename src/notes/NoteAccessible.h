// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a note window tells assistive technology: its first line as the name, the whole text
// as the value, and while it is written in, editable text with its caret and selection.
// Line ends are reported as one "\n" each, whatever the stored text holds.

#include <QString>

class QAccessibleInterface;
class QObject;
class TNoteForm;

// Qt's accessibility factory for note windows; installed once by the first note.
QAccessibleInterface* NoteAccessibleFactory(const QString& className, QObject* object);
void InstallNoteAccessible();

// Tell assistive technology that the note's text, caret or selection changed, or that it
// started or stopped being editable. Cheap when no assistive technology listens.
void NoteAccessibleTextChanged(TNoteForm* note);
void NoteAccessibleStateChanged(TNoteForm* note);
