// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "localisation/TranslationsUnit.h"
#include "updates/UpdatePrompt.h"
#include "updates/UpdaterThreadUnit.h"

#include <QTest>
#include <QThread>

// Shutting down is final for the process, so this family has one case of its own.
class TestUpdateShutdown : public QObject {
    Q_OBJECT
private slots:
    void shutdownWhileChecksRun() {
        TestEnv env;
        InitTranslations();
        InstallUpdatePrompts();
        TestHttpServer server;
        TestResponse hold;
        hold.kind = TestResponse::Hold;
        server.routes["/hang/files/tackly_version.xml"] = hold;
        server.routes["/answer/files/tackly_version.xml"] = hold;
        FirstCheckPending = false;
        for (int i = 0; i < 3; ++i)
            Dialogs::queueAnswer(QMessageBox::Yes);

        // One check whose server never answers, one whose question waits for the
        // user-interface thread, which is busy shutting down.
        SiteUrl = server.base() + QStringLiteral("/hang");
        StartUpdateCheck(false);
        SiteUrl = server.base() + QStringLiteral("/answer");
        StartUpdateCheck(false);
        QTRY_COMPARE(server.heldCount(), 2);
        server.release(
            TestResponse::ok("<Tackly><version value=\"9.0.0.0\"/><link value=\"https://x.example/\"/>"
                             "</Tackly>"),
            "/answer/files/tackly_version.xml");
        QThread::msleep(300); // no events: the answer's question stays queued
        QCOMPARE(RunningUpdateChecks(), 2);

        ShutdownUpdateChecks();
        QCOMPARE(RunningUpdateChecks(), 0);
        QTest::qWait(100);
        QCOMPARE(Dialogs::answeredTexts(), QStringList());

        StartUpdateCheck(false);
        QCOMPARE(RunningUpdateChecks(), 0);
        UpdateCheckRequested(false);
        QCOMPARE(RunningUpdateChecks(), 0);
        FreeTranslations();
    }
};

QTEST_MAIN(TestUpdateShutdown)
#include "test_update_shutdown.moc"
