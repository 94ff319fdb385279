// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/DestructionHelperUnit.h"

#include <QCoreApplication>

// Runs SaveCallback from the destructor of one heap object, held in Current. Replace swaps that
// object with NoSave set, so nothing is saved; Finish deletes it and thereby saves.
std::function<void()> TDestructionHelper::SaveCallback;
TDestructionHelper* TDestructionHelper::Current = nullptr;

TDestructionHelper::TDestructionHelper() {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] { TDestructionHelper::Finish(); });
}

TDestructionHelper::~TDestructionHelper() {
    if (Current == this)
        Current = nullptr;
    if (!NoSave && SaveCallback)
        SaveCallback();
}

void TDestructionHelper::Replace() {
    if (TDestructionHelper* old = Current) {
        old->NoSave = true;
        Current = nullptr;
        delete old;
    }
    Current = new TDestructionHelper();
}

void TDestructionHelper::Finish() {
    if (TDestructionHelper* helper = Current) {
        // Cleared before the delete, so a Finish reached from within the save finds no helper.
        Current = nullptr;
        delete helper;
    }
}
