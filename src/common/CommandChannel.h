// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running instance's command channel: a local socket in the user's private runtime
// folder through which a second start hands over its command and ends. Only processes of
// the same user are heard, one short line each.

#include "common/CommandLine.h"

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The longest line a client may send, its line end included.
inline constexpr int MaxCommandLine = 64;

// The channel of the instance that uses `settingsFolder`: one per settings folder, as the
// single-instance lock is.
QString CommandChannelPath(const QString& settingsFolder);

// Hands `command` to the instance listening at `path`: true when it took it. `error` says
// why not (no instance listens, it is another user's, it did not answer in time).
bool SendCommand(const QString& path, TCommand command, int timeoutMs, QString* error = nullptr);

class TCommandChannel : public QObject {
    Q_OBJECT
public:
    explicit TCommandChannel(QObject* parent = nullptr);
    ~TCommandChannel() override;

    // Listens at `path`, taking over a socket file a crashed run left there: only the
    // holder of the single-instance lock may call this. False with `error` when it cannot.
    bool listen(const QString& path, QString* error = nullptr);

    // Runs for each command taken, after its client had its answer.
    std::function<void(TCommand)> received;

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};

// Whether the process at the other end of the local socket `descriptor` runs as this user.
bool PeerIsThisUser(qintptr descriptor);
