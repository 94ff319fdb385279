// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Merging a settings document that another machine wrote (through a file-sync tool) with the
// running state, note by note. Pure: no file, no window; every case is a unit test.
//
// A note's identity is its `createtime`; the k-th note of one createtime in one document
// pairs with the k-th of the same createtime in the other, so that two notes that share one
// (written by hand) stay two. Its `changetime` (absent: its createtime) says which side is
// newer. A deleted note leaves a tombstone in `Deleted` after `Notes`.

#include "common/XmlUnit.h"

#include <QList>
#include <QString>

// How long a tombstone is kept, in days.
constexpr double TombstoneDays = 90;

struct TMergeResult {
    // The merged document: ours with the notes, tombstones and settings merged in. Elements
    // it took over unchanged are shared with the inputs: read it, do not change it in place.
    TXmlElement document;
    // Per note of the merged document's Notes (element children only, in order): the index
    // among ours' notes it came from, or -1 for a note ours did not have.
    QList<qsizetype> fromOurs;
    // Per note of the merged document: whether it differs from ours' note it came from (a
    // new note counts as changed).
    QList<bool> changed;
    // Indices among ours' notes of those that are gone (a newer tombstone outside).
    QList<qsizetype> removed;
    // Whether the merged Settings differ from ours'.
    bool settingsChanged = false;
    // Whether the merged document holds anything the outside one lacks (the order of the
    // notes aside), so that it must be
    // written back; false lets two machines settle instead of writing in turns.
    bool differsFromTheirs = false;
};

// `ours` the running state as a document, `theirs` the outside one, `base` the last state
// both shared (what this run last read or wrote; null when there is none). `now` in days
// as createtime counts. A note both sides changed the text of since `base` goes to the side
// with the newer changetime; the other side's text is kept as a new note beside it with the
// same look, its first line `conflictMark`, its createtime just after the loser's
// changetime (the same on both machines). Without `base` every text that differs counts as
// typed on both sides (a conflict copy is a version the other side never took).
TMergeResult MergeDocuments(const TXmlElement& ours, const TXmlElement& theirs, const TXmlElement* base,
                            double now, const QString& conflictMark);

// The note elements of a document's `Notes` (element children with the name Note), in order.
QList<const TXmlElement*> NoteElements(const TXmlElement& document);
// A note's createtime as a number; false when it has none that reads.
bool NoteCreateTime(const TXmlElement& note, double* value);
// Its changetime, or its createtime when it has none; 0 when neither reads.
double NoteChangeTime(const TXmlElement& note);
// The note's text, empty when it has none.
QString NoteText(const TXmlElement& note);
// Sets `changetime` in the note's `attributes` child (after the attributes that are there).
void SetNoteChangeTime(TXmlElement& note, double when);
// Adds or renews the tombstone of a note in `document` (a `Deleted` element after `Notes`).
void AddTombstone(TXmlElement& document, const QString& createTime, double deleteTime);
// Drops the tombstones older than TombstoneDays before `now`; removes an empty `Deleted`.
void ExpireTombstones(TXmlElement& document, double now);

// Whether `fileName` is a conflict copy a file-sync tool made of the document `documentName`
// beside it: Syncthing's "<stem>.sync-conflict-YYYYMMDD-HHMMSS-<device><ext>", Nextcloud's
// "<stem> (conflicted copy [user ]YYYY-MM-DD HHMMSS)<ext>" and Dropbox's
// "<stem> (<host>'s conflicted copy YYYY-MM-DD)<ext>", the extension being what follows the
// document name's last dot.
bool IsConflictCopyName(const QString& fileName, const QString& documentName);

// Whether two Note elements store the same state: SameElement but for their changetimes.
bool SameNoteState(const TXmlElement& a, const TXmlElement& b);
// Whether two elements are written the same: names, attributes in order, children, and
// the text of an element without children.
bool SameElement(const TXmlElement& a, const TXmlElement& b);
