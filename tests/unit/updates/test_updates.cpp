// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "localisation/TranslationsUnit.h"
#include "updates/UpdatePrompt.h"
#include "updates/UpdaterThreadUnit.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {
const QByteArray DescriptionPath = "/files/tackly_version.xml";

// A null version or link leaves its element out, which is how the "missing" rows are made; an
// empty but non-null one would still write value="". All parts go in unescaped, so whatsNew can
// carry child elements, CDATA or comments, and a caller has to pass text that is valid XML where a
// valid document is wanted.
QByteArray description(const QByteArray& version, const QByteArray& link, const QByteArray& whatsNew = {}) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tackly>\n";
    if (!version.isNull())
        xml += "  <version value=\"" + version + "\"/>\n";
    if (!link.isNull())
        xml += "  <link value=\"" + link + "\"/>\n";
    xml += whatsNew;
    return xml + "</Tackly>\n";
}

const QByteArray Link = "https://tackly.example.org/download";

// A description whose padding brings it to exactly `size` bytes.
QByteArray paddedDescription(qsizetype size) {
    // The padding is an XML comment after the root element, where XML allows one, so the content
    // read from the description stays the same. The comment marks take 7 bytes, so size must be at
    // least the length of head plus 7; below that the result is longer than asked.
    const QByteArray head = description("2.0.0.0", Link);
    const QByteArray open = "<!--", close = "-->";
    return head + open + QByteArray(size - head.size() - open.size() - close.size(), 'x') + close;
}
} // namespace

// Each test sets the globals SiteUrl, AutoUpdate and FirstCheckPending, has the local server
// answer, runs a check and compares the texts of the boxes and the opened pages. The globals
// outlive a test, so init() sets them again before the next one.
class TestUpdates : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    // Made anew for each test, so its request list starts empty and the tests can compare exact
    // request counts.
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<UrlCatcher> pages;

    // The expected question: text 800 with the version as the description wrote it ("1,1,0,0"
    // stays "1,1,0,0"), then, after a blank line, text 802 and the news. Empty news adds no
    // heading, so an empty whatsNew element and a missing one expect the same text.
    QString question(const QString& version, const QString& whatsNew = QString()) {
        QString text = getText(800) + version;
        if (!whatsNew.isEmpty())
            text += QStringLiteral("\r\n\r\n") + getText(802) + QStringLiteral("\r\n") + whatsNew;
        return text;
    }

    // The box expected after a Yes to a link that is not opened; the link appears in it exactly as
    // the description gave it.
    QString notOpened(const QString& link) { return getText(356).arg(link); }

    // The boxes shown, a failure of the check as "failed" after its address was checked.
    QStringList shown() {
        // The fixed start of text 354, up to its first placeholder, identifies a failure box. A
        // failure that names another address is passed on unchanged, so it does not match "failed"
        // and the comparison shows the full text.
        const QString failure = getText(354).section(QStringLiteral("%1"), 0, 0);
        const QString address = server->base() + QStringLiteral("/files/tackly_version.xml?ver=1.0.0.746");
        QStringList texts;
        for (const QString& text : Dialogs::answeredTexts()) {
            texts << (text.startsWith(failure) && text.contains(address) ? QStringLiteral("failed") : text);
        }
        return texts;
    }

    // Starts a check and waits until its worker has ended; the user-interface steps run
    // meanwhile and take the queued answers.
    void runCheck(bool automatic) {
        // The check counts as running as soon as this call returns, before any event is handled. A
        // comparison that fails here leaves only runCheck(), and the calling test goes on.
        StartUpdateCheck(automatic);
        QCOMPARE(RunningUpdateChecks(), 1);
        // The waiting macro keeps handling events, which the questions need in order to appear and
        // be answered. The limit is raised from the usual 5 seconds to 20.
        QTRY_COMPARE_WITH_TIMEOUT(RunningUpdateChecks(), 0, 20000);
    }

    // The answer to the first box, then answers that record any further box.
    void queueAnswers(QMessageBox::StandardButton first) {
        // init() has already queued a No and spare answers; they are dropped here so that the
        // first box gets the answer the test chose.
        Dialogs::clearQueuedAnswers();
        Dialogs::queueAnswer(first);
        for (int i = 0; i < 3; ++i)
            Dialogs::queueAnswer(QMessageBox::Ok);
    }

private slots:
    // Runs before each test and also before each data row, so no row inherits settings, answers or
    // requests from the one before. The defaults are automatic updates on, first check still
    // pending and No to the question.
    void init() {
        env = std::make_unique<TestEnv>();
        InitTranslations();
        InstallUpdatePrompts();
        server = std::make_unique<TestHttpServer>();
        SiteUrl = server->base();
        AutoUpdate = true;
        FirstCheckPending = true;
        queueAnswers(QMessageBox::No);
        pages = std::make_unique<UrlCatcher>();
    }
    // Runs after each test or row, failed ones included, and takes things down in the reverse
    // order of init(): the environment was made first and goes last.
    void cleanup() {
        pages.reset();
        server.reset();
        FreeTranslations();
        env.reset();
    }

    // question() takes its wording from getText() and would follow any change to it, so the
    // English wording itself is pinned here.
    void texts() {
        QVERIFY(
            getText(800).startsWith(QStringLiteral("A newer version of Tackly is available to download.")));
        QCOMPARE(getText(801), QStringLiteral("There are no updates available."));
        QCOMPARE(getText(802), QStringLiteral("Whats new:"));
    }

    void request() {
        server->routes[DescriptionPath] = TestResponse::ok(description("1.0.0.746", Link));
        // With a slash already at the end of the site address, the target must still start with a
        // single one, as compared below.
        SiteUrl = server->base() + QStringLiteral("/");
        runCheck(true);
        QCOMPARE(server->requests.size(), 1);
        const RecordedRequest& r = server->requests.first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/files/tackly_version.xml?ver=1.0.0.746"));
        QCOMPARE(r.header("User-Agent"), QByteArray("Tackly 1.0.0.746"));
        QCOMPARE(r.header("Host"), server->base().mid(7).toLatin1());
        // No body, no cookies, no HTTP/2 upgrade, no compressed answer; what remains is
        // what the HTTP client always sends.
        QCOMPARE(r.header("Accept-Encoding"), QByteArray("identity"));
        // A list of what may be sent rather than of what may not: any header added to the request
        // later fails here until it is entered.
        const QList<QByteArray> allowed = {"host", "user-agent", "connection", "accept-encoding",
                                           "accept-language"};
        // Header names do not depend on case, so they are lowered before the lookup. Each header
        // is logged first, which shows the full request when one is refused.
        for (const auto& h : r.headers) {
            qInfo("sent %s: %s", h.first.constData(), h.second.constData());
            QVERIFY2(allowed.contains(h.first.toLower()), h.first.constData());
        }
    }

    // The values of a row must follow the order of the columns. "automatic" is true for a check by
    // the timer and false for one the user asked for; "shown" lists the expected boxes in order,
    // and "opened" the pages opened after them.
    void outcomes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("firstPending");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("opened");

        const QString link = QString::fromLatin1(Link);
        const QStringList none;
        // A check the user asked for tells why it failed (shown() checks the address).
        const QStringList failed{QStringLiteral("failed")};
        // Written out instead of read from getText(801), so these rows check the wording as well.
        const QString noUpdate = QStringLiteral("There are no updates available.");
        const QByteArray news = "  <whatsNew>Faster notes.\nNew skins.</whatsNew>\n";

        // The only row of a timer check that ends with an opened page: the question comes with the
        // news, and Yes opens the link.
        QTest::newRow("newer, timer, whats new, Yes")
            << description("1.0.1.0", Link, news) << 200 << true << true << true << true
            << QStringList{question("1.0.1.0", "Faster notes.\nNew skins.")} << QStringList{link};
        QTest::newRow("newer, user, no whats new, No")
            << description("2.0.0.0", Link) << 200 << false << false << true << false
            << QStringList{question("2.0.0.0")} << none;
        QTest::newRow("newer, empty whats new")
            << description("2.0", Link, "<whatsNew/>") << 200 << false << false << true << false
            << QStringList{question("2.0")} << none;
        // Commas are accepted in place of dots. Inside CDATA the characters < and & are plain
        // text, so they reach the question unchanged.
        QTest::newRow("newer, whats new in CDATA")
            << description("1,1,0,0", Link, "<whatsNew><![CDATA[a < b & c]]></whatsNew>") << 200 << true
            << false << true << false << QStringList{question("1,1,0,0", "a < b & c")} << none;
        // The second part, 2 against 0, already makes this newer than 1.0.0.746. A version of two
        // parts is accepted, and the question shows it as written, not filled up to four.
        QTest::newRow("short site version 1.2 reads 1.2.2.2")
            << description("1.2", Link) << 200 << false << true << true << false
            << QStringList{question("1.2")} << none;
        // A last part of five digits is still accepted and counts as newer: 10000 against 746.
        QTest::newRow("build 10000 runs into the release")
            << description("1.0.0.10000", Link) << 200 << false << false << true << false
            << QStringList{question("1.0.0.10000")} << none;
        QTest::newRow("equal, user, after the first check")
            << description("1.0.0.746", Link) << 200 << false << false << true << true
            << QStringList{noUpdate} << none;
        // The parts compare as numbers: 9 is below 746, so this is older, whereas a comparison as
        // text would put "9" after "746".
        QTest::newRow("older, user, after the first check")
            << description("1.0.0.9", Link) << 200 << false << false << true << true << QStringList{noUpdate}
            << none;
        // While the first check is pending, the "no updates" box is left out even for the user;
        // the row above with the same version and no pending check shows it.
        QTest::newRow("equal, user, before the first check ended")
            << description("1.0.0.746", Link) << 200 << false << true << true << true << none << none;
        QTest::newRow("equal, timer")
            << description("1.0.0.746", Link) << 200 << true << false << true << true << none << none;
        QTest::newRow("automatic updates off, timer")
            << description("2.0.0.0", Link) << 200 << true << true << false << true << none << none;
        // With automatic updates off, a newer version brings no question, even when the user
        // asked. The request is still made, as outcomes() expects one in each row.
        QTest::newRow("automatic updates off, user")
            << description("2.0.0.0", Link) << 200 << false << false << false << true << none << none;
        QTest::newRow("automatic updates off, user, equal")
            << description("1.0.0.746", Link) << 200 << false << false << false << true << none << none;
        // The null link leaves the element out. A newer version without a link is a failure, not a
        // question that could open nothing.
        QTest::newRow("missing link") << description("2.0.0.0", QByteArray()) << 200 << false << false << true
                                      << true << failed << none;
        QTest::newRow("missing version")
            << description(QByteArray(), Link) << 200 << false << false << true << true << failed << none;
        // The element is there but lacks its value attribute, which counts like a missing link. It
        // is written by hand because description() always writes that attribute.
        QTest::newRow("link without value")
            << QByteArray("<Tackly><version value=\"2.0.0.0\"/><link href=\"x\"/></Tackly>") << 200 << false
            << false << true << true << failed << none;
        QTest::newRow("whats new with child elements")
            << description("2.0.0.0", Link, "<whatsNew>new <b>skins</b></whatsNew>") << 200 << false << false
            << true << true << failed << none;
        // A declared encoding is honoured, but not into characters no XML document holds.
        QTest::newRow("UTF-7 description")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?><Tackly><version value=\"2.0.0.0\"/>"
                          "<link value=\"" +
                          Link + "\"/><whatsNew>caf+AOk-</whatsNew></Tackly>")
            << 200 << false << false << true << false
            << QStringList{question("2.0.0.0", QString::fromUtf8("caf\xc3\xa9"))} << none;
        // Half of a surrogate pair is no character, so the whole description fails; the check does
        // not go on with the news left out or shortened.
        QTest::newRow("UTF-7 description with a lone surrogate")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?><Tackly><version value=\"2.0.0.0\"/>"
                          "<link value=\"" +
                          Link + "\"/><whatsNew>caf+2AA-</whatsNew></Tackly>")
            << 200 << false << false << true << true << failed << none;
        // Plain text alone and CDATA alone are both accepted in the rows above; the two together
        // in one whatsNew are not.
        QTest::newRow("whats new mixing text and CDATA")
            << description("2.0.0.0", Link, "<whatsNew>new <![CDATA[skins]]></whatsNew>") << 200 << false
            << false << true << true << failed << none;
        QTest::newRow("whats new with a comment")
            << description("2.0.0.0", Link, "<whatsNew>new<!-- x --></whatsNew>") << 200 << false << false
            << true << true << failed << none;
        // The version is not newer, yet the result is a failure and not "no updates": the whole
        // description has to be valid before the versions decide anything.
        QTest::newRow("whats new with child elements, equal")
            << description("1.0.0.746", Link, "<whatsNew><p/></whatsNew>") << 200 << false << false << true
            << true << failed << none;
        QTest::newRow("version not a number")
            << description("2.0 beta", Link) << 200 << false << false << true << true << failed << none;
        // Dots alone and commas alone both pass, but one version must not use both.
        QTest::newRow("mixed separators")
            << description("2.0,0.0", Link) << 200 << false << false << true << true << failed << none;
        // The html element is never closed, so this fails as XML before its elements matter.
        QTest::newRow("not XML") << QByteArray("<html><body>Moved</body>") << 200 << false << false << true
                                 << true << failed << none;
        // The same body as above, but a check by the timer keeps its failure to itself.
        QTest::newRow("not XML, timer")
            << QByteArray("<html><body>Moved</body>") << 200 << true << false << true << true << none << none;
        // A pending first check hides "no updates" from the user but not a failure.
        QTest::newRow("not XML, user, before the first check ended")
            << QByteArray("<html>") << 200 << false << true << true << true << failed << none;
        // Switching automatic updates off silences the question and the "no updates" box, while a
        // failure is still told to the user who asked.
        QTest::newRow("not XML, user, automatic updates off")
            << QByteArray("<html>") << 200 << false << false << false << true << failed << none;
        QTest::newRow("404, timer") << description("2.0.0.0", Link) << 404 << true << false << true << true
                                    << none << none;
        QTest::newRow("empty body") << QByteArray() << 200 << false << false << true << true << failed
                                    << none;
        // The body alone would bring up the question; the status is what makes this a failure.
        QTest::newRow("404 with a description")
            << description("2.0.0.0", Link) << 404 << false << false << true << true << failed << none;
        QTest::newRow("500 with a description")
            << description("2.0.0.0", Link) << 500 << false << false << true << true << failed << none;
        // The user answers Yes, so two boxes are expected: the question, then the message that
        // names the link. No page is opened.
        QTest::newRow("link of another scheme is not opened")
            << description("2.0.0.0", "file:///etc/passwd") << 200 << false << false << true << true
            << QStringList{question("2.0.0.0"), notOpened("file:///etc/passwd")} << none;
        // Links with a host, so that only the scheme decides.
        QTest::newRow("http link is opened")
            << description("2.0.0.0", "http://host/x") << 200 << false << false << true << true
            << QStringList{question("2.0.0.0")} << QStringList{"http://host/x"};
        QTest::newRow("https link is opened")
            << description("2.0.0.0", "https://host/x") << 200 << false << false << true << true
            << QStringList{question("2.0.0.0")} << QStringList{"https://host/x"};
        // The same outcome for each link: the question, the refusal and no page. The last two have
        // no host either, and "x" has no scheme.
        for (const char* otherLink :
             {"ftp://host/x", "smb://host/x", "file://host/x", "javascript:alert(1)", "x"})
            QTest::addRow("%s is not opened", otherLink)
                << description("2.0.0.0", otherLink) << 200 << false << false << true << true
                << QStringList{question("2.0.0.0"), notOpened(otherLink)} << none;
        QTest::newRow("link without a scheme is not opened")
            << description("2.0.0.0", "rm -rf ~") << 200 << false << false << true << true
            << QStringList{question("2.0.0.0"), notOpened("rm -rf ~")} << none;
        // Answers that are no description, whatever their body. Qt itself drops the body
        // of a 204 or 304 and fails a redirect without a location; a 300 reaches the check.
        QTest::newRow("204 with a description")
            << description("2.0.0.0", Link) << 204 << false << false << true << true << failed << none;
        QTest::newRow("304 with a description")
            << description("2.0.0.0", Link) << 304 << false << false << true << true << failed << none;
        QTest::newRow("302 without a location, with a description")
            << description("2.0.0.0", Link) << 302 << false << false << true << true << failed << none;
        QTest::newRow("300 without a location, with a description")
            << description("2.0.0.0", Link) << 300 << false << false << true << true << failed << none;
        // The limit is inclusive: a description of exactly MaxUpdateDescriptionSize bytes is read,
        // and the next row shows that one byte more fails.
        QTest::newRow("answer of exactly the limit")
            << paddedDescription(MaxUpdateDescriptionSize) << 200 << false << false << true << false
            << QStringList{question("2.0.0.0")} << none;
        QTest::newRow("answer one byte over the limit")
            << paddedDescription(MaxUpdateDescriptionSize + 1) << 200 << false << false << true << false
            << failed << none;
    }
    // Runs once for each row above. The local "shown" hides the method of that name, hence the
    // this-> in the comparison.
    void outcomes() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, automatic);
        QFETCH(bool, firstPending);
        QFETCH(bool, autoUpdate);
        QFETCH(bool, answerYes);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, opened);

        // ok() supplies the body, then the status is replaced, so rows with an error status still
        // send a complete description.
        TestResponse response = TestResponse::ok(body);
        response.status = status;
        server->routes[DescriptionPath] = response;
        FirstCheckPending = firstPending;
        AutoUpdate = autoUpdate;
        queueAnswers(answerYes ? QMessageBox::Yes : QMessageBox::No);

        runCheck(automatic);
        // One request in each row, whatever the settings: they decide what is shown, not whether a
        // started check asks the server.
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(this->shown(), shown);
        QCOMPARE(pages->addresses(), opened);
        // Every outcome ends the pending state, failures and silent results included.
        QVERIFY(!FirstCheckPending);
    }

    // The setting counts as it is when the answer arrives, not when the check began.
    void autoUpdateReadWhenTheAnswerArrives_data() {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("atAnswer");
        QTest::newRow("switched off meanwhile") << true << false;
        QTest::newRow("switched on meanwhile") << false << true;
    }
    // runCheck() does not fit here, as it waits for the end; the setting has to change between the
    // request and the answer.
    void autoUpdateReadWhenTheAnswerArrives() {
        QFETCH(bool, atStart);
        QFETCH(bool, atAnswer);
        TestResponse hold;
        hold.kind = TestResponse::Hold;
        server->routes[DescriptionPath] = hold;
        FirstCheckPending = false;
        AutoUpdate = atStart;
        StartUpdateCheck(false);
        // Once the server holds the request, the check has surely begun with the old setting, so
        // the change below falls in the middle of it.
        QTRY_COMPARE(server->heldCount(), 1);
        AutoUpdate = atAnswer;
        server->release(TestResponse::ok(description("2.0.0.0", Link)));
        QTRY_COMPARE_WITH_TIMEOUT(RunningUpdateChecks(), 0, 20000);
        // Only the value at the answer counts: on brings the question even if the check began with
        // it off, and off brings nothing.
        QCOMPARE(Dialogs::answeredTexts(), atAnswer ? QStringList{question("2.0.0.0")} : QStringList());
    }

    void redirectIsFollowed() {
        TestResponse moved = TestResponse::redirect(server->base().toLatin1() + "/moved/description.xml");
        // The cookie's path covers the redirect's target, so a client that keeps cookies would
        // send it with the second request; the test below expects none.
        moved.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("track=1; Path=/"));
        server->routes[DescriptionPath] = moved;
        server->routes["/moved/description.xml"] = TestResponse::ok(description("3.0.0.0", Link));
        FirstCheckPending = false;
        runCheck(false);
        QCOMPARE(server->requests.size(), 2);
        QCOMPARE(server->requests.at(1).path(), QByteArray("/moved/description.xml"));
        // The second request must name the program too, not just the one that the check made
        // itself.
        QCOMPARE(server->requests.at(1).header("User-Agent"), QByteArray("Tackly 1.0.0.746"));
        QVERIFY(!server->requests.at(1).hasHeader("Cookie"));
        QCOMPARE(Dialogs::answeredTexts(), QStringList{question("3.0.0.0")});
    }

    // The server keeps sending, so the check has to stop by itself once the limit is passed. The
    // server's byte count shows that it did; the bound is generous because bytes sent can still
    // wait in buffers unread.
    void endlessAnswerFails() {
        TestResponse endless;
        endless.kind = TestResponse::Endless;
        server->routes[DescriptionPath] = endless;
        FirstCheckPending = false;
        runCheck(false);
        QCOMPARE(shown(), QStringList{"failed"});
        // value(0) gives an empty string when no box was shown, so the test fails instead of
        // reading past the list.
        QVERIFY(Dialogs::answeredTexts().value(0).endsWith(
            QStringLiteral("The answer is larger than %1 bytes").arg(MaxUpdateDescriptionSize)));
        // Stopped near the limit, not after the server gave up.
        QVERIFY(server->endlessBytesSent < 64 * MaxUpdateDescriptionSize);
    }

    // A check that finds no answer tells the user who asked where it asked and why; the
    // timer's check stays quiet.
    void failureNamesAddressAndReason_data() {
        // An empty reason marks the rows in which no box may appear, which are the timer's.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused, user") << "refused" << false << "Connection refused";
        QTest::newRow("refused, timer") << "refused" << true << QString();
        // The timeout is set to 300 ms below, yet the text says 1: the part of a second is not
        // shown as 0.
        QTest::newRow("no answer in time, user") << "silent" << false << "No answer within 1 seconds.";
        QTest::newRow("no answer in time, timer") << "silent" << true << QString();
        QTest::newRow("not a description, user")
            << "html" << false << "The update description is not well-formed";
        QTest::newRow("status 500, user") << "500" << false << "HTTP status 500";
    }
    void failureNamesAddressAndReason() {
        QFETCH(QString, failure);
        QFETCH(bool, automatic);
        QFETCH(QString, reason);
        QString base = server->base();
        if (failure == "refused") {
            // Listening gets a free port from the system. The socket closes at the end of this
            // block, so the check then connects to a port where nobody listens and is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        } else if (failure == "silent") {
            TestResponse hold;
            hold.kind = TestResponse::Hold;
            server->routes[DescriptionPath] = hold;
        } else if (failure == "html") {
            server->routes[DescriptionPath] = TestResponse::ok("<html>");
        } else {
            // The body is a valid, newer description, which leaves the status as the only reason
            // to fail.
            TestResponse error = TestResponse::ok(description("2.0.0.0", Link));
            error.status = 500;
            server->routes[DescriptionPath] = error;
        }
        SiteUrl = base;
        // Short enough that the silent rows end soon. It is a global, so the guard below sets it
        // back on every way out, including the early return of a failed comparison.
        UpdateCheckTimeoutMs = 300;
        const auto restore = qScopeGuard([] { UpdateCheckTimeoutMs = 30000; });
        FirstCheckPending = false;
        runCheck(automatic);
        QVERIFY(!FirstCheckPending);
        if (reason.isEmpty()) {
            QCOMPARE(Dialogs::answeredTexts(), QStringList());
            return;
        }
        const QString address = base + QStringLiteral("/files/tackly_version.xml?ver=1.0.0.746");
        QCOMPARE(Dialogs::answeredTexts(), QStringList{getText(354).arg(address, reason)});
        // The expected text is built from text 354 itself, so it would match even if a translation
        // dropped a placeholder. This makes sure that address and reason really appear.
        QVERIFY(getText(354).contains(QStringLiteral("%1")) && getText(354).contains(QStringLiteral("%2")));
    }

    // Of these combinations only one starts no check: the timer, with automatic updates off, after
    // the first check. The timer's first check runs even when they are off, and a request by the
    // user always starts one.
    void timerDecision_data() {
        QTest::addColumn<bool>("fromTimer");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<bool>("firstPending");
        QTest::addColumn<bool>("starts");
        QTest::newRow("timer, on, first") << true << true << true << true;
        QTest::newRow("timer, off, first") << true << false << true << true;
        QTest::newRow("timer, on, later") << true << true << false << true;
        QTest::newRow("timer, off, later") << true << false << false << false;
        QTest::newRow("user, off, later") << false << false << false << true;
        QTest::newRow("user, on, first") << false << true << true << true;
    }
    void timerDecision() {
        QFETCH(bool, fromTimer);
        QFETCH(bool, autoUpdate);
        QFETCH(bool, firstPending);
        QFETCH(bool, starts);
        // An equal version can never bring up the question, so the only box possible here is "no
        // updates".
        server->routes[DescriptionPath] = TestResponse::ok(description("1.0.0.746", Link));
        AutoUpdate = autoUpdate;
        FirstCheckPending = firstPending;
        UpdateCheckRequested(fromTimer);
        // Read before any event is handled, so it shows the decision itself; where no check
        // starts, the wait below ends at once.
        QCOMPARE(RunningUpdateChecks(), starts ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(RunningUpdateChecks(), 0, 20000);
        QCOMPARE(server->requests.size(), starts ? 1 : 0);
        // A timer check is silent; the user's check reports 801 when on and not first.
        const bool reported = starts && !fromTimer && autoUpdate && !firstPending;
        QCOMPARE(Dialogs::answeredTexts().size(), reported ? 1 : 0);
    }

    // Two checks at once each show their own result.
    void concurrentChecks() {
        // An equal version gives each check the same box, text 801. The second check is neither
        // refused nor merged with the first: two run, two requests arrive and two boxes are shown.
        server->routes[DescriptionPath] = TestResponse::ok(description("1.0.0.746", Link));
        FirstCheckPending = false;
        StartUpdateCheck(false);
        StartUpdateCheck(false);
        QCOMPARE(RunningUpdateChecks(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(RunningUpdateChecks(), 0, 20000);
        QCOMPARE(server->requests.size(), 2);
        QCOMPARE(Dialogs::answeredTexts(), QStringList(2, getText(801)));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestUpdates)
#include "test_updates.moc"
