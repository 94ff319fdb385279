// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's commands and the running instance's channel that takes them.
#include "TestSupport.h"

#include "common/CommandChannel.h"
#include "common/CommandLine.h"
#include "common/FileUtils.h"

#include <QLocalSocket>
#include <QtTest>

#include <sys/stat.h>

// Checks three things: how arguments parse into a command, how a command's word maps back to it,
// and how a command travels over a local socket to a running instance. The parsing cases are table
// driven, and TCommand is made a metatype so that it can be a column. The socket cases share one
// relative path inside a TestEnv rebuilt for every case. Channel and client live in this one
// process, so the main thread must keep turning its event loop while a client waits for an answer.
Q_DECLARE_METATYPE(TCommand)

class TestCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

    QString channelPath() const { return env->path(QStringLiteral("run/channel.cmd")); }

    // A raw client: sends `bytes`, returns what the channel answers before it hangs up.
    QByteArray rawExchange(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(channelPath());
        // Succeeds before the channel has run any code: the kernel queues the connection on the
        // listening socket, and the channel picks it up in the loop below.
        if (!socket.waitForConnected(2000))
            return "no connection";
        socket.write(bytes);
        socket.flush();
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // One loop serves both ends, as the channel under test lives in this thread too. It ends
        // when the channel hangs up, or after 4 seconds if it never does.
        while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < 4000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        // Neither binding a socket nor opening a file creates missing folders, so the parent of
        // the channel's path has to exist first.
        QDir().mkpath(env->path(QStringLiteral("run")));
    }
    void cleanup() { env.reset(); }

    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<TCommand>("command");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("bad");
        QTest::newRow("nothing") << QStringList{} << TCommand::None << false << "";
        QTest::newRow("new note") << QStringList{"--new-note"} << TCommand::NewNote << false << "";
        QTest::newRow("toggle") << QStringList{"--toggle-notes"} << TCommand::ToggleNotes << false << "";
        QTest::newRow("show") << QStringList{"--show-notes"} << TCommand::ShowNotes << false << "";
        QTest::newRow("hide") << QStringList{"--hide-notes"} << TCommand::HideNotes << false << "";
        QTest::newRow("list") << QStringList{"--notes-list"} << TCommand::NotesList << false << "";
        // Slash switches and a bare file name are passed over without being reported as bad.
        QTest::newRow("with the switches and a package")
            << QStringList{"/PORTABLE", "--new-note", "/trdebug", "skin.TKSkin"} << TCommand::NewNote << false
            << "";
        QTest::newRow("help") << QStringList{"--help"} << TCommand::None << true << "";
        QTest::newRow("short help") << QStringList{"-h"} << TCommand::None << true << "";
        QTest::newRow("unknown") << QStringList{"--make-coffee"} << TCommand::None << false
                                 << "--make-coffee";
        QTest::newRow("letter case counts")
            << QStringList{"--NEW-NOTE"} << TCommand::None << false << "--NEW-NOTE";
        // The first command stands and the second is reported, so a line can carry both a command
        // and a bad option.
        QTest::newRow("two commands")
            << QStringList{"--new-note", "--notes-list"} << TCommand::NewNote << false << "--notes-list";
        QTest::newRow("a word with one dash is not ours")
            << QStringList{"-x"} << TCommand::None << false << "";
    }
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(TCommand, command);
        QFETCH(bool, help);
        QFETCH(QString, bad);
        const TCommandLine line = ParseCommandLine(args);
        QCOMPARE(line.command, command);
        QCOMPARE(line.help, help);
        QCOMPARE(line.badOption, bad);
    }

    void wordsGoBothWays() {
        for (TCommand c : {TCommand::NewNote, TCommand::ToggleNotes, TCommand::ShowNotes, TCommand::HideNotes,
                           TCommand::NotesList}) {
            QVERIFY(UsageText().contains(QStringLiteral("--") + QString::fromLatin1(CommandWord(c))));
            QCOMPARE(CommandOfWord(CommandWord(c)), std::optional<TCommand>(c));
        }
        QCOMPARE(CommandOfWord(""), std::nullopt);
        // The word must match exactly: a trailing space is not trimmed away.
        QCOMPARE(CommandOfWord("new-note "), std::nullopt);
    }

    void channelPathIsPerSettingsFolderAndShort() {
        const QString a = CommandChannelPath(QStringLiteral("/home/someone/.config/Tackly/"));
        QCOMPARE(a, CommandChannelPath(QStringLiteral("/home/someone/.config/Tackly/")));
        QVERIFY(a != CommandChannelPath(QStringLiteral("/media/stick/Tackly/")));
        QVERIFY(a.startsWith(GetTempFolder()));
        // Linux limits the whole path of a local socket to about 108 bytes, so a short file name
        // leaves room for the temporary folder.
        QVERIFY(QFileInfo(a).fileName().size() < 40);
    }

    void commandsReachTheChannel() {
        TCommandChannel channel;
        QList<TCommand> got;
        channel.received = [&got](TCommand c) {
            got << c;
        };
        QString error;
        QVERIFY2(channel.listen(channelPath(), &error), qPrintable(error));
        // Only this user may connect to it.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(channelPath()).constData(), &st), 0);
        // No bit for group or others may be set: 0600 & 077 gives 0, while 0660 & 077 gives 060
        // and fails.
        QCOMPARE(st.st_mode & 077, 0u);

        // The client waits for the answer: run it where the channel's loop can answer.
        auto send = [this](TCommand c) {
            bool ok = false;
            QString why;
            QThread* t = QThread::create([&] { ok = SendCommand(channelPath(), c, 3000, &why); });
            t->start();
            while (!t->isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Joins the thread before `ok` and `why` are read, since the thread writes both
            // through references.
            t->wait();
            delete t;
            // An empty string means success, so a failed comparison prints the reason.
            return ok ? QString() : why;
        };
        QCOMPARE(send(TCommand::ToggleNotes), QString());
        QCOMPARE(send(TCommand::NewNote), QString());
        // Polls, so the test does not depend on whether the callback runs before or after the
        // client gets its answer.
        QTRY_COMPARE(got, (QList<TCommand>{TCommand::ToggleNotes, TCommand::NewNote}));

        QCOMPARE(rawExchange("coffee\n"), QByteArray("unknown\n"));
        // An overlong line is cut off without an answer; nothing runs.
        QCOMPARE(rawExchange(QByteArray(MaxCommandLine + 10, 'a')), QByteArray());
        QCOMPARE(rawExchange("notes-list\n"), QByteArray("ok\n"));
        // Two commands from `send` and this one make three: the unknown word and the overlong line
        // added nothing.
        QTRY_COMPARE(got.size(), 3);
        QCOMPARE(got.last(), TCommand::NotesList);
    }

    void aCrashedRunsSocketIsTakenOver() {
        {
            TCommandChannel first;
            QVERIFY(first.listen(channelPath()));
        }
        // A file left behind, as after a crash.
        QFile stale(channelPath());
        // Linux refuses to open a socket file for writing, so this also needs the first channel to
        // have removed its own.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        TCommandChannel second;
        // Binding to a path that already exists fails, so the channel has to clear the leftover
        // itself.
        QVERIFY(second.listen(channelPath()));
    }

    void sendingWithoutAnInstance() {
        QString error;
        QVERIFY(!SendCommand(channelPath(), TCommand::NewNote, 500, &error));
        QVERIFY(error.contains(QStringLiteral("no instance")));
        // A plain file there is nobody's channel.
        QFile plain(channelPath());
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(!SendCommand(channelPath(), TCommand::NewNote, 500, &error));
        QVERIFY(error.contains(QStringLiteral("not this user's command channel")));
    }
};

// Local sockets need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestCommands)
#include "test_commands.moc"
