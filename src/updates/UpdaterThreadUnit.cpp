// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/UpdaterThreadUnit.h"

#include "common/GlobalsUnit.h"
#include "common/Logging.h"
#include "common/VersionInfoUnit.h"
#include "common/XmlUnit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace {

struct TRunningRequest {
    QObject* context; // lives on the worker thread while its request runs
    std::function<void()> abort;
};

std::mutex g_mutex;
std::condition_variable g_handedBack;
bool g_shuttingDown = false;       // guarded by g_mutex
QList<TRunningRequest> g_requests; // guarded by g_mutex
std::atomic<int> g_running{0};
QSet<TUpdaterThread*> g_workers; // user-interface thread only
bool g_quitHooked = false;       // user-interface thread only
TUpdatePrompts g_prompts;        // user-interface thread only

constexpr int ShutdownWaitMs = 3000;

// Why a fetch gave no body; empty when the program is shutting down.
struct TFetchFailure {
    QString reason;
    bool timedOut = false;
};

bool shuttingDown() {
    std::lock_guard lock(g_mutex);
    return g_shuttingDown;
}

// Runs `step` on the user-interface thread and waits until it has returned, or until the
// program shuts down; the step is dropped when it has not started by then.
void handOff(std::function<void()> step) {
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(g_mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (g_shuttingDown || !app)
        return;
    // Posted under the lock: once shutdown has begun, nothing new reaches the application.
    QMetaObject::invokeMethod(
        app,
        [done, step] {
            if (!shuttingDown()) {
                try {
                    step();
                } catch (const std::exception& e) {
                    // A check reports nothing, not even its own failure.
                    qCWarning(lcUpdate) << "the answer of the update check failed:" << ExceptionText(e);
                } catch (...) {
                    qCWarning(lcUpdate) << "the answer of the update check failed";
                }
            }
            std::lock_guard guard(g_mutex);
            *done = true;
            g_handedBack.notify_all();
        },
        Qt::QueuedConnection);
    g_handedBack.wait(lock, [&] { return *done || g_shuttingDown; });
}

// The answer as the interface wants it, on its thread.
void hand(const TUpdateAnswer& answer, bool newer) {
    const auto& prompt = newer ? g_prompts.newer : g_prompts.none;
    if (!newer && answer.Silent)
        return;
    if (prompt)
        prompt(answer);
    else
        qCInfo(lcUpdate) << "no one to tell about version" << answer.NewVersion;
}

QString requiredValue(const QDomElement& root, const QString& name) {
    const QDomElement e = root.firstChildElement(name);
    if (e.isNull() || !e.hasAttribute(QStringLiteral("value")))
        raiseError(QStringLiteral("The update description has no %1").arg(name));
    return e.attribute(QStringLiteral("value"));
}

// One text or character-data section, or nothing; pieces of both together are broken.
QString textContent(const QDomElement& e) {
    const QDomNode n = e.firstChild();
    if (n.isNull())
        return QString();
    if ((n.nodeType() != QDomNode::TextNode && n.nodeType() != QDomNode::CDATASectionNode) ||
        !n.nextSibling().isNull())
        raiseError(QStringLiteral("%1 holds more than one text").arg(e.tagName()));
    return n.nodeValue();
}

// The request as the site expects it and nothing more: no cookies, no HTTP/2 upgrade, no
// compressed answer (which would also make the size limit meaningless).
QNetworkRequest makeRequest(const QString& address, const QString& userAgent) {
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(UpdateCheckTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

// GETs `address`; the body of a successful answer, or nothing (failure, refusal, an
// answer above the size limit, a time-out, shutdown) with the reason in `failure`.
std::optional<QByteArray> fetch(const QString& address, const QString& userAgent, TFetchFailure& failure) {
    QNetworkAccessManager http;
    std::unique_ptr<QNetworkReply> reply;
    QObject context;
    QEventLoop loop;
    QByteArray body;
    bool tooLarge = false;

    {
        std::lock_guard lock(g_mutex);
        if (g_shuttingDown)
            return std::nullopt;
        reply.reset(http.get(makeRequest(address, userAgent)));
        QNetworkReply* r = reply.get();
        g_requests.append({&context, [r, &loop] {
                               r->abort();
                               loop.quit();
                           }});
    }
    const auto unregister = qScopeGuard([&] {
        std::lock_guard lock(g_mutex);
        g_requests.removeIf([&](const TRunningRequest& q) { return q.context == &context; });
    });

    QNetworkReply* r = reply.get();
    r->setReadBufferSize(256 * 1024);
    const auto overLimit = [&] {
        tooLarge = true;
        r->abort();
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &context, [&] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxUpdateDescriptionSize)
            overLimit();
    });
    QObject::connect(r, &QIODevice::readyRead, &context, [&] {
        body += r->read(MaxUpdateDescriptionSize + 1 - body.size());
        if (body.size() > MaxUpdateDescriptionSize)
            overLimit();
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished())
        loop.exec();
    if (!tooLarge && !r->isFinished())
        return std::nullopt; // aborted by shutdown
    const auto failed = [&](const QString& why, bool timedOut = false) {
        qCWarning(lcUpdate).noquote() << "the update check found no answer at" << address << why;
        failure = {why, timedOut};
        return std::nullopt;
    };
    const QString tooLong =
        QStringLiteral("The answer is larger than %1 bytes").arg(MaxUpdateDescriptionSize);
    if (tooLarge)
        return failed(tooLong);
    if (r->error() == QNetworkReply::OperationCanceledError) {
        if (shuttingDown())
            return std::nullopt;
        // Nothing else cancels the request: the transfer time-out did.
        return failed(QStringLiteral("No answer within %1 ms").arg(UpdateCheckTimeoutMs), true);
    }
    // The server's refusal says more than Qt's error text, which repeats the address.
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299))
        return failed(QStringLiteral("HTTP status %1").arg(status));
    if (r->error() != QNetworkReply::NoError)
        return failed(r->errorString());
    if (status == 0)
        return failed(QStringLiteral("No HTTP status"));
    body += r->read(MaxUpdateDescriptionSize + 1 - body.size());
    if (body.size() > MaxUpdateDescriptionSize)
        return failed(tooLong);
    return body;
}

} // namespace

TUpdateAnswer ReadUpdateAnswer(const QByteArray& body) {
    QDomDocument document;
    if (!document.setContent(body))
        raiseError(QStringLiteral("The update description is not well-formed"));
    const QDomElement root = document.documentElement();
    if (root.isNull())
        raiseError(QStringLiteral("The update description has no root element"));
    TUpdateAnswer answer;
    answer.NewVersion = requiredValue(root, QStringLiteral("version"));
    answer.DownloadLink = requiredValue(root, QStringLiteral("link"));
    const QDomElement whatsNew = root.firstChildElement(QStringLiteral("whatsNew"));
    if (!whatsNew.isNull())
        answer.WhatsNew = textContent(whatsNew);
    // QDom lets through what a declared encoding such as UTF-7 decodes to, also characters
    // that no XML document can hold.
    for (const QString* value : {&answer.NewVersion, &answer.DownloadLink, &answer.WhatsNew})
        if (!IsXmlText(*value))
            raiseError(QStringLiteral("The update description is not well-formed"));
    return answer;
}

int UpdateCheckTimeoutMs = 30000;

TUpdaterThread::TUpdaterThread(bool automatic)
    : Automatic(automatic), Silent(automatic || FirstCheckPending),
      m_address(ProductSiteUrl(QStringLiteral("/files/tackly_version.xml"))) {
    setObjectName(QStringLiteral("TUpdaterThread"));
    g_workers.insert(this);
    ++g_running;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TUpdaterThread::~TUpdaterThread() {
    g_workers.remove(this);
}

void TUpdaterThread::run() {
    const auto ended = qScopeGuard([] {
        FirstCheckPending = false;
        --g_running;
    });
    QString address = m_address;
    // Only the user who asked hears of a failure.
    const auto tell = [this, &address](const QString& reason, bool timedOut) {
        if (Automatic || reason.isEmpty())
            return;
        const TUpdateFailure failure{address, reason, timedOut ? (UpdateCheckTimeoutMs + 999) / 1000 : 0};
        handOff([failure] {
            if (g_prompts.failed)
                g_prompts.failed(failure);
        });
    };
    try {
        const QString version = FormatVersion(VersionInfo.GetFileVersion());
        address = m_address + QStringLiteral("?ver=") + version;
        TFetchFailure failure;
        const auto body = fetch(address, QStringLiteral("Tackly ") + version, failure);
        if (!body) {
            tell(failure.reason, failure.timedOut);
            return;
        }
        TUpdateAnswer answer = ReadUpdateAnswer(*body);
        // The setting as it is now, not as it was when the check began.
        if (!AutoUpdate)
            return;
        answer.Silent = Silent;
        const bool newer = CompareVersions(ParseVersion(answer.NewVersion), VersionInfo.GetFileVersion()) > 0;
        handOff([answer, newer] { hand(answer, newer); });
    } catch (const std::exception& e) {
        qCWarning(lcUpdate) << "the update check failed:" << ExceptionText(e);
        tell(ExceptionText(e), false);
    } catch (...) {
        qCWarning(lcUpdate) << "the update check failed";
        tell(QStringLiteral("Unknown error"), false);
    }
}

void SetUpdatePrompts(TUpdatePrompts prompts) {
    g_prompts = std::move(prompts);
}

void StartUpdateCheck(bool automatic) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || shuttingDown())
        return;
    if (!g_quitHooked) {
        g_quitHooked = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &ShutdownUpdateChecks);
        qAddPostRoutine(&ShutdownUpdateChecks);
    }
    new TUpdaterThread(automatic);
}

void UpdateCheckRequested(bool fromTimer) {
    if (AutoUpdate || !fromTimer || FirstCheckPending)
        StartUpdateCheck(fromTimer);
}

int RunningUpdateChecks() {
    return g_running;
}

void ShutdownUpdateChecks() {
    {
        std::lock_guard lock(g_mutex);
        g_shuttingDown = true;
        for (const TRunningRequest& request : g_requests)
            QMetaObject::invokeMethod(request.context, request.abort, Qt::QueuedConnection);
        g_handedBack.notify_all();
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return;
    const QDeadlineTimer deadline(ShutdownWaitMs);
    const QSet<TUpdaterThread*> workers = g_workers;
    for (TUpdaterThread* worker : workers) {
        // A worker that outlives the wait is left to the end of the process.
        if (worker->wait(deadline))
            delete worker;
    }
}
