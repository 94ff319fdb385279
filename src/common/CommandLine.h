// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands the program takes on its command line and hands to a running instance,
// and the words they travel as.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

enum class TCommand { None, NewNote, ToggleNotes, ShowNotes, HideNotes, NotesList };

struct TCommandLine {
    TCommand command = TCommand::None;
    bool help = false;
    // The first option the program does not know (or a second command); empty when none.
    QString badOption;
};

// Reads the options ("--new-note", ..., "--help", "-h"). Any other argument that begins
// with "--" is a bad option; the package argument and the "/" switches are left to their
// readers.
TCommandLine ParseCommandLine(const QStringList& args);

// The option without its dashes ("new-note"); empty for None.
QByteArray CommandWord(TCommand command);
// The command a word names; nullopt for any other word.
std::optional<TCommand> CommandOfWord(QByteArrayView word);

// What --help prints: the usage line and one line per command.
QString UsageText();
