// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainUnit.h"

#include "app/DocumentSync.h"

#include "common/DialogsUnit.h"
#include "common/Errors.h"
#include "common/FolderLock.h"
#include "common/FormsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/IconsUnit.h"
#include "common/Logging.h"
#include "common/SettingsUnit.h"
#include "common/Shortcuts.h"
#include "common/Tags.h"
#include "common/Text.h"
#include "common/XmlUnit.h"
#include "lists/About.h"
#include "lists/EarlierVersionsFormUnit.h"
#include "lists/NotesListFormUnit.h"
#include "localisation/OpenLink.h"
#include "localisation/OptionsFormUnit.h"
#include "localisation/ShortcutEdit.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"
#include "notes/DestructionHelperUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NoteMenu.h"
#include "platform/Platform.h"
#include "skins/SkinsUnit.h"
#include "updates/UpdatePrompt.h"
#include "updates/UpdaterThreadUnit.h"

#include <QAction>
#include <QGuiApplication>
#include <QLockFile>
#include <QMenu>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

TMainForm* MainForm = nullptr;

namespace {
int g_signalPipe[2] = {-1, -1};

// An end nobody watches (a signal, the session's end, the display gone) takes at most this
// long, even when the disk hangs: nobody waits for the program at logout.
constexpr unsigned UnattendedEndSeconds = 4;
volatile sig_atomic_t g_unattendedSaved = 0;

void endDeadlineHandler(int) {
    // The document on disk is whole at every moment of a save, so cutting one short is safe.
    _exit(g_unattendedSaved ? 0 : 3);
}

void startEndDeadline() {
    struct sigaction sa {};
    sa.sa_handler = endDeadlineHandler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
    ::alarm(UnattendedEndSeconds);
}

void signalHandler(int) {
    // The deadline starts here, so that it holds while the interface thread is busy.
    ::alarm(UnattendedEndSeconds);
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// How the end nobody watches tells of a failure: the log, and a notification that stays
// after the program.
void tellWithoutWaiting(const QString& text) {
    qCCritical(lcSettings).noquote() << text;
    if (Platform::NotifyDetached(AppTitle, NormalisedLineEnds(text)))
        return;
    if (MainForm && MainForm->TrayIcon1 && MainForm->TrayIcon1->isVisible())
        MainForm->TrayIcon1->showMessage(AppTitle, NormalisedLineEnds(text), QSystemTrayIcon::Critical);
}

// The program ends through exit() when the X server goes away with the session: save
// then, since there is no later chance (the autosave has mostly done it already).
void saveAtExit() {
    if (MainForm && SettingsLoaded) {
        startEndDeadline();
        Dialogs::setQuiet(true); // no display to show a box on
        SetSettingsReport(tellWithoutWaiting);
        MainForm->SaveSettings();
    }
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        TMainForm::AppException(ExceptionText(e));
    }
    return false;
}

TMainForm::TMainForm() {
    // FormCreate: the application-wide handlers.
    Dialogs::setModalHooks([this] { AppModalBegin(); }, [this] { AppModalEnd(); });

    TrayPopupMenu = new QMenu();
    auto add = [this](int tagNumber, int image, void (TMainForm::*handler)()) {
        QAction* a = AddTaggedAction(TrayPopupMenu, tagNumber, image);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    NOptions = add(251, miOptions, &TMainForm::NOptionsClick);
    QFont bold = NOptions->font();
    bold.setBold(true);
    NOptions->setFont(bold);
    TrayPopupMenu->setDefaultAction(NOptions);
    TrayPopupMenu->addSeparator();
    nList = add(101, miList, &TMainForm::nListClick);
    nVersions = add(360, -1, &TMainForm::nVersionsClick);
    naddNote = add(100, miAdd, &TMainForm::naddNoteClick);
    nHideAll = add(370, -1, &TMainForm::nHideAllClick);
    TrayPopupMenu->addSeparator();
    getSkins = add(412, -1, &TMainForm::getSkinsClick);
    upd1091 = add(109, -1, &TMainForm::upd1091Click);
    TrayPopupMenu->addSeparator();
    NAbout = add(252, -1, &TMainForm::NAboutClick);
    Close2501 = add(250, miClose, &TMainForm::Close2501Click);
    connect(TrayPopupMenu, &QMenu::aboutToShow, this, &TMainForm::TrayPopupMenuPopup);
    // The note's menu offers the program-wide commands too.
    TNoteCommands commands;
    commands.Options = std::bind_front(&TMainForm::NOptionsClick, this);
    commands.List = std::bind_front(&TMainForm::nListClick, this);
    commands.Add = std::bind_front(&TMainForm::naddNoteClick, this);
    commands.About = std::bind_front(&TMainForm::NAboutClick, this);
    commands.Close = std::bind_front(&TMainForm::Close2501Click, this);
    SetNoteCommands(std::move(commands));

    // A panel's tray on the session bus lays the menu out from the captions it reads first.
    translateMenu(TrayPopupMenu);
    // That tray reports a click or a double click as one activation (Trigger).
    m_trayOnBus = Platform::TrayIsBusItem();
    const bool activationOpensOptions = m_trayOnBus;
    TrayIcon1 = new QSystemTrayIcon(ProgramIcon(), this);
    TrayIcon1->setToolTip(AppTitle);
    TrayIcon1->setContextMenu(TrayPopupMenu);
    // Queued: the panel's call is answered before a dialog runs.
    connect(
        TrayIcon1, &QSystemTrayIcon::activated, this,
        [this, activationOpensOptions](QSystemTrayIcon::ActivationReason reason) {
            // A dialog open somewhere (maybe minimised or behind other windows) comes forward.
            if (ModalCount != 0)
                Dialogs::raiseModal();
            else if (reason == QSystemTrayIcon::DoubleClick ||
                     (reason == QSystemTrayIcon::Trigger && activationOpensOptions))
                NOptionsClick();
        },
        Qt::QueuedConnection);
    TrayIcon1->show();
    // Qt drops the clicks that an open dialog keeps from the tray icon (an embedded
    // window) and from the notes: those bring the dialog forward too.
    Platform::OnBlockedPress([](QWindow* window, Qt::MouseButton button) {
        if (qobject_cast<TNoteForm*>(window) && button != Qt::RightButton)
            return;
        Dialogs::raiseModal();
    });
    Platform::OnCompositingChanged(this, [this](bool on) {
        if (!on && SettingsLoaded)
            TellAboutCompositing();
        else if (on)
            Dialogs::withdrawTrayMessage(TrayIcon1, getText(322), !m_trayOnBus);
    });

    CreateTimer.setInterval(20);
    CreateTimer.setSingleShot(true);
    connect(&CreateTimer, &QTimer::timeout, this, &TMainForm::CreateTimerTimer);
    UpdateTimer.setInterval(1000);
    UpdateTimer.setSingleShot(true);
    connect(&UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(true); });
    MemoryTimer.setInterval(1000);
    connect(&MemoryTimer, &QTimer::timeout, this, &TMainForm::MemoryTimerTimer);
    MemoryTimer.start();
    TrayTimer.setInterval(333);
    TrayTimer.setSingleShot(true);
    connect(&TrayTimer, &QTimer::timeout, this, &TMainForm::TrayTimerTimer);
    TrayTimer.start();

    m_channel.received = [this](TCommand command) {
        RunCommand(command);
    };
    Platform::OnGlobalKey([this](int id) {
        static constexpr TCommand byAction[] = {TCommand::NewNote, TCommand::ToggleNotes,
                                                TCommand::NotesList};
        if (id >= 0 && id < int(std::size(byAction)))
            RunCommand(byAction[id]);
    });
    // A screen comes, goes or changes its size: several signals in a row, one look.
    m_screensChanged.setSingleShot(true);
    m_screensChanged.setInterval(200);
    connect(&m_screensChanged, &QTimer::timeout, this, [] {
        if (NoteCollection && SettingsLoaded)
            NoteCollection->KeepNotesWithinReach();
    });

    installSignalHandlers();
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        // The session is ending: the notes are saved now, while the display still exists.
        endUnattended();
    });
}

TMainForm::~TMainForm() {
    // FormDestroy
    delete NoteCollection;
    NoteCollection = nullptr;
    delete SkinLibrary;
    SkinLibrary = nullptr;
    delete TrayIcon1;
    TrayIcon1 = nullptr;
    delete TrayPopupMenu;
    TrayPopupMenu = nullptr;
    Dialogs::setModalHooks({}, {});
    Platform::OnBlockedPress({});
    Platform::OnGlobalKey({});
    ReleaseGlobalShortcuts();
    SetNoteCommands({});
}

void TMainForm::installSignalHandlers() {
    InitCryptoBeforeExitHandlers();
    std::atexit(saveAtExit);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        qCWarning(lcSettings).noquote()
            << "No orderly end on a termination signal, the signal pipe failed:" << SystemErrorText(errno);
        return;
    }
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &TMainForm::onSignal);
    struct sigaction sa {};
    sa.sa_handler = signalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void TMainForm::onSignal() {
    char buffer[16];
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
    endUnattended();
}

void TMainForm::AppException(const QString& message) {
    Dialogs::messageBox(Dialogs::Kind::Plain, AppTitle + QStringLiteral(" - EXCEPTION:\r\n") + message);
}

void TMainForm::AppModalBegin() {
    ++ModalCount;
}
void TMainForm::AppModalEnd() {
    --ModalCount;
}

void TMainForm::closeProgram() {
    QCoreApplication::exit(0);
}

void TMainForm::NOptionsClick() {
    if (ModalCount != 0)
        return;
    TOptionsForm form([this] { UpdateTimerTimer(false); });
    Dialogs::execModal(form);
}

void TMainForm::nListClick() {
    openNotesList(false);
}

void TMainForm::openNotesList(bool search) {
    // The list shows and switches every note: the notes hidden all together come back first.
    if (NoteCollection)
        NoteCollection->ShowAllNotes();
    TNotesListForm form;
    NotesListForm = &form;
    if (search)
        form.FocusSearch();
    Dialogs::execModal(form);
    NotesListForm = nullptr;
}

void TMainForm::nVersionsClick() {
    TEarlierVersionsForm form;
    Dialogs::execModal(form);
}

void TMainForm::naddNoteClick() {
    NoteCollection->AddNote();
}

void TMainForm::nHideAllClick() {
    if (NoteCollection)
        NoteCollection->ToggleAllNotes();
}

void TMainForm::RunCommand(TCommand command) {
    if (!SettingsLoaded || !NoteCollection) {
        // Taken while the notes are still being loaded: run once they are.
        if (m_pendingCommands.size() < 8)
            m_pendingCommands.append(command);
        return;
    }
    if (ModalCount != 0) {
        Dialogs::raiseModal();
        return;
    }
    switch (command) {
    case TCommand::None:
        break;
    case TCommand::NewNote:
        naddNoteClick();
        break;
    case TCommand::ToggleNotes:
        NoteCollection->ToggleAllNotes();
        break;
    case TCommand::ShowNotes:
        NoteCollection->ShowAllNotes();
        break;
    case TCommand::HideNotes:
        NoteCollection->HideAllNotes();
        break;
    case TCommand::NotesList:
        openNotesList(true);
        break;
    }
}

void TMainForm::openCommandChannel() {
    QString error;
    if (!m_channel.listen(CommandChannelPath(UserDataFolder), &error))
        qCWarning(lcSettings).noquote() << "later starts cannot hand their commands over:" << error;
}

void TMainForm::grabShortcuts() {
    QStringList texts;
    for (const TShortcutAction action : GrabGlobalShortcuts(GlobalShortcuts))
        texts << ShortcutTakenText(GlobalShortcuts[action]);
    if (!texts.isEmpty())
        Dialogs::trayMessage(TrayIcon1, texts.join(QLatin1Char('\n')));
}

void TMainForm::watchScreens() {
    auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, &m_screensChanged, qOverload<>(&QTimer::start));
        connect(screen, &QScreen::geometryChanged, &m_screensChanged, qOverload<>(&QTimer::start));
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        m_screensChanged.start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, &m_screensChanged, qOverload<>(&QTimer::start));
}

void TMainForm::getSkinsClick() {
    OpenLink(ProductSiteUrl(QStringLiteral("index.php?page=download-skins")));
}

void TMainForm::upd1091Click() {
    UpdateTimerTimer(false);
}

void TMainForm::NAboutClick() {
    TAboutBox box;
    Dialogs::execModal(box);
}

void TMainForm::Close2501Click() {
    closeProgram();
}

void TMainForm::TrayPopupMenuPopup() {
    setTag(nHideAll, NoteCollection && NoteCollection->AllHidden() ? 371 : 370);
    translateMenu(TrayPopupMenu);
}

void TMainForm::CreateTimerTimer() {
    CreateTimer.stop();
    SkinLibrary = new TSkins();
    if (const QString error = SkinLibrary->refreshSkinList(); !error.isEmpty())
        Dialogs::showPlain(error);
    NoteCollection = new TNotes();

    if (!takeInstanceLock()) {
        // The instance that holds the lock may still be opening its channel.
        if (StartCommand != TCommand::None)
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (HandToRunningInstance(StartCommand, 500)) {
                    closeProgram();
                    return;
                }
                QThread::msleep(100);
            }
        Dialogs::showError(getText(2000));
        closeProgram();
        return;
    }
    openCommandChannel();
    if (SkinLibrary->catalogue.isEmpty()) {
        Dialogs::showError(getText(940));
        getSkinsClick();
        closeProgram();
        return;
    }
    std::optional<TXmlElement> loaded;
    try {
        LoadSettings([](const TXmlElement& notes) { NoteCollection->LoadFromXml(&notes); }, selectLanguage,
                     [&loaded](const TXmlElement& root, bool whole) {
                         NoteCollection->TakeTombstones(root);
                         // The state both machines shared last, for the first merge.
                         if (whole)
                             loaded = root;
                     });
    } catch (const TacklyError& e) {
        Dialogs::showError(QStringLiteral("FATAL ERROR: ") + e.message());
        closeProgram();
        return;
    }
    SettingsLoaded = true;
    translateMenu(TrayPopupMenu); // in the language just chosen
    DocumentSync = new TDocumentSync(SettingsFilePath(), std::move(loaded));
    DocumentSync->settingsTaken = [this] {
        translateMenu(TrayPopupMenu);
        ReleaseGlobalShortcuts();
        grabShortcuts();
    };
    startAutosave();
    UpdateTimer.start();
    // Notes that cannot be read stay in the file as they are; the user hears of them once,
    // in the same balloon as the word about compositing, which would otherwise replace it.
    const QString unreadable = NoteCollection->UnreadableNotice();
    if (unreadable.isEmpty()) {
        TellAboutCompositing();
    } else if (!m_compositingTold && !Platform::CompositingActive()) {
        m_compositingTold = true;
        Dialogs::trayMessage(TrayIcon1, getText(322) + QStringLiteral("\r\n\r\n") + unreadable);
    } else {
        Dialogs::trayMessage(TrayIcon1, unreadable);
    }
    grabShortcuts();
    watchScreens();
    if (StartCommand != TCommand::None)
        m_pendingCommands.prepend(std::exchange(StartCommand, TCommand::None));
    QTimer::singleShot(0, this, [this] {
        for (const TCommand command : std::exchange(m_pendingCommands, {}))
            RunCommand(command);
    });
}

bool TMainForm::takeInstanceLock() {
    // One program per settings folder, whatever session or runtime folder it runs in.
    m_folderLock = std::make_unique<TFolderLock>(UserDataFolder);
    switch (m_folderLock->state()) {
    case TFolderLock::State::Locked:
        return true;
    case TFolderLock::State::HeldElsewhere:
        m_folderLock.reset();
        return false;
    case TFolderLock::State::Unsupported:
        break;
    }
    // A file system without such locks: one program per session at least.
    qCWarning(lcSettings).noquote() << "cannot lock the settings folder" << UserDataFolder << "("
                                    << m_folderLock->reason() << "); locking in the runtime folder only";
    m_folderLock.reset();
    m_instanceLock = std::make_unique<QLockFile>(GetTempFolder() + MutexName + QStringLiteral(".lock"));
    m_instanceLock->setStaleLockTime(0);
    if (m_instanceLock->tryLock(0))
        return true;
    m_instanceLock.reset();
    return false;
}

void TMainForm::TellAboutCompositing() {
    if (m_compositingTold || Platform::CompositingActive())
        return;
    m_compositingTold = true;
    Dialogs::trayMessage(TrayIcon1, getText(322));
}

namespace {
void saveNotes(TXmlElement& notes) {
    if (NoteCollection)
        NoteCollection->SaveToXml(notes);
}
} // namespace

void TMainForm::startAutosave() {
    // A run that never had a note window writes nothing.
    SettingsAutosave = new TSettingsAutosave(
        SettingsFilePath(), [] { return DocumentSync->Build(); },
        [] { return SettingsLoaded && TDestructionHelper::Current; }, LastLoadedFile(), std::nullopt);
    // The state after the load is taken once the notes just shown stand where they belong:
    // while the window manager maps them, the server reports places that are not theirs.
    SettingsAutosave->TakeBaselineLater(3000);
    // Another machine's edits, through a file-sync tool, are followed from now on.
    DocumentSync->Start(SettingsAutosave);
}

void TMainForm::UpdateTimerTimer(bool fromTimer) {
    UpdateTimer.stop();
    UpdateCheckRequested(fromTimer);
}

void TMainForm::MemoryTimerTimer() {
    malloc_trim(0);
}

void TMainForm::TrayTimerTimer() {
    QMenu* wanted = ModalCount != 0 ? nullptr : TrayPopupMenu;
    if (TrayIcon1 && TrayIcon1->contextMenu() != wanted)
        TrayIcon1->setContextMenu(wanted);
    TrayTimer.start();
}

bool TMainForm::SaveSettings() {
    return ::SaveSettings(saveNotes);
}

void TMainForm::endUnattended() {
    startEndDeadline();
    // No box may wait for an answer now: a failure is logged and notified.
    Dialogs::setQuiet(true);
    SetSettingsReport(tellWithoutWaiting);
    const bool saved = SaveSettings();
    g_unattendedSaved = saved;
    QCoreApplication::exit(saved ? 0 : 1);
}

bool HandToRunningInstance(TCommand command, int timeoutMs) {
    QString error;
    if (SendCommand(CommandChannelPath(UserDataFolder), command, timeoutMs, &error))
        return true;
    qCInfo(lcSettings).noquote() << "the command was not handed over:" << error;
    return false;
}

int RunApplication(TApplication& app, TCommand command) {
    SetSettingsReport([](const QString& text) { Dialogs::showError(text); });
    SetSalvageReport([](const TSalvageReport& r) {
        Dialogs::showError(r.copy ? getText(382).arg(r.path, r.reason, QString::number(r.recovered),
                                                     QString::number(r.seen), *r.copy)
                                  : getText(383).arg(r.path, r.reason, QString::number(r.recovered),
                                                     QString::number(r.seen)));
    });
    InstallUpdatePrompts();
    MainForm = new TMainForm();
    MainForm->StartCommand = command;
    TDestructionHelper::SaveCallback = [] {
        MainForm->SaveSettings();
    };
    MainForm->CreateTimer.start();
    const int code = app.exec();
    ShutdownUpdateChecks();
    // The save runs first, while every note still exists; then the notes go, the most
    // recently created first; then the main window with the tray icon.
    TDestructionHelper::Finish();
    delete DocumentSync;
    DocumentSync = nullptr;
    delete SettingsAutosave;
    SettingsAutosave = nullptr;
    if (NoteCollection)
        NoteCollection->DestroyAllNotes();
    delete MainForm;
    MainForm = nullptr;
    FreeTranslations();
    return code;
}
