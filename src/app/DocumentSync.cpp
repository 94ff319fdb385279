// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DocumentSync.h"

#include "common/DocumentMerge.h"
#include "common/FileUtils.h"
#include "common/GlobalsUnit.h"
#include "common/Logging.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteDates.h"

#include <QDateTime>
#include <QFile>

// Versions arrive from three sides: the folder watch, the autosave's OutsideVersion hook and the
// check before each save. They all meet in TakeIn, which parses, archives, merges and applies.
// What has to wait goes to a one-second retry. The common ancestor of a merge is found by
// comparing bytes with the last states built or read, so Build and TakeIn must keep m_built and
// m_read current. m_busy keeps merges from nesting, and m_inSave keeps a merge made for a save
// from starting another save. Start must run before TakeIn or BeforeSave can do anything useful.
TDocumentSync* DocumentSync = nullptr;

namespace {

void writeTombstones(TXmlElement& root) {
    if (NoteCollection)
        NoteCollection->WriteTombstones(root, Now());
}

// The stamp of the file at `path` when it still holds `bytes`; otherwise one that never
// matches, so that the next look compares the bytes.
TFileStamp stampIfStill(const QString& path, const QByteArray& bytes) {
    // The stamp is taken before and after the read: equal stamps show that the bytes compared
    // belong to it, and not to a file swapped in between.
    const TFileStamp before = StampOf(path);
    const std::optional<QByteArray> now = ReadWholeFile(path, AnySize);
    if (now && *now == bytes && StampOf(path) == before)
        return before;
    TFileStamp never;
    never.exists = true;
    never.inode = -1;
    return never;
}

} // namespace

TDocumentSync::TDocumentSync(const QString& path, std::optional<TXmlElement> loaded) : m_path(path) {
    const TLoadedFile file = LastLoadedFile();
    if (loaded && file.bytes) {
        // This must come before the next line, which moves the tree out of `loaded`.
        rememberSharedTexts(*loaded);
        m_read = {*file.bytes, std::make_shared<const TXmlElement>(std::move(*loaded))};
    }
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &TDocumentSync::retry);
}

TDocumentSync::~TDocumentSync() {
    // The hooks capture `this`, and the autosave is deleted after this object, so they are emptied
    // here.
    if (m_autosave) {
        m_autosave->BeforeBuild = {};
        m_autosave->OutsideVersion = {};
    }
}

QByteArray TDocumentSync::Build() {
    // Once a final merge exists it is the document to write. Building from the notes again would
    // lose what was merged, since a final merge never reaches the windows.
    if (m_finalDocument) {
        m_built = {SerializeXml(*m_finalDocument), m_finalDocument};
        return m_built.bytes;
    }
    auto document = std::make_shared<const TXmlElement>(BuildSettingsElement(
        [](TXmlElement& notes) {
            if (NoteCollection)
                NoteCollection->SaveToXml(notes);
        },
        writeTombstones));
    QByteArray bytes = SerializeXml(*document);
    // Bytes and tree are kept as a pair, so documentOf can later answer for these bytes without
    // parsing them.
    m_built = {bytes, std::move(document)};
    return bytes;
}

void TDocumentSync::Start(TSettingsAutosave* autosave) {
    m_autosave = autosave;
    autosave->BeforeBuild = [this](bool final) {
        return BeforeSave(final);
    };
    autosave->OutsideVersion = [this](const QByteArray& bytes, const std::optional<QByteArray>& before) {
        // Once the end has begun m_final is true, so an open dialog no longer holds the version
        // back.
        if (!TakeIn(bytes, TSource::Replaced, m_final, nullptr, QString(), before)) {
            m_waiting.append({QString(), bytes, before});
            tryAgainLater();
        }
    };
    m_watch =
        std::make_unique<TDocumentWatch>(m_path, [this](const TFileStamp& stamp, const QByteArray& bytes) {
            const TSettingsAutosave::TKnownFile known = m_autosave->Known();
            // The run's own writes are filtered out here, by stamp or, when a tool has only
            // touched or rewritten the file, by equal content.
            return (known.stamp.exists && stamp == known.stamp) || (known.bytes && *known.bytes == bytes);
        });
    m_watch->changedOutside = [this](const QByteArray& bytes) {
        if (!TakeIn(bytes, TSource::Document)) {
            // A flag is enough, because the retry reads the file again and so takes its newest
            // content. Conflict copies and replaced versions are queued with their bytes.
            m_documentWaits = true;
            tryAgainLater();
        }
    };
    m_watch->conflictCopy = [this](const QString& path, const QByteArray& bytes) {
        if (!takeConflictCopy(path, bytes, false)) {
            m_waiting.append({path, bytes, std::nullopt});
            tryAgainLater();
        }
    };
    m_watch->start();
}

void TDocumentSync::rememberSharedTexts(const TXmlElement& document) {
    for (const TXmlElement* note : NoteElements(document)) {
        double created = 0;
        if (!NoteCreateTime(*note, &created))
            continue;
        QStringList& texts = m_sharedTexts[created];
        const QString value = NoteText(*note);
        // A text already listed keeps its place. With 16 different texts stored, a 17th pushes out
        // the oldest.
        if (texts.contains(value))
            continue;
        texts.append(value);
        if (texts.size() > 16)
            texts.removeFirst();
    }
}

TXmlElement TDocumentSync::sharedBaseFor(const TXmlElement& version, const TXmlElement& ours) const {
    QHash<double, std::shared_ptr<TXmlElement>> ourNotes;
    if (const TXmlElement* n = ours.firstChild(QStringLiteral("Notes")))
        for (const auto& note : n->children) {
            double created = 0;
            // When two notes share a createtime, the first one stands for both.
            if (note->name == QLatin1String("Note") && NoteCreateTime(*note, &created) &&
                !ourNotes.contains(created))
                ourNotes.insert(created, note);
        }
    TXmlElement root(version.name);
    TXmlElement& notes = root.appendChild(QStringLiteral("Notes"));
    if (const TXmlElement* theirs = version.firstChild(QStringLiteral("Notes")))
        for (const auto& note : theirs->children) {
            double created = 0;
            if (note->name != QLatin1String("Note") || !NoteCreateTime(*note, &created))
                continue;
            const QStringList shared = m_sharedTexts.value(created);
            // Its text is one both had: the older state.
            if (shared.contains(NoteText(*note))) {
                // The node itself is shared, not copied, so the tree returned must only be read.
                notes.children.append(note);
                continue;
            }
            // Ours is one both had, and no newer than its: ours is the older state.
            const std::shared_ptr<TXmlElement> mine = ourNotes.value(created);
            // Say both sides once had "milk". If theirs is now "milk, eggs" and ours is still
            // "milk" with a change time no later, "milk" becomes the ancestor. If ours were "milk,
            // tea", the note would be left out and both texts would count as rivals.
            if (mine && shared.contains(NoteText(*mine)) && NoteChangeTime(*mine) <= NoteChangeTime(*note))
                notes.children.append(mine);
        }
    return root;
}

const TXmlElement* TDocumentSync::base() {
    return documentOf(m_autosave->Known().bytes);
}

// The pointer leads into m_built or m_read and holds only until that state is replaced. A miss
// parses the bytes and overwrites m_read.
const TXmlElement* TDocumentSync::documentOf(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return nullptr;
    if (m_built.document && *bytes == m_built.bytes)
        return m_built.document.get();
    if (m_read.document && *bytes == m_read.bytes)
        return m_read.document.get();
    std::optional<TXmlElement> parsed = ParseXml(*bytes);
    if (!parsed)
        return nullptr;
    m_read = {*bytes, std::make_shared<const TXmlElement>(std::move(*parsed))};
    return m_read.document.get();
}

bool TDocumentSync::TakeIn(const QByteArray& bytes, TSource source, bool now, bool* taken,
                           const QString& copyPath, const std::optional<QByteArray>& replacedBase) {
    if (taken)
        *taken = false;
    // `now` overrides only the open dialog. A merge under way, or no notes or autosave yet, makes
    // even a final call return false.
    if (m_busy || !NoteCollection || !m_autosave || (!now && ModalCount != 0))
        return false;
    TXmlError error;
    std::optional<TXmlElement> theirs = ParseXml(bytes, &error);
    if (!theirs || !theirs->firstChild(QStringLiteral("Notes"))) {
        // The time is started only when the unreadable bytes change, so repeated looks at the same
        // content neither log again nor extend the wait in BeforeSave.
        if (bytes != m_broken) {
            m_broken = bytes;
            m_brokenSince.start();
            qCWarning(lcSettings).noquote()
                << "a version of the document written elsewhere cannot be read and is not merged:"
                << (theirs ? QStringLiteral("it has no Notes element") : error.message);
        }
        // True with `*taken` still false: there is nothing to retry, but nothing was merged
        // either.
        return true;
    }
    // Nothing of another machine's version is replaced before it is kept: the worker keeps
    // it before it writes anything handed over after it.
    if (source != TSource::Replaced)
        m_autosave->KeepVersion(bytes, source == TSource::ConflictCopy ? copyPath : QString());
    m_busy = true;
    try {
        QList<TNoteForm*> order;
        // A second version arriving at the end is merged into the result of the first, so neither
        // is lost. Otherwise `order` records the note windows as they are saved, and ApplyMerge
        // needs it together with the merge.
        const TXmlElement ours =
            m_finalDocument ? *m_finalDocument
                            : BuildSettingsElement(
                                  [&order](TXmlElement& notes) { NoteCollection->SaveToXml(notes, &order); },
                                  writeTombstones);
        // A version our write replaced came in just before it: the state both shared is the
        // one before that write. A conflict copy is a version one side never took from the
        // other: of a note's two texts the older state both had is no rival.
        const TXmlElement ancestors =
            source == TSource::ConflictCopy ? sharedBaseFor(*theirs, ours) : TXmlElement();
        const TXmlElement* shared = source == TSource::Document   ? base()
                                    : source == TSource::Replaced ? documentOf(replacedBase)
                                                                  : &ancestors;
        const TMergeResult merge = MergeDocuments(ours, *theirs, shared, Now(), getText(384));
        if (m_final) {
            m_finalDocument = std::make_shared<const TXmlElement>(merge.document);
            if (source == TSource::Document)
                m_autosave->SetKnown(stampIfStill(m_path, bytes), bytes);
            m_busy = false;
            if (taken)
                *taken = true;
            return true;
        }
        LastApplied = NoteCollection->ApplyMerge(merge, order);
        if (merge.settingsChanged) {
            ReadSettingsElement(merge.document.firstChild(QStringLiteral("Settings")), selectLanguage);
            if (settingsTaken)
                settingsTaken();
        }
        qCInfo(lcSettings).noquote() << "took"
                                     << (source == TSource::Document       ? "the document written elsewhere"
                                         : source == TSource::ConflictCopy ? "a conflict copy"
                                                                           : "a version a save replaced")
                                     << "in:" << LastApplied.added << "added," << LastApplied.redrawn
                                     << "changed," << LastApplied.removed << "removed";
        if (source == TSource::Document) {
            // The file's content becomes the known state before any save below, or that save would
            // find the same version on disk and take it in again.
            m_autosave->SetKnown(stampIfStill(m_path, bytes), bytes);
            // The texts are read before the next line moves `theirs` away.
            rememberSharedTexts(*theirs);
            m_read = {bytes, std::make_shared<const TXmlElement>(std::move(*theirs))};
        }
        // Cleared before saving, because BeforeSave turns down an ordinary save while a merge is
        // under way.
        m_busy = false;
        if (source == TSource::Document && !merge.differsFromTheirs)
            m_autosave->TakeBaselineNow(); // the file holds it all: nothing to write back
        else if (!m_inSave)
            SaveSettingsNow();
    } catch (...) {
        m_busy = false;
        throw;
    }
    if (taken)
        *taken = true;
    return true;
}

bool TDocumentSync::BeforeSave(bool final) {
    if (m_busy)
        return final;
    // Once set it stays set, so later merges also go into the final document.
    m_final = m_final || final;
    const TFileStamp stamp = StampOf(m_path);
    if (!stamp.exists)
        return true;
    const TSettingsAutosave::TKnownFile known = m_autosave->Known();
    // The stamp spares reading the whole file in the usual case. If it differs, equal bytes still
    // count as no change.
    if (known.stamp.exists && stamp == known.stamp)
        return true;
    const std::optional<QByteArray> bytes = ReadWholeFile(m_path, AnySize);
    // A file that cannot be read does not hold up the save.
    if (!bytes || (known.bytes && *bytes == *known.bytes))
        return true;
    m_inSave = true;
    bool ok = false, taken = false;
    try {
        ok = TakeIn(*bytes, TSource::Document, final, &taken);
    } catch (...) {
        m_inSave = false;
        throw;
    }
    m_inSave = false;
    // The last save is never put off, whatever came of the merge.
    if (final)
        return true;
    // One still being written is waited for; one that stays unreadable is replaced by the
    // next save once it is in the archive (the worker keeps every version it did not write).
    if (ok && !taken && *bytes == m_broken && m_brokenSince.isValid() && m_brokenSince.elapsed() < 3000)
        return false;
    return ok;
}

bool TDocumentSync::takeConflictCopy(const QString& path, const QByteArray& bytes, bool now) {
    // Once kept in the archive and merged it has no more business in the folder (unless the
    // tool wrote it anew meanwhile): the worker removes it after keeping it.
    return TakeIn(bytes, TSource::ConflictCopy, now, nullptr, path);
}

void TDocumentSync::tryAgainLater() {
    // A running timer is left alone, since restarting it at each arrival could postpone the retry
    // again and again.
    if (!m_retry.isActive())
        m_retry.start();
}

void TDocumentSync::retry() {
    // BeforeSave compares with the known state first, so a document taken in meanwhile by a save
    // is not merged twice.
    if (m_documentWaits && BeforeSave(false))
        m_documentWaits = false;
    for (qsizetype i = 0; i < m_waiting.size();) {
        // A copy, so that the entry stays valid should the list change while it is taken in.
        const TWaiting waiting = m_waiting[i];
        const bool done = waiting.path.isEmpty() ? TakeIn(waiting.bytes, TSource::Replaced, false, nullptr,
                                                          QString(), waiting.base)
                                                 : takeConflictCopy(waiting.path, waiting.bytes, false);
        if (done)
            m_waiting.removeAt(i);
        else
            ++i;
    }
    // The timer fires once, so it is started again for as long as something is left.
    if (m_documentWaits || !m_waiting.isEmpty())
        tryAgainLater();
}
