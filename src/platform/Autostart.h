// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting the program when the user logs in: a desktop entry in the autostart folder of
// the user's configuration folder, as the desktops look for it.

#include <QByteArray>
#include <QString>

#include <functional>

struct TAutostartEntry {
    QString configFolder; // the user's configuration folder; the entry goes into autostart/ there
    QString name;         // the entry's file name without ".desktop", and its Name=
    QString program;      // the program file the entry starts
    QString icon;
    QString comment;

    // <configFolder>/autostart/<name>.desktop
    QString fileName() const;
    // The desktop entry that starts `program` without arguments.
    QByteArray text() const;
};

// Replaces the file at `path` with `data`, whole or not at all; false with `*error` set
// when it cannot.
using TWriteFileFunction = std::function<bool(const QString& path, const QByteArray& data, QString* error)>;

// Creates the entry (through `write`, creating the autostart folder) or removes it; removing
// an entry that is not there is no error. Returns why it failed, empty when it did not.
QString SetAutostart(bool on, const TAutostartEntry& entry, const TWriteFileFunction& write);
// Whether the entry is there and starts something: an Exec key with a value in its
// [Desktop Entry] group. `*error` gets why an entry that is there cannot be read (the
// result is then false).
bool GetAutostart(const TAutostartEntry& entry, QString* error = nullptr);
