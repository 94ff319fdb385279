// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Orders the save at program end before the teardown of the notes. Every new note replaces
// the helper (without saving); at program end the helper goes first and runs the save while
// every note still exists.

#include <QObject>

#include <functional>

class TDestructionHelper : public QObject {
    Q_OBJECT
public:
    TDestructionHelper();
    // Runs the save unless NoSave is set.
    ~TDestructionHelper() override;

    bool NoSave = false;

    // The save to run at program end (the main window's SaveSettings).
    static std::function<void()> SaveCallback;
    // The helper of the run; nullptr before the first note and after the program end.
    static TDestructionHelper* Current;

    // Called for every note constructed: the old helper goes without saving, a new one
    // takes its place.
    static void Replace();
    // Program end: the helper goes and saves. Runs by itself when the application is about
    // to quit, and before the first note is torn down while the application closes down.
    static void Finish();
};
