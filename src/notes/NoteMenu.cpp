// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "common/DialogsUnit.h"
#include "common/FormsUnit.h"
#include "common/IconsUnit.h"
#include "common/SettingsUnit.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <utility>

namespace {
// Builds a note's context menu on first use and carries out its choices. Program-wide entries run
// callbacks from one set shared by all notes, while the note's own entries call the form's click
// handlers. Ticks and enabled states are copied from the note each time the menu is about to show,
// so the handlers work from the note's state and never from the action's tick.
TNoteCommands Commands;
} // namespace

// Replaces the whole set. Menus built earlier follow along, because they hold only which member to
// run; an empty member makes its entry do nothing.
void SetNoteCommands(TNoteCommands commands) {
    Commands = std::move(commands);
}

QMenu* TNoteForm::PopupMenu() {
    if (m_menu)
        return m_menu.get();
    m_menu = std::make_unique<QMenu>();
    QMenu* menu = m_menu.get();
    auto add = [menu](int number, int image) {
        return AddTaggedAction(menu, number, image);
    };
    // The program-wide commands run as from the tray, after the menu has closed; each is
    // looked up only then, as its owner may have gone meanwhile.
    auto forward = [](QAction* a, std::function<void()> TNoteCommands::*command) {
        QObject::connect(a, &QAction::triggered, a, [command] {
            // Queued on the application object rather than the note, so the command still runs if
            // the note and its menu are deleted in between.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [command] {
                    // A copy, so the callable outlives a change of the shared set made while it
                    // runs.
                    if (const std::function<void()> run = Commands.*command)
                        run();
                },
                Qt::QueuedConnection);
        });
    };
    // Qt flips the tick of a checkable action itself before the handler runs; the handler gets no
    // tick value and toggles the note's own field.
    auto own = [this](QAction* a, void (TNoteForm::*handler)(), bool checkable) {
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, handler);
    };
    opt2511 = add(251, miOptions);
    forward(opt2511, &TNoteCommands::Options);
    menu->addSeparator();
    nList = add(101, miList);
    forward(nList, &TNoteCommands::List);
    nAdd = add(100, miAdd);
    forward(nAdd, &TNoteCommands::Add);
    menu->addSeparator();
    nVisible = add(310, -1);
    own(nVisible, &TNoteForm::nVisibleClick, true);
    nStayOnTop = add(311, -1);
    own(nStayOnTop, &TNoteForm::nStayOnTopClick, true);
    nAllWorkspaces = add(321, -1);
    own(nAllWorkspaces, &TNoteForm::nAllWorkspacesClick, true);
    nclickThrough = add(312, -1);
    own(nclickThrough, &TNoteForm::nclickThroughClick, true);
    nGrouped = add(313, -1);
    own(nGrouped, &TNoteForm::nGroupedClick, true);
    nLocked = add(314, -1);
    own(nLocked, &TNoteForm::nLockedClick, true);
    NoteProps = add(402, miProperties);
    connect(NoteProps, &QAction::triggered, this, [this] { Later([this] { NotePropsClick(); }); });
    QFont bold = NoteProps->font();
    bold.setBold(true);
    NoteProps->setFont(bold);
    menu->setDefaultAction(NoteProps);
    nEditText = add(347, -1);
    connect(nEditText, &QAction::triggered, this, [this] { Later([this] { nEditTextClick(); }); });
    nChecklist = add(348, -1);
    connect(nChecklist, &QAction::triggered, this, &TNoteForm::nChecklistClick);
    menu->addSeparator();
    nAbout = add(252, -1);
    forward(nAbout, &TNoteCommands::About);
    nClose = add(250, miClose);
    forward(nClose, &TNoteCommands::Close);
    connect(menu, &QMenu::aboutToShow, this, &TNoteForm::TntPopupMenu1Popup);
    // The menu took the focus for a while; writing ends when it did not come back.
    connect(menu, &QMenu::aboutToHide, this, [this] { Later([this] { EndWritingUnlessFocused(); }); });
    return menu;
}

void TNoteForm::TntPopupMenu1Popup() {
    QMenu* menu = PopupMenu();
    translateMenu(menu);
    // Set anew each time, as the click that hides the note also clears this tick.
    nVisible->setChecked(true);
    nStayOnTop->setChecked(StayOnTop());
    nAllWorkspaces->setChecked(OnAllWorkspaces());
    nclickThrough->setChecked(ClickThrough);
    nGrouped->setChecked(Grouped);
    nLocked->setChecked(Locked);
    nEditText->setEnabled(CanWrite());
    nChecklist->setEnabled(Skin && !Locked);
}

void TNoteForm::ShowPopupMenu(const QPoint& globalPos) {
    PopupMenu()->popup(globalPos);
}

void TNoteForm::nVisibleClick() {
    hide();
}

void TNoteForm::nStayOnTopClick() {
    SetStayOnTop(!StayOnTop());
}

void TNoteForm::nAllWorkspacesClick() {
    SetOnAllWorkspaces(!OnAllWorkspaces());
}

// Switching off is immediate, switching on asks first, and any answer but No switches it on. After
// a No the action's tick is wrong until the next popup sets it from ClickThrough.
void TNoteForm::nclickThroughClick() {
    if (ClickThrough) {
        SetClickThrough(false);
        return;
    }
    Later([this] {
        if (Dialogs::messageBox(Dialogs::Kind::Question, getText(317), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::No)
            SetClickThrough(true);
    });
}

void TNoteForm::nGroupedClick() {
    Grouped = !Grouped;
    MarkSettingsChanged();
}

void TNoteForm::nLockedClick() {
    // Takes effect with the next event, since the key, wheel and mouse move handlers test Locked
    // each time.
    Locked = !Locked;
    MarkSettingsChanged();
}

void TNoteForm::NotePropsClick() {
    ShowProperties();
}
