// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "updates/UpdaterThreadUnit.h"

#include <QTest>
#include <QTimer>

// The application ends while a check waits for a server that never answers.
class TestUpdateQuit : public QObject {
    Q_OBJECT
private slots:
    // The quit is queued only after the server holds the request, so the event loop ends while the
    // worker is still waiting. Because nothing ever answers, a zero count right after exec() means
    // the check was ended as part of quitting.
    void quitWhileCheckHangs() {
        TestEnv env;
        TestHttpServer server;
        TestResponse hold;
        hold.kind = TestResponse::Hold;
        server.routes["/files/tackly_version.xml"] = hold;
        SiteUrl = server.base();
        UpdateCheckRequested(true);
        QTRY_COMPARE(server.heldCount(), 1);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QCOMPARE(RunningUpdateChecks(), 0);
    }
};

QTEST_MAIN(TestUpdateQuit)
#include "test_update_quit.moc"
