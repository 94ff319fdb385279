// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hidden main window: tray icon and menu, the program-wide commands behind it, the
// timers, the start sequence and the orderly shutdown.

#include "common/CommandChannel.h"

#include <QApplication>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

class QAction;
class QLockFile;
class TFolderLock;
class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;

// Catches every error that leaves an event handler and shows it; the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class TMainForm : public QObject {
    Q_OBJECT

public:
    TMainForm();
    ~TMainForm() override; // FormDestroy

    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* TrayPopupMenu = nullptr;
    QTimer CreateTimer, UpdateTimer, MemoryTimer, TrayTimer;

    QAction* NOptions = nullptr;
    QAction* nList = nullptr;
    QAction* nVersions = nullptr;
    QAction* naddNote = nullptr;
    // "Hide All Notes", or "Show All Notes" while they are hidden.
    QAction* nHideAll = nullptr;
    QAction* getSkins = nullptr;
    QAction* upd1091 = nullptr;
    QAction* NAbout = nullptr;
    QAction* Close2501 = nullptr;

    // Writes the settings document; does nothing unless a complete load happened, and
    // runs at most once per run. False when it could not be written.
    bool SaveSettings();
    // Shows the exception box for an error that left a handler.
    static void AppException(const QString& message);

public slots:
    void NOptionsClick();
    void nListClick();
    void nVersionsClick();
    void naddNoteClick();
    void nHideAllClick();
    // A command from the command line, the running instance's channel or a global
    // shortcut. While a modal window is open it only brings that window forward.
    void RunCommand(TCommand command);
    void getSkinsClick();
    void upd1091Click();
    void NAboutClick();
    void Close2501Click();
    void TrayPopupMenuPopup();
    void CreateTimerTimer();
    // `fromTimer` is false for a check the user asked for.
    void UpdateTimerTimer(bool fromTimer);
    void MemoryTimerTimer();
    void TrayTimerTimer();
    void AppModalBegin();
    void AppModalEnd();
    // Once per run, when no compositing manager runs: soft edges need one.
    void TellAboutCompositing();

private:
    void closeProgram();
    // The notes list, modal; `search` gives its search field the keyboard.
    void openNotesList(bool search);
    // Listens for commands of later starts; a failure is logged, the program goes on.
    void openCommandChannel();
    // Grabs the global shortcuts; says which another program holds.
    void grabShortcuts();
    void watchScreens();
    void startAutosave();
    void installSignalHandlers();
    // False when another program holds the settings folder.
    bool takeInstanceLock();
    void onSignal();
    // The end on a signal or the session's end: saves without waiting for anyone (a
    // failure is logged and notified) and ends within seconds, non-zero when the save failed.
    void endUnattended();

    std::unique_ptr<TFolderLock> m_folderLock;
    std::unique_ptr<QLockFile> m_instanceLock; // only where the folder cannot be locked
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_compositingTold = false;
    // The tray icon is an item of a panel's tray on the session bus.
    bool m_trayOnBus = false;
    TCommandChannel m_channel;
    QList<TCommand> m_pendingCommands;
    QTimer m_screensChanged;

public:
    // The command this start was given; run once the start sequence is done.
    TCommand StartCommand = TCommand::None;
};

extern TMainForm* MainForm;

// Application start (after process initialisation): creates the main window, runs the
// message loop and shuts down in order; `command` runs once the notes are loaded. Returns
// the exit code.
int RunApplication(TApplication& app, TCommand command = TCommand::None);

// Hands `command` to an instance already running for this settings folder and waits for
// its answer for at most `timeoutMs`; true when it took it.
bool HandToRunningInstance(TCommand command, int timeoutMs);
