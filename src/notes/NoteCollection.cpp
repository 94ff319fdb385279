// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteCollection.h"

#include "common/BackupArchive.h"
#include "common/DocumentMerge.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/SettingsUnit.h"
#include "common/Values.h"
#include "common/XmlUnit.h"
#include "notes/NoteDates.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePlaces.h"
#include "platform/DisplayScale.h"
#include "skins/SkinsUnit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QRandomGenerator>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <utility>

TSkin* SomeInstalledSkin(QString* error) {
    if (!SkinLibrary || SkinLibrary->catalogue.isEmpty()) {
        if (error)
            *error = QStringLiteral("No skin is installed");
        return nullptr;
    }
    const auto& list = SkinLibrary->catalogue;
    const int count = int(list.size());
    const int first = QRandomGenerator::global()->bounded(count);
    for (int i = 0; i < count; ++i) {
        const TSkinEntry entry = list.at((first + i) % count);
        try {
            if (TSkin* skin = SkinLibrary->getSkin(entry.name))
                return skin;
            const QString why = QStringLiteral("The skin '%1' cannot be loaded").arg(entry.name);
            qCWarning(lcSkins).noquote() << why;
            if (error)
                *error = why;
        } catch (const TacklyError& e) {
            qCWarning(lcSkins).noquote()
                << QStringLiteral("The skin '%1' cannot be used:").arg(entry.name) << e.message();
            if (error)
                *error = e.message();
        }
    }
    return nullptr;
}

TNotes* NoteCollection = nullptr;

TNotes::TNotes() = default;

TNotes::~TNotes() = default;

TNoteForm* TNotes::CreateNote() {
    auto* note = new TNoteForm();
    m_created.append(note);
    return note;
}

void TNotes::DestroyNote(TNoteForm* note) {
    if (!note)
        return;
    m_hideAll.forget(note);
    Items.removeAll(note);
    m_created.removeAll(note);
    delete note;
    MarkSettingsChanged();
}

void TNotes::DeleteNote(TNoteForm* note) {
    if (!note)
        return;
    KeepNote(note);
    // Other machines sharing the document delete it too, unless they changed it since.
    TXmlElement document;
    if (Deleted)
        document.children.append(Deleted);
    AddTombstone(document, FloatToText(note->CreateTime), std::max(Now(), note->ChangeTime));
    Deleted = document.children.value(0);
    DestroyNote(note);
    SaveSettingsNow();
}

void TNotes::TakeTombstones(const TXmlElement& document) {
    const TXmlElement* deleted = document.firstChild(QStringLiteral("Deleted"));
    Deleted = deleted ? DeepCopy(*deleted) : nullptr;
}

void TNotes::WriteTombstones(TXmlElement& document, double now) {
    if (!Deleted)
        return;
    TXmlElement graves;
    graves.children.append(Deleted);
    ExpireTombstones(graves, now);
    Deleted = graves.children.value(0);
    if (Deleted)
        document.children.append(DeepCopy(*Deleted));
}

void TNotes::KeepNote(const TNoteForm* note) {
    const QByteArray kept = BuildSettingsDocument(
        [note](TXmlElement& notes) { note->WriteToXml(notes.appendChild(QStringLiteral("Note"))); });
    const QDateTime now = QDateTime::currentDateTime();
    TBackupEntryOptions options;
    options.when = now;
    QString reason;
    if (!AddBackupEntry(BackupArchivePath(), DeletedNoteEntryName(SettingsFileName, now), kept, options,
                        &reason))
        raiseError(
            QStringLiteral("The note was not deleted: it could not be kept in the archive \"%1\":\r\n%2")
                .arg(BackupArchivePath(), reason));
}

TNoteForm* TNotes::RestoreNote(const TXmlElement& element, TNoteForm* replacing, bool newIdentity) {
    TXmlElement copy = element;
    if (newIdentity) {
        // The elements are shared between copies: the one that changes is made anew.
        for (auto& child : copy.children)
            if (child->name == QLatin1String("attributes")) {
                child = std::make_shared<TXmlElement>(*child);
                child->setAttribute(QStringLiteral("createtime"), FloatToText(Now()));
            }
    }
    TNoteForm* note = CreateNote();
    try {
        note->ReadFromXml(copy);
        note->Redraw();
    } catch (...) {
        DestroyNote(note);
        throw;
    }
    qsizetype at = Items.size();
    if (replacing && Items.contains(replacing)) {
        try {
            at = Items.indexOf(replacing);
            KeepNote(replacing);
            // It takes the other's place in the document too, which follows the stamps.
            note->ActivationStamp = replacing->ActivationStamp;
            DestroyNote(replacing);
        } catch (...) {
            DestroyNote(note);
            throw;
        }
    }
    // Back again: its tombstone would take it away from the other machines.
    if (Deleted)
        Deleted->children.removeIf([created = note->CreateTime](const std::shared_ptr<TXmlElement>& stone) {
            const QString* time = stone->findAttribute(QStringLiteral("createtime"));
            return time && ReadFloat(*time) == created;
        });
    Items.insert(std::min(at, Items.size()), note);
    note->show();
    SaveSettingsNow();
    return note;
}

void TNotes::ReplaceAllNotes(const TXmlElement* notes) {
    if (!notes)
        raiseError(QStringLiteral("The settings document has no Notes element"));
    const QList<TNoteForm*> old = Items;
    for (TNoteForm* note : old)
        DestroyNote(note);
    // What the old state held and could not read goes with it; the new one brings its own.
    Kept.clear();
    LoadFromXml(notes);
    // Brought back is changed now: newer than what other machines deleted or changed since.
    for (TNoteForm* note : std::as_const(Items))
        note->StoredElement.reset();
    SaveSettingsNow();
}

TMergeApplied TNotes::ApplyMerge(const TMergeResult& merge, const QList<TNoteForm*>& ours) {
    TMergeApplied applied;
    QList<std::shared_ptr<TXmlElement>> merged;
    if (const TXmlElement* notes = merge.document.firstChild(QStringLiteral("Notes")))
        for (const auto& c : notes->children)
            if (c->name == QLatin1String("Note"))
                merged.append(c);
    QList<TNoteForm*> toShow;
    for (qsizetype i = 0; i < merged.size() && i < merge.fromOurs.size(); ++i) {
        const qsizetype from = merge.fromOurs[i];
        if (from >= 0 && !merge.changed.value(i))
            continue;
        const std::shared_ptr<TXmlElement>& element = merged[i];
        if (from >= 0) {
            TNoteForm* note = ours.value(from);
            // A kept element stays as this side has it; a note gone meanwhile stays gone.
            if (!note || !Items.contains(note))
                continue;
            if (note->IsWriting())
                note->EndWriting();
            try {
                note->ReadFromXml(*element);
            } catch (const std::exception& e) {
                qCWarning(lcSettings).noquote()
                    << "A note changed elsewhere cannot be read; it stays as it was:" << ExceptionText(e);
                continue;
            }
            note->TakeStoredState();
            ++applied.redrawn;
            if (!note->ShowAtStart) {
                if (note->isVisible())
                    note->hide();
                m_hideAll.forget(note);
                note->HiddenWithAll = false;
            } else if (note->isVisible()) {
                note->Redraw();
                note->KeepWithinReach(ScreenAreas());
            } else if (!note->HiddenWithAll) {
                toShow.append(note);
            }
            continue;
        }
        TNoteForm* note = CreateNote();
        try {
            note->ReadFromXml(*element);
        } catch (const std::exception& e) {
            const QString reason = ExceptionText(e);
            qCWarning(lcSettings).noquote()
                << "A note of the other machine cannot be read and is kept unchanged:" << reason;
            DestroyNote(note);
            Kept.append({element, ++ActivationCounter, reason});
            continue;
        }
        note->TakeStoredState();
        Items.append(note);
        ++applied.added;
        if (note->ShowAtStart)
            toShow.append(note);
    }
    for (const qsizetype index : merge.removed) {
        TNoteForm* note = ours.value(index);
        if (!note || !Items.contains(note))
            continue;
        try {
            KeepNote(note);
        } catch (const std::exception& e) {
            // What cannot be kept is not thrown away: the next merge meets it again.
            qCWarning(lcSettings).noquote()
                << "A note deleted elsewhere stays here, it cannot be kept first:" << ExceptionText(e);
            continue;
        }
        DestroyNote(note);
        ++applied.removed;
    }
    TakeTombstones(merge.document);
    if (!toShow.isEmpty())
        ShowNotes(toShow);
    return applied;
}

void TNotes::DestroyAllNotes() {
    Items.clear();
    Kept.clear();
    while (!m_created.isEmpty()) {
        const QPointer<TNoteForm> note = m_created.takeLast();
        delete note.data();
    }
}

void TNotes::ShowNotes(const QList<TNoteForm*>& notes) {
    // A skin's layers are decoded by the first picture that needs them, on the pool: a start
    // that takes every picture from the cache reads none.
    // The pictures are composed on Qt's own pool: Qt's painter splits large fills over that
    // pool unless it already runs on it, and from any other thread every canvas would wake
    // a dozen threads for its rows. Each thread sets up text drawing of its own, so only a
    // few pictures are composed at a time: enough to keep ahead of the window system. The
    // interface thread waits for a picture without taking its task over, as a QFuture would
    // when the task has not started yet: composed there, its fills would go to the pool.
    QThreadPool* pool = QThreadPool::globalInstance();
    const qsizetype ahead = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    std::deque<std::shared_future<TNotePicture>> pending;
    // What the last picture sent to the pool shows, and its result.
    struct Look {
        const TSkin* skin;
        QString text;
        TFont font;
        double scale;
        double angle;
        bool operator==(const Look&) const = default;
    };
    std::optional<std::pair<Look, std::shared_future<TNotePicture>>> previous;
    // The pictures of earlier starts are taken again where nothing they show has changed.
    const QByteArray drawing = Platform::DrawingIdentity();
    const QPalette palette = QGuiApplication::palette();
    auto compose = [&](const TNoteForm* n) {
        if (!n->Skin) {
            std::promise<TNotePicture> none;
            none.set_value(TNotePicture()); // drawn on show
            pending.push_back(none.get_future().share());
            return;
        }
        // A note that looks exactly like the one before it shares its picture.
        const Look look{n->Skin, n->Text, n->Font, n->Scale, n->Angle};
        if (previous && previous->first == look) {
            pending.push_back(previous->second);
            return;
        }
        auto promise = std::make_shared<std::promise<TNotePicture>>();
        pending.push_back(promise->get_future().share());
        QByteArray identity = PictureIdentity(drawing, *n->Skin, n->Text, n->Font,
                                              n->Font.drawColor(&palette), n->Scale, n->Angle);
        pool->start([promise, identity = std::move(identity), skin = n->Skin, text = n->Text, font = n->Font,
                     scale = n->Scale, angle = n->Angle] {
            TNotePicture picture;
            try {
                picture = StartPicture(identity, *skin, text, font, scale, angle);
            } catch (const std::exception& e) {
                // Composed again, and failing, on show.
                qCWarning(lcSkins).noquote()
                    << "A note's picture cannot be composed ahead:" << ExceptionText(e);
            } catch (...) {
                qCWarning(lcSkins) << "A note's picture cannot be composed ahead: an unknown error";
            }
            promise->set_value(std::move(picture));
        });
        previous.emplace(look, pending.back());
    };
    if (notes.size() > 1)
        Platform::ShowingManyWindows(int(notes.size()));
    const Platform::TRequestBatch batch;
    qsizetype next = 0;
    for (TNoteForm* note : notes) {
        for (; next < notes.size() && qsizetype(pending.size()) < ahead; ++next)
            compose(notes.at(next));
        const TNotePicture picture = pending.front().get();
        pending.pop_front();
        try {
            note->ShowWithPicture(picture);
        } catch (const std::exception& e) {
            qCWarning(lcSettings).noquote() << "A note cannot be shown and is dropped:" << ExceptionText(e);
            DestroyNote(note);
        }
    }
}

namespace {

// Where a new note of `size` goes: on the screen under the pointer, clear of the panels.
QPoint newNotePlace(const QSize& size, const QList<TNoteForm*>& notes) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? Platform::DeviceGeometry(screen, true) : QRect(0, 0, 1, 1);
    QList<QPoint> taken;
    for (const TNoteForm* other : notes)
        if (other->isVisible())
            taken.append(other->Place());
    return NewNotePlace(area, size, taken);
}

} // namespace

TNoteForm* TNotes::AddNote() {
    ShowAllNotes();
    // The skin comes first, so that a missing one leaves no window behind.
    QString error;
    TSkin* skin = SomeInstalledSkin(&error);
    if (!skin)
        raiseError(error);
    if (skin->width <= 0)
        raiseError(QStringLiteral("The skin '%1' has no width").arg(skin->name));
    TNoteForm* note = CreateNote();
    try {
        note->UseSkin(skin);
        note->Scale = 220.0 / double(skin->width);
        note->CreateTime = Now();
        note->Font = skin->font;
        note->SetOnAllWorkspaces(true);
        note->Redraw();
        note->PlaceAt(newNotePlace(note->DeviceSize(), Items));
        note->show();
        if (note->ShowProperties(true)) {
            Items.append(note);
            MarkSettingsChanged();
            SaveSettingsNow();
            return note;
        }
    } catch (...) {
        DestroyNote(note);
        throw;
    }
    DestroyNote(note);
    return nullptr;
}

QList<QRect> ScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(Platform::DeviceGeometry(screen, true));
    return areas;
}

void TNotes::HideAllNotes() {
    QList<TNoteForm*> shown;
    for (TNoteForm* note : std::as_const(Items))
        if (note->isVisible())
            shown.append(note);
    const Platform::TRequestBatch batch;
    for (TNoteForm* note : m_hideAll.hide(shown)) {
        note->HiddenWithAll = true;
        note->hide();
    }
}

void TNotes::ShowAllNotes() {
    QList<TNoteForm*> back;
    for (TNoteForm* note : m_hideAll.show()) {
        note->HiddenWithAll = false;
        if (!note->isVisible())
            back.append(note);
    }
    if (!back.isEmpty())
        ShowNotes(back);
}

void TNotes::ToggleAllNotes() {
    if (AllHidden())
        ShowAllNotes();
    else
        HideAllNotes();
}

void TNotes::KeepNotesWithinReach() {
    const QList<QRect> areas = ScreenAreas();
    for (TNoteForm* note : std::as_const(Items))
        if (note->isVisible())
            note->KeepWithinReach(areas);
}
