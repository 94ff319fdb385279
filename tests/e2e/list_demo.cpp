// SPDX-License-Identifier: GPL-3.0-or-later
// tackly-listdemo: opens the notes list on the notes of a file, with the real note windows,
// skins and list window, for looking at the list on the virtual desktop.
//
//   tackly-listdemo NOTES.xml   reads the first Notes element of the file (a settings
//                               document or a bare Notes element), shows the visible notes,
//                               opens the list modally and prints "list <window id>"; when
//                               the list closes it prints "closed <notes left>" and ends.
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"
#include "lists/NotesListFormUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() != 1) {
        std::fputs("usage: tackly-listdemo NOTES.xml\n", stderr);
        return 2;
    }
    InitProcess(QApplication::applicationFilePath(), {});
    OpenNoteState();

    const std::optional<TXmlElement> doc = readXmlFile(args[0]);
    if (!doc) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
        return 1;
    }
    const TXmlElement* notes =
        doc->name == QLatin1String("Notes") ? &*doc : doc->firstChild(QStringLiteral("Notes"));
    int status = 0;
    try {
        NoteCollection->LoadFromXml(notes);
        auto* list = new TNotesListForm();
        NotesListForm = list;
        QTimer::singleShot(0, list,
                           [list] { sayLine(QStringLiteral("list 0x%1").arg(list->winId(), 0, 16)); });
        Dialogs::execModal(*list);
        NotesListForm = nullptr;
        delete list;
        sayLine(QStringLiteral("closed %1").arg(NoteCollection->Items.size()));
    } catch (const TacklyError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        status = 1;
    }
    CloseNoteState();
    return status;
}
