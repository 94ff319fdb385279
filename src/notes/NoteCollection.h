// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TNotes: the program's list of notes.

#include "notes/HideAll.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class TNoteForm;
class TSkin;
class TXmlElement;
struct TMergeResult;

// What applying a merge did to the running notes.
struct TMergeApplied {
    int added = 0;
    int redrawn = 0;
    int removed = 0;
};

// A child of the Notes element that this version cannot read as a note, or a comment
// among the notes: no window, not in Items, and written back as it was read.
struct TKeptNote {
    std::shared_ptr<TXmlElement> element;
    // Its place among the notes: a note activated after the load goes after it.
    qint32 ActivationStamp = 0;
    // Why it cannot be read; empty for a comment or instruction, which is no note.
    QString reason;
};

class TNotes {
public:
    TNotes();
    // Releases the list only; the windows go with DestroyAllNotes.
    ~TNotes();
    TNotes(const TNotes&) = delete;
    TNotes& operator=(const TNotes&) = delete;

    // Every note of the run that was loaded or added and not deleted. Not owned.
    QList<TNoteForm*> Items;
    // The children of the Notes elements read that are kept as they were, in document order.
    QList<TKeptNote> Kept;
    // The tombstones of deleted notes: the document's `Deleted` element, null when there is
    // none. Its own copy, changed in place.
    std::shared_ptr<TXmlElement> Deleted;

    // Takes the tombstones of a document (a copy of its `Deleted` element).
    void TakeTombstones(const TXmlElement& document);
    // Appends the tombstones younger than the limit to the document being written, after
    // its Notes.
    void WriteTombstones(TXmlElement& document, double now);

    // One note per child element of `notes`, in document order; an element that cannot be
    // read, and a comment or instruction, goes to Kept instead (text between the notes is
    // dropped). The notes stored as visible are shown in document order, their pictures
    // composed on the worker pool meanwhile. Raises TacklyError when `notes` is null.
    void LoadFromXml(const TXmlElement* notes);
    // Sorts Items by ActivationStamp (the order stays) and appends one Note child each,
    // with the kept children among them by their stamps. A note that fails to write is
    // left out; the others are still written. A note that writes something else than it
    // last read or wrote gets ChangeTime now. `order`, when given, gets the note of each
    // Note element written (null for a kept one).
    void SaveToXml(TXmlElement& notes, QList<TNoteForm*>* order = nullptr);
    // The kept children that are notes which could not be read.
    int UnreadableCount() const;
    // What the user is told of them: how many, and the first reason; empty when none.
    QString UnreadableNotice() const;
    // A new note on a random skin, edited in the properties dialog; appended to Items and
    // returned on OK, destroyed on Cancel (nullptr). Raises TacklyError when no skin can
    // be had; no note is left behind then.
    TNoteForm* AddNote();
    // Every note window of the run is made here, so that the program end can destroy
    // them all, the most recently created first (DestroyAllNotes).
    TNoteForm* CreateNote();
    // Takes the note out of Items and destroys its window.
    void DestroyNote(TNoteForm* note);
    // The user's delete: the note goes into the backup archive first, in an entry of its
    // own holding a settings document with just that note; then it leaves a tombstone, is
    // destroyed and the document saved at once. Raises TacklyError, and deletes nothing, when the note
    // cannot be kept.
    void DeleteNote(TNoteForm* note);
    // A note made from a kept Note element, shown, appended to Items (at the place of
    // `replacing`, which goes as DeleteNote has it). With `newIdentity` it gets a createtime
    // of its own, so that it can stand beside the note it came from. Saves at once. Raises
    // TacklyError when the element cannot be read; nothing is changed then.
    TNoteForm* RestoreNote(const TXmlElement& element, TNoteForm* replacing, bool newIdentity);
    // Every note goes and the notes of `notes` come, as at a load, each changed now (so that
    // other machines take them); saves at once. The caller keeps the notes first. Raises
    // TacklyError when `notes` is null.
    void ReplaceAllNotes(const TXmlElement* notes);
    // Every note window, and the kept children with them.
    void DestroyAllNotes();
    // Makes the notes what a merge of their document with another one gave: `ours` holds
    // the note of each Note element of the document merged (SaveToXml's order). A note
    // only the merge has gets a window; a changed one is read again and redrawn where it
    // stands (a note being written in ends its writing first); a removed one goes into the
    // archive as a delete has it and its window closes. The notes the merge left as they
    // were are not touched. The tombstones become the merged ones. Saves nothing.
    TMergeApplied ApplyMerge(const TMergeResult& merge, const QList<TNoteForm*>& ours);

    // Hiding every shown note for a while, each keeping its stored `visible`, and bringing
    // back exactly those. A new note or the notes list ends it (ShowAllNotes).
    bool AllHidden() const { return m_hideAll.active(); }
    void HideAllNotes();
    void ShowAllNotes();
    void ToggleAllNotes();

    // Shows each shown note whose picture lies out of reach of every screen's available
    // area near the nearest screen, and one whose own place is in reach again there.
    void KeepNotesWithinReach();

private:
    // Adds the note to the backup archive in an entry of its own; raises TacklyError when
    // it cannot.
    void KeepNote(const TNoteForm* note);
    // Shows the notes in this order, each as soon as its picture is ready.
    void ShowNotes(const QList<TNoteForm*>& notes);
    // In order of creation; a window destroyed elsewhere turns null.
    QList<QPointer<TNoteForm>> m_created;
    THideAll<TNoteForm*> m_hideAll;
};

// Every screen's available area in device pixels.
QList<QRect> ScreenAreas();

extern TNotes* NoteCollection;

// An installed skin drawn at random; when that one cannot be had, the others in turn.
// Null when none can; `error` then tells why the last one failed.
TSkin* SomeInstalledSkin(QString* error = nullptr);
