// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every message box and modal dialog of the program goes through here, so that modal
// counting sees them all and tests can answer them.

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPoint>

#include <functional>
#include <optional>

class QDialog;
class QSystemTrayIcon;

// The boxes shown and what the dialogs pass over (tackly.dialogs).
Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

namespace Dialogs {

enum class Kind { Plain, Information, Error, Question };

// Shows a message box titled with the application title. CR LF, a lone CR and LF in the
// text are line breaks. Question boxes default to Yes and Escape answers No. `topLeft`
// places the box; without it the box is centred on the work area of the screen. A
// `selectable` text can be selected with the mouse and copied.
QMessageBox::StandardButton messageBox(Kind kind, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       std::optional<QPoint> topLeft = std::nullopt, bool selectable = false);
inline void showInfo(const QString& text) {
    messageBox(Kind::Information, text);
}
inline void showError(const QString& text) {
    messageBox(Kind::Error, text);
}
inline void showPlain(const QString& text) {
    messageBox(Kind::Plain, text);
}
inline bool askYesNo(const QString& text, std::optional<QPoint> topLeft = std::nullopt) {
    return messageBox(Kind::Question, text, QMessageBox::Yes | QMessageBox::No, topLeft) == QMessageBox::Yes;
}

// Brings the open modal window (the innermost) back in front of the user: restored when
// minimised, raised and activated. Nothing when none is open.
void raiseModal();

// A balloon at the tray icon, or a message box where there is no tray to show one (or
// nothing that would show the tray's message).
void trayMessage(QSystemTrayIcon* icon, const QString& text);
// Takes back what trayMessage last said when it was `text` and still shows: the box closes
// as if answered; the balloon goes where `balloonCanGo` (a panel's tray on the session bus
// shows it as a notification of the desktop's, which the program cannot take back).
void withdrawTrayMessage(QSystemTrayIcon* icon, const QString& text, bool balloonCanGo);

// Runs a dialog modally (QDialog::exec) inside the modal bracket.
int execModal(QDialog& dialog);

// Brackets a modal window that is not run through execModal (a popup font dialog, ...).
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

// The first modal window to open calls `begin`, the last to close calls `end`.
void setModalHooks(std::function<void()> begin, std::function<void()> end);
int modalDepth();

// When quiet, boxes are only logged and answer with their default (the program is ending
// without a display).
void setQuiet(bool quiet);

// Tests: answers for the next boxes, in order, given without showing anything; and the
// texts of the boxes answered that way.
void queueAnswer(QMessageBox::StandardButton answer);
void clearQueuedAnswers();
QStringList answeredTexts();

// Tests: a function that receives each dialog run through execModal right after it is
// shown and may close it; when set, the dialog runs its normal modal loop.
void setDialogHook(std::function<void(QDialog&)> hook);

} // namespace Dialogs
