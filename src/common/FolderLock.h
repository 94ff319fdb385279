// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One process at a time for a folder: an exclusive lock on the open folder itself, so that
// it holds whichever session, runtime folder or machine the other process runs in, puts no
// file into the folder, and ends with the process however it ends.

#include <QString>

class TFolderLock {
public:
    enum class State { Locked, HeldElsewhere, Unsupported };

    // Tries once, without waiting; the folder is created when missing.
    explicit TFolderLock(const QString& folder);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    State state() const { return m_state; }
    // Why the folder could not be locked (Unsupported).
    QString reason() const { return m_reason; }

private:
    int m_fd = -1;
    State m_state = State::Unsupported;
    QString m_reason;
};
