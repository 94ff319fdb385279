// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/CommandChannel.h"

#include "common/FileUtils.h"
#include "common/Logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A client that says nothing is dropped after this long, so that none can hold a slot.
constexpr int kClientPatienceMs = 2000;
constexpr int kMaxClients = 8;

} // namespace

// The kernel records the peer's user when the connection is made, so the peer cannot simply claim
// one. If it cannot be learnt, the answer is false.
bool PeerIsThisUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

// Both sides must pass the folder spelled alike: "/a" and "/a/" give different digests and so
// never meet. The digest is cut to 16 hex digits, which makes the file name 27 characters whatever
// the folder's length.
QString CommandChannelPath(const QString& settingsFolder) {
    // The folder's name would make the path too long for a socket: a short digest of it.
    const QByteArray digest =
        QCryptographicHash::hash(settingsFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return GetTempFolder() + QStringLiteral("tackly-") + QString::fromLatin1(digest) + QStringLiteral(".cmd");
}

bool SendCommand(const QString& path, TCommand command, int timeoutMs, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // TCommand::None has no word and stops here.
    const QByteArray word = CommandWord(command);
    if (word.isEmpty())
        return fail(QStringLiteral("no command"));
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path fails the socket test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QStringLiteral("no instance is running"));
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return fail(QStringLiteral("%1 is not this user's command channel").arg(path));
    // One deadline covers the connection, the write and the answer: of 3000 ms, a connection that
    // took 1000 leaves 2000 for the rest.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return fail(socket.errorString());
    // The file's owner was checked above; this checks the process that really answered, before
    // anything is sent to it.
    if (!PeerIsThisUser(socket.socketDescriptor()))
        return fail(QStringLiteral("the program listening at %1 runs as another user").arg(path));
    // The line end is required: readFrom waits until it has a whole line.
    socket.write(word + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return fail(socket.errorString());
    QByteArray answer;
    // The answer may come in pieces. Each read asks only for the room left, so after 3 bytes the
    // next takes at most 61.
    while (!answer.contains('\n') && answer.size() < MaxCommandLine) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return fail(QStringLiteral("the running instance did not answer"));
        answer += socket.read(MaxCommandLine - answer.size());
    }
    if (answer.trimmed() != "ok")
        return fail(QStringLiteral("the running instance refused the command"));
    return true;
}

TCommandChannel::TCommandChannel(QObject* parent) : QObject(parent) {}

TCommandChannel::~TCommandChannel() {
    if (m_server)
        m_server->close();
}

bool TCommandChannel::listen(const QString& path, QString* error) {
    delete m_server;
    m_server = new QLocalServer(this);
    // Must be set before listen, which creates the socket file with these permissions.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxClients);
    // The lock is held: a socket file there is a crashed run's.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        if (error)
            *error = m_server->errorString();
        delete m_server;
        // Back to null, so that the destructor and a later listen do not meet a deleted server.
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TCommandChannel::accept);
    return true;
}

void TCommandChannel::accept() {
    // Takes whatever is waiting, since several clients may have connected by the time this runs.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcFiles) << "a command from another user's process was refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The limit runs from acceptance and is not extended by partial input. With the socket as
        // context, the timer dies with it if the client is done sooner.
        QTimer::singleShot(kClientPatienceMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came before the connect above may not be signalled again.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void TCommandChannel::readFrom(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // Without a line end an incomplete line just waits for the next readyRead, but 64 bytes of
        // it can no longer become a valid command.
        if (socket->bytesAvailable() >= MaxCommandLine) {
            qCWarning(lcFiles) << "an overlong command was refused";
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(MaxCommandLine).trimmed();
    const std::optional<TCommand> command = CommandOfWord(line);
    socket->write(command ? "ok\n" : "unknown\n");
    socket->flush();
    // Closes only once pending output is written; the disconnected signal then deletes the socket.
    socket->disconnectFromServer();
    if (!command) {
        qCWarning(lcFiles).noquote() << "an unknown command was refused:"
                                     << QString::fromLatin1(line.left(32));
        return;
    }
    if (received) {
        // After the answer is out: the command may open a modal dialog.
        const TCommand c = *command;
        // The command is copied because this call will have returned by then. The handler is
        // tested again when the timer fires, as it may have been cleared meanwhile.
        QTimer::singleShot(0, this, [this, c] {
            if (received)
                received(c);
        });
    }
}
