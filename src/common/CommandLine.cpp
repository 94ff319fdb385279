// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/CommandLine.h"

#include <array>
#include <utility>

namespace {

// Translates commands to words and back from this one table, which serves both the command line
// and the socket: "--new-note" is an option, "new-note" is what SendCommand sends. TCommand::None
// has no row, so CommandWord gives an empty array for it. A new command needs a row, a larger
// array size and a line in UsageText, and its word plus line end must fit MaxCommandLine.
constexpr std::array<std::pair<TCommand, const char*>, 5> kWords{{
    {TCommand::NewNote, "new-note"},
    {TCommand::ToggleNotes, "toggle-notes"},
    {TCommand::ShowNotes, "show-notes"},
    {TCommand::HideNotes, "hide-notes"},
    {TCommand::NotesList, "notes-list"},
}};

} // namespace

QByteArray CommandWord(TCommand command) {
    for (const auto& [c, word] : kWords)
        if (c == command)
            return QByteArray(word);
    return QByteArray();
}

// The match is exact, case included.
std::optional<TCommand> CommandOfWord(QByteArrayView word) {
    for (const auto& [c, w] : kWords)
        if (word == QByteArrayView(w))
            return c;
    return std::nullopt;
}

TCommandLine ParseCommandLine(const QStringList& args) {
    TCommandLine line;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.help = true;
            continue;
        }
        // Arguments such as /PORTABLE or a package path pass without complaint; they are not this
        // function's to judge.
        if (!arg.startsWith(QLatin1String("--")))
            continue;
        // A bare "--" leaves an empty word, matches no row and becomes the bad option.
        const std::optional<TCommand> command = CommandOfWord(arg.mid(2).toLatin1());
        // One command per call: two would leave the order they run in to chance.
        if (!command || line.command != TCommand::None) {
            // Only the first offender is kept: "--new-note --hide-notes" gives NewNote with
            // "--hide-notes" as the bad option, and main then refuses the whole call.
            if (line.badOption.isEmpty())
                line.badOption = arg;
            continue;
        }
        line.command = *command;
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: tackly [--new-note | --toggle-notes | --show-notes | --hide-notes | --notes-list]\n"
        "              [/PORTABLE] [/TRDEBUG] [package.TKSkin | package.TKLocale]\n"
        "\n"
        "Starts Tackly, or hands the command to the Tackly already running and ends at once.\n"
        "  --new-note      make a new note (its properties dialog opens)\n"
        "  --toggle-notes  hide every shown note, or bring back the notes hidden that way\n"
        "  --show-notes    bring back the notes that hiding all took away\n"
        "  --hide-notes    hide every shown note (each keeps its own Visible setting)\n"
        "  --notes-list    open the notes list with its search field ready\n"
        "  --help, -h      print this text\n"
        "A skin or locale package as the first argument is installed into the data folders.\n");
}
