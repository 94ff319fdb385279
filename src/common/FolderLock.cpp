// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FolderLock.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The constructor opens the folder and tries a non-blocking exclusive flock on that descriptor,
// which stays open for as long as the lock is held, until the destructor closes it.
TFolderLock::TFolderLock(const QString& folder) {
    QDir().mkpath(folder);
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_reason = SystemErrorText(errno);
        return;
    }
    int result;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Locked;
        return;
    }
    const int err = errno;
    m_state = err == EWOULDBLOCK ? State::HeldElsewhere : State::Unsupported;
    m_reason = SystemErrorText(err);
    ::close(m_fd);
    // Reset, since the destructor closes a descriptor that is not negative.
    m_fd = -1;
}

TFolderLock::~TFolderLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
