// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTTP/1.1 server on loopback for the update check's tests: records every request
// and answers each path as the test set it up.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Accepts loopback connections, gathers each request's head until it is complete, records it and
// answers by the kind of response set for its path. A TestResponse is either sent at once, parked
// in held until release() supplies the real answer, or replaced by an endless stream. Everything
// runs on signals in the thread that owns the server, so that thread's event loop must turn for
// requests to arrive. An answered connection is closed, never reused.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray path() const {
        // The query is cut off, so "/a?b=1" gives "/a"; without a question mark the whole target
        // is the path.
        return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
    // Header names compare without regard to case, as HTTP requires, and the first match wins. A
    // missing header and an empty one both give an empty value; hasHeader() tells them apart.
    QByteArray header(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return QByteArray();
    }
    bool hasHeader(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct TestResponse {
    // Normal sends the fields below. For Hold and Endless the status, body and headers set here
    // are not used: release() brings its own response, and the stream has a fixed head.
    enum Kind { Normal, Hold, Endless };
    Kind kind = Normal;
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static TestResponse ok(const QByteArray& body) {
        TestResponse r;
        r.body = body;
        r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/xml"));
        return r;
    }
    static TestResponse redirect(const QByteArray& location) {
        TestResponse r;
        r.status = 302;
        r.headers << qMakePair(QByteArray("Location"), location);
        return r;
    }
};

class TestHttpServer : public QObject {
public:
    TestHttpServer() {
        // No port is given, so the system picks a free one and base() has to ask for it.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                // Once the socket is deleted, the QPointer kept for a held request turns null,
                // which release() checks.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Paths without a response answer 404.
    QHash<QByteArray, TestResponse> routes;
    QList<RecordedRequest> requests;
    qint64 endlessBytesSent = 0;

    // Answers the held requests (of `path`, or all) now, with `response`, and hands the
    // answer to the system before returning.
    void release(const TestResponse& response, const QByteArray& path = QByteArray()) {
        // Goes backwards so that removeAt() does not shift entries still to be visited; later
        // requests are therefore answered first.
        for (qsizetype i = held.size() - 1; i >= 0; --i) {
            if (!path.isNull() && held.at(i).first != path)
                continue;
            // The client may have given up meanwhile; its entry is dropped all the same.
            if (QTcpSocket* s = held.at(i).second) {
                send(s, response);
                s->waitForBytesWritten(5000);
            }
            held.removeAt(i);
        }
    }
    int heldCount() const { return int(held.size()); }

private:
    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> pending;
    QList<QPair<QByteArray, QPointer<QTcpSocket>>> held;

    void onData(QTcpSocket* s) {
        // A request can arrive in pieces, so the bytes are kept per socket until the blank line
        // that ends the head.
        QByteArray& buffer = pending[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // The lines are already copied out; buffer refers into the hash and must not be used after
        // this.
        pending.remove(s);
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Only the first colon separates, so "Host: localhost:8080" keeps its port in the
            // value. Lines without a name before the colon are skipped.
            if (colon > 0)
                request.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        requests << request;
        // The lookup ignores the query, while the recorded target keeps it.
        const TestResponse response =
            routes.value(request.path(), TestResponse{TestResponse::Normal, 404, "nothing here", {}});
        if (response.kind == TestResponse::Hold)
            held << qMakePair(request.path(), QPointer<QTcpSocket>(s));
        else if (response.kind == TestResponse::Endless)
            startEndless(s);
        else
            send(s, response);
    }

    static QByteArray reason(int status) {
        switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
        }
    }

    void send(QTcpSocket* s, const TestResponse& r) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
        for (const auto& h : r.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n";
        // disconnectFromHost() closes only after the queued bytes are written, so the answer is
        // not cut short.
        s->write(head + r.body);
        s->disconnectFromHost();
    }

    // A body without a length that never ends: chunks as fast as the client takes them.
    void startEndless(QTcpSocket* s) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<Tackly>");
        const QByteArray chunk(64 * 1024, ' ');
        connect(s, &QTcpSocket::bytesWritten, s, [this, s, chunk] {
            // Refills only while less than one 64 KiB chunk is queued, so a slow client cannot
            // make the buffer grow without limit. The write below leads to the next bytesWritten,
            // which keeps the stream going.
            if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < chunk.size()) {
                s->write(chunk);
                // Counts the chunks queued by this handler; the head and the first chunk are not
                // included.
                endlessBytesSent += chunk.size();
            }
        });
        s->write(chunk);
    }
};
