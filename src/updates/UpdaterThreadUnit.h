// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background update check: a worker thread fetches the update description from the
// product web site and hands its answer to the user-interface thread.

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>

// One check. Created on the user-interface thread, it starts itself and deletes itself
// (on the user-interface thread) after it has ended; nobody keeps a reference.
class TUpdaterThread : public QThread {
    Q_OBJECT
public:
    explicit TUpdaterThread(bool Automatic);
    ~TUpdaterThread() override;

    // Started by the timer: a failure is not reported either.
    const bool Automatic;
    // Do not report that there is no newer version.
    const bool Silent;

protected:
    void run() override;

private:
    QString m_address;
    QString m_userAgent;
};

// The largest update description read; a longer answer fails the check.
constexpr qint64 MaxUpdateDescriptionSize = 1024 * 1024;
// A request that moves no byte for this long fails the check (tests shorten it).
extern int UpdateCheckTimeoutMs;

// What a check hands to the user-interface thread; copied, so that a step that runs late
// never reaches into a worker that has gone.
struct TUpdateAnswer {
    QString NewVersion;
    QString DownloadLink;
    QString WhatsNew;
    bool Silent = true;
};

// Reads the update description the site answered with: the `value` of the root's first
// `version` and `link` children and the text of its first `whatsNew`. Raises TacklyError
// when the answer is not well-formed, lacks either value or has more than text in
// whatsNew. Silent stays true.
TUpdateAnswer ReadUpdateAnswer(const QByteArray& body);

// Why a check the user asked for found no answer: the address asked and the reason (no
// connection, a refusal, a broken description, ...), or the seconds it waited in vain.
struct TUpdateFailure {
    QString Address;
    QString Reason;
    int TimeoutSeconds = 0;
};

// What the interface does with a check's answer, on its own thread while the worker waits:
// `newer` offers a newer version, `none` tells that there is none (only to a check that is
// not Silent), `failed` tells why a check the user asked for failed (never for the timer's).
// Without them an answer is only logged.
struct TUpdatePrompts {
    std::function<void(const TUpdateAnswer&)> newer;
    std::function<void(const TUpdateAnswer&)> none;
    std::function<void(const TUpdateFailure&)> failed = {};
};
void SetUpdatePrompts(TUpdatePrompts prompts);

// The update timer's decision: starts a check when automatic checks are on, when the user
// asked (`fromTimer` false), or when the first check since start-up has not ended yet.
// The caller stops UpdateTimer before calling this, whoever the caller is.
void UpdateCheckRequested(bool fromTimer);
// Starts a check without further conditions; `automatic` is true for the timer's check.
void StartUpdateCheck(bool automatic);
// Checks that have been started and have not ended yet.
int RunningUpdateChecks();
// At program end: aborts every running request, drops pending questions and messages
// unshown and waits a bounded time for the workers to end. No check starts afterwards.
// Also runs by itself when the application quits.
void ShutdownUpdateChecks();
