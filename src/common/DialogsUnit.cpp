// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DialogsUnit.h"

#include "common/FormsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/Text.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <deque>
#include <utility>

Q_LOGGING_CATEGORY(lcDialogs, "tackly.dialogs", QtWarningMsg)

namespace Dialogs {
namespace {
std::function<void()> g_begin, g_end;
int g_depth = 0;
std::deque<QMessageBox::StandardButton> g_answers;
QStringList g_answeredTexts;
std::function<void(QDialog&)> g_dialogHook;
bool g_quiet = false;
// What the last tray message said, and how it still shows.
QString g_trayText;
bool g_boxForTray = false;
QPointer<QMessageBox> g_trayBox;
QElapsedTimer g_balloonShown;
constexpr int BalloonMs = 15000;

// The program's dialogs cannot be minimised: with no main window and no taskbar a
// minimised dialog is easily lost.
class TNoMinimise : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->windowHandle())
                Platform::ForbidMinimise(widget->windowHandle());
        return QObject::eventFilter(watched, event);
    }
};

// A box without a place of its own is centred as shown: it takes its final size only then,
// from the length of its text.
class TCentredMessageBox : public QMessageBox {
public:
    bool centred = true;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (centred && !event->spontaneous())
            CentreOnScreen(this);
    }
};

void withoutMinimise(QWidget& window) {
    window.installEventFilter(new TNoMinimise(&window));
}

void enter() {
    if (g_depth++ == 0 && g_begin)
        g_begin();
}
void leave() {
    if (--g_depth == 0 && g_end)
        g_end();
}

// One line of the session log for a text of several.
QString logText(const QString& text) {
    return NormalisedLineEnds(text, QStringLiteral("\\n"));
}
} // namespace

ModalScope::ModalScope() {
    enter();
}
ModalScope::~ModalScope() {
    leave();
}

void setModalHooks(std::function<void()> begin, std::function<void()> end) {
    g_begin = std::move(begin);
    g_end = std::move(end);
}
void setQuiet(bool quiet) {
    g_quiet = quiet;
}

int modalDepth() {
    return g_depth;
}

void queueAnswer(QMessageBox::StandardButton answer) {
    g_answers.push_back(answer);
}
void clearQueuedAnswers() {
    g_answers.clear();
    g_answeredTexts.clear();
}
QStringList answeredTexts() {
    return g_answeredTexts;
}
void setDialogHook(std::function<void(QDialog&)> hook) {
    g_dialogHook = std::move(hook);
}

QMessageBox::StandardButton messageBox(Kind kind, const QString& text, QMessageBox::StandardButtons buttons,
                                       std::optional<QPoint> topLeft, bool selectable) {
    ModalScope scope;
    // One line per box, so that a session log (and the end-to-end tests) can tell what was said.
    qCInfo(lcDialogs).noquote() << "message box:" << logText(text);
    if (!g_answers.empty()) {
        auto answer = g_answers.front();
        g_answers.pop_front();
        g_answeredTexts << text;
        return answer;
    }
    if (g_quiet)
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::No : QMessageBox::Ok;
    TCentredMessageBox box;
    box.setWindowTitle(AppTitle);
    box.setText(NormalisedLineEnds(text));
    box.setTextFormat(Qt::PlainText);
    // By the mouse only: the keys stay with the buttons.
    if (selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setStandardButtons(buttons);
    switch (kind) {
    case Kind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Kind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Kind::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (buttons.testFlag(QMessageBox::Yes)) {
        box.setDefaultButton(QMessageBox::Yes);
        if (buttons.testFlag(QMessageBox::No))
            box.setEscapeButton(QMessageBox::No);
    }
    // Boxes of a program without a main window must not hide behind the topmost notes.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (topLeft) {
        box.centred = false;
        box.move(*topLeft);
    }
    withoutMinimise(box);
    if (std::exchange(g_boxForTray, false))
        g_trayBox = &box;
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

void raiseModal() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void trayMessage(QSystemTrayIcon* icon, const QString& text) {
    g_trayText = text;
    g_balloonShown.invalidate();
    if (!icon || !icon->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable() ||
        !Platform::TrayMessagesShown()) {
        g_boxForTray = true;
        showInfo(text);
        g_boxForTray = false;
        return;
    }
    qCInfo(lcDialogs).noquote() << "tray balloon:" << logText(text);
    if (!g_quiet) {
        icon->showMessage(AppTitle, NormalisedLineEnds(text), QSystemTrayIcon::Information, BalloonMs);
        g_balloonShown.start();
    }
}

void withdrawTrayMessage(QSystemTrayIcon* icon, const QString& text, bool balloonCanGo) {
    if (text.isEmpty() || g_trayText != text)
        return;
    g_trayText.clear();
    if (g_trayBox) {
        qCInfo(lcDialogs).noquote() << "message box withdrawn:" << logText(text);
        g_trayBox->done(QMessageBox::Ok);
        return;
    }
    if (balloonCanGo && icon && g_balloonShown.isValid() && g_balloonShown.elapsed() < BalloonMs) {
        qCInfo(lcDialogs).noquote() << "tray balloon withdrawn:" << logText(text);
        // A message without title or text takes the shown balloon away.
        icon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    }
    g_balloonShown.invalidate();
}

int execModal(QDialog& dialog) {
    ModalScope scope;
    withoutMinimise(dialog);
    if (g_dialogHook) {
        auto hook = g_dialogHook;
        QTimer::singleShot(0, &dialog, [hook, &dialog] { hook(dialog); });
    }
    return dialog.exec();
}

} // namespace Dialogs
