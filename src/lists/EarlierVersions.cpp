// SPDX-License-Identifier: GPL-3.0-or-later
#include "lists/EarlierVersions.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Text.h"
#include "common/TextSearch.h"
#include "common/XmlUnit.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Attributes listed here are compared by their truth value in appendLook. Any other attribute is
// compared by its exact text, so a flag left out of this list would make two spellings of the same
// value count as a change.
const QStringList kFlagNames = {QStringLiteral("grouped"),      QStringLiteral("visible"),
                                QStringLiteral("stayontop"),    QStringLiteral("locked"),
                                QStringLiteral("clickthrough"), QStringLiteral("allworkspaces")};

// The element as text that does not depend on the order of its attributes, on how a truth
// value is spelt, or on an absent allworkspaces (which reads as FALSE); without createtime
// and changetime.
void appendLook(QString& out, const TXmlElement& element) {
    // The result is one string per element, built depth first: an element named text that holds Hi
    // and has no attributes gives text{}"Hi"[]. The brackets keep attributes, text and children
    // apart, so that content cannot pass from one part to another unnoticed.
    out += element.name;
    QList<QPair<QString, QString>> attributes = element.attributes;
    const bool flags = element.name == QLatin1String("attributes");
    if (flags) {
        // Only the element named attributes loses its times. The same names on another element
        // would still count as part of the look.
        attributes.removeIf([](const auto& a) {
            return a.first == QLatin1String("createtime") || a.first == QLatin1String("changetime");
        });
        for (auto& a : attributes)
            if (kFlagNames.contains(a.first))
                a.second = BoolToText(TextToBool(a.second));
        // Added before the sort, so that a note without the attribute and one that stores it as
        // false give the same string.
        if (!element.hasAttribute(QStringLiteral("allworkspaces")))
            attributes.append({QStringLiteral("allworkspaces"), BoolToText(false)});
    }
    // Sorting by name, then by value, makes the order in the document irrelevant.
    std::sort(attributes.begin(), attributes.end());
    out += QLatin1Char('{');
    for (const auto& [name, value] : std::as_const(attributes)) {
        out += name;
        out += QLatin1Char('=');
        // The separator and the escape character are escaped, the backslash first so that the
        // backslashes added for semicolons are not doubled: the value a;b becomes a\;b, and cannot
        // be taken for the end of one attribute and the start of another.
        out += QString(value)
                   .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                   .replace(QLatin1Char(';'), QLatin1String("\\;"));
        out += QLatin1Char(';');
    }
    out += QLatin1Char('}');
    // Text counts only in an element without children. Text standing beside child elements is left
    // out and cannot make two notes differ.
    if (element.children.isEmpty()) {
        out += QLatin1Char('"');
        out += QString(element.text)
                   .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                   .replace(QLatin1Char('"'), QLatin1String("\\\""));
        out += QLatin1Char('"');
    }
    out += QLatin1Char('[');
    for (const auto& child : element.children)
        appendLook(out, *child);
    out += QLatin1Char(']');
}

// Orders states newest first for the insertion in AddStates. Within the same time the higher
// number counts as newer, so 3 comes before 2 and 2 before 1. It must stay a strict order, giving
// false for two equal states, because upper_bound relies on that.
bool isNewer(const TVersionState& a, const TVersionState& b) {
    if (a.when != b.when)
        return a.when > b.when;
    return a.number > b.number;
}

} // namespace

namespace {
// Builds a note except for its folded text, which the caller must fill before the note is
// searched: ReadVersionNote does it directly, TNoteInterner::Intern once per distinct note.
std::optional<TVersionNote> readNote(const TXmlElement& element) {
    if (element.name != QLatin1String("Note"))
        return std::nullopt;
    TVersionNote note;
    if (const TXmlElement* text = element.firstChild(QStringLiteral("text")))
        note.text = text->text;
    note.skin = element.attribute(QStringLiteral("skin"));
    if (const TXmlElement* font = element.firstChild(QStringLiteral("font"))) {
        // A font that cannot be read must not cost the whole note, so the failure ends here.
        // Assigning a fresh font also drops whatever was filled in before the failure.
        try {
            FontFromXml(note.font, *font);
        } catch (const std::exception&) {
            note.font = TFont(); // the preview draws in the default font
        }
    }
    if (const TXmlElement* attrs = element.firstChild(QStringLiteral("attributes"));
        attrs && attrs->hasAttribute(QStringLiteral("createtime"))) {
        try {
            // Infinity and NaN are refused as an identity. NaN is not equal even to itself, so a
            // lookup by createtime could not find it again.
            const double t = TextToFloat(attrs->attribute(QStringLiteral("createtime")));
            if (std::isfinite(t))
                note.createTime = t;
        } catch (const std::exception&) {
            // no identity: it can only come back as a new note
        }
    }
    QString look;
    appendLook(look, element);
    // The seed is fixed so that equal looks give equal hashes in every call. The value is compared
    // only with looks computed by this same function, for the marks and for sharing notes.
    note.look = quint64(qHash(look, 0x5eed));
    return note;
}
} // namespace

std::optional<TVersionNote> ReadVersionNote(const TXmlElement& element) {
    std::optional<TVersionNote> note = readNote(element);
    if (note)
        note->folded = FoldedForSearch(note->text);
    return note;
}

// Returns the copy already held when an equal note was seen before, and drops the argument;
// otherwise the argument becomes the shared copy. The table has no lock, so one interner must be
// used by one thread at a time.
TVersionNotePtr TNoteInterner::Intern(TVersionNote note) {
    // The look and the identity; two independent hashes make a collision out of reach.
    QByteArray key(24, Qt::Uninitialized);
    // The key is laid out as bytes 0 to 7 for the look, 8 to 15 for the text's hash and 16 to 23
    // for the createtime. Notes that look alike but have different createtimes stay separate,
    // since their marks can differ.
    const quint64 look = note.look;
    const quint64 text = quint64(qHash(note.text, 0x7e47));
    // A note without identity gets the same NaN bit pattern each time. The key is compared as
    // bytes, so two such notes can still be shared, which a comparison of doubles would not allow.
    const double time = note.createTime.value_or(std::nan(""));
    memcpy(key.data(), &look, 8);
    memcpy(key.data() + 8, &text, 8);
    memcpy(key.data() + 16, &time, 8);
    auto it = m_notes.constFind(key);
    if (it != m_notes.constEnd())
        return *it;
    // Folding for the search is the costly part: done once per distinct note.
    note.folded = FoldedForSearch(note.text);
    auto shared = std::make_shared<const TVersionNote>(std::move(note));
    m_notes.insert(key, shared);
    return shared;
}

namespace {
// The state with its notes not yet folded for the search nor shared: safe on any thread.
TVersionState readUnfolded(const QByteArray& bytes, TStateKind kind) {
    // Failures of parsing become an Unreadable state with its reason instead of an exception. The
    // entry name, time and number are left for the caller, as the bytes do not hold them.
    TVersionState state;
    state.kind = kind;
    TXmlError error;
    const std::optional<TXmlElement> root = ParseXml(bytes, &error);
    if (!root) {
        state.kind = TStateKind::Unreadable;
        state.error =
            QStringLiteral("%1 (line %2, column %3)").arg(error.message).arg(error.line).arg(error.column);
        return state;
    }
    const TXmlElement* notes = root->firstChild(QStringLiteral("Notes"));
    if (!notes) {
        state.kind = TStateKind::Unreadable;
        state.error = QStringLiteral("it has no Notes element");
        return state;
    }
    // What this program writes reads back to the same bytes; a document from elsewhere
    // (edited by hand, another program) does not.
    if (kind == TStateKind::Run && SerializeXml(*root) != bytes)
        state.kind = TStateKind::Outside;
    // The index counts every child of Notes, not just the notes: with the children Note, Other,
    // Note the two notes get 0 and 2. ArchivedNote uses the same count to find the element again.
    for (int i = 0; i < notes->children.size(); ++i) {
        std::optional<TVersionNote> note = readNote(*notes->children.at(i));
        if (note)
            state.notes.append({std::make_shared<const TVersionNote>(std::move(*note)), i});
    }
    return state;
}

// Folds the notes the interner has not seen and shares the ones it has.
void internNotes(TVersionState& state, TNoteInterner& interner) {
    // Intern takes a note by value, so each one is copied out of its const pointer, and the state
    // then drops its own copy in favour of the shared one.
    for (TStateNote& n : state.notes)
        n.note = interner.Intern(*n.note);
}
} // namespace

// Without an interner a local one does the folding and sharing within this state alone. The notes
// outlive it, because the state holds shared pointers to them.
TVersionState ReadVersionState(const QByteArray& bytes, TStateKind kind, TNoteInterner* interner) {
    TVersionState state = readUnfolded(bytes, kind);
    TNoteInterner own;
    internNotes(state, interner ? *interner : own);
    return state;
}

QList<TOrderedEntry> OrderedEntries(const QList<TArchiveEntry>& entries, const QString& fileName) {
    QList<TOrderedEntry> ordered;
    ordered.reserve(entries.size());
    for (const TArchiveEntry& entry : entries) {
        TOrderedEntry item{entry, ParseBackupEntryName(fileName, entry.name)};
        if (!item.name.when.isValid())
            item.name.when = entry.modified; // a name this program does not write: its date
        ordered.append(item);
    }
    // Newest first, and within the same time the highest number first. Entries equal in both keep
    // the order the archive gave them, because the sort is stable.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TOrderedEntry& a, const TOrderedEntry& b) {
        if (a.name.when != b.name.when)
            return a.name.when > b.name.when;
        return a.name.number > b.name.number;
    });
    return ordered;
}

void TEarlierVersions::SetNow(const QByteArray& document) {
    TVersionState now = ReadVersionState(document, TStateKind::Now);
    now.kind = TStateKind::Now; // what the program builds is never "outside"
    now.when = QDateTime::currentDateTime();
    m_now.clear();
    m_matches.clear(); // the notes of the old Now go, and their addresses may come again
    // Several notes now can have the same createtime, so the hash keeps a look for each of them.
    // Notes without a createtime are left out, as nothing could be matched with them.
    for (const TStateNote& n : std::as_const(now.notes))
        if (n.note->createTime)
            m_now.insert(*n.note->createTime, n.note->look);
    // Now is kept at index 0, with -1 beside it in m_ids. When one is there already it is replaced
    // in place and its -1 stays; otherwise both lists grow at the front, so that they remain in
    // step.
    if (!m_states.isEmpty() && m_states.first().kind == TStateKind::Now) {
        m_states.first() = std::move(now);
    } else {
        m_states.prepend(std::move(now));
        m_ids.prepend(-1); // Now is searched note by note
    }
}

void TEarlierVersions::AddStates(const QList<TVersionState>& states) {
    // The search for a place starts after Now, so that a state whose time lies after Now's, say
    // because the clock was set back, still cannot come before it.
    const qsizetype first = !m_states.isEmpty() && m_states.first().kind == TStateKind::Now ? 1 : 0;
    for (const TVersionState& state : states) {
        // The archive comes newest first: the place is nearly always the end.
        auto at = std::upper_bound(m_states.begin() + first, m_states.end(), state, isNewer);
        // The position is worked out before m_states grows, because that insertion makes the
        // iterator invalid. Both lists get their element at the same index, which VisibleStates
        // depends on.
        m_ids.insert(at - m_states.begin(), m_nextId);
        m_states.insert(at, state);
        // The keys are plain addresses. They stay valid because the inserted state shares
        // ownership of its notes and states from the archive are not removed from this object.
        for (const TStateNote& n : state.notes) {
            QList<int>& ids = m_statesOf[n.note.get()];
            // A state can hold the same shared note twice. Its number is the largest so far, so
            // looking at the last one is enough to avoid a repeat: for state 4 the list ends in 4
            // once, not twice.
            if (ids.isEmpty() || ids.last() != m_nextId)
                ids.append(m_nextId);
        }
        ++m_nextId;
    }
}

// The remembered results belong to the previous query, so they go with it; kept, they would answer
// for the new one.
void TEarlierVersions::SetSearch(const QString& query) {
    m_query = query;
    m_search = TTextSearch(query);
    m_matches.clear();
}

// Answers from m_matches when this note was looked at before under the same query. The text must
// already be folded, as the search compares the folded form.
bool TEarlierVersions::noteMatches(const TVersionNote& note) const {
    if (m_search.isEmpty())
        return true;
    auto it = m_matches.constFind(&note);
    if (it == m_matches.constEnd())
        it = m_matches.insert(&note, m_search.matchesFolded(note.folded));
    return *it;
}

// Used for Now, whose notes are not in m_statesOf. A state without notes, such as an unreadable
// one, matches an empty search but no other.
bool TEarlierVersions::stateMatches(const TVersionState& state) const {
    if (m_search.isEmpty())
        return true;
    return std::any_of(state.notes.cbegin(), state.notes.cend(),
                       [this](const TStateNote& n) { return noteMatches(*n.note); });
}

QList<int> TEarlierVersions::VisibleStates() const {
    QList<int> result;
    if (m_search.isEmpty()) {
        for (int i = 0; i < m_states.size(); ++i)
            result.append(i);
        return result;
    }
    // Each distinct note is looked at once, whatever the number of states that hold it.
    std::vector<bool> hit(size_t(m_nextId), false);
    for (auto it = m_statesOf.cbegin(); it != m_statesOf.cend(); ++it)
        if (noteMatches(*it.key()))
            for (const int id : it.value())
                hit[size_t(id)] = true;
    for (int i = 0; i < m_states.size(); ++i) {
        const int id = m_ids.at(i);
        // Now has the number -1 and no slot, so it is tested directly; the order of the condition
        // keeps -1 from being used as an index.
        if (id < 0 ? stateMatches(m_states.at(i)) : hit[size_t(id)])
            result.append(i);
    }
    return result;
}

QList<int> TEarlierVersions::VisibleNotes(int state) const {
    QList<int> result;
    if (state < 0 || state >= m_states.size())
        return result;
    const QList<TStateNote>& notes = m_states.at(state).notes;
    for (int i = 0; i < notes.size(); ++i)
        if (noteMatches(*notes.at(i).note))
            result.append(i);
    return result;
}

TNoteMark TEarlierVersions::Mark(const TVersionNote& note) const {
    if (!note.createTime || !m_now.contains(*note.createTime))
        return TNoteMark::Deleted;
    // One equal look is enough for Same. If two notes now share the createtime and have the looks
    // 5 and 9, a kept note with 9 is Same and one with 7 is Changed.
    const QList<quint64> looks = m_now.values(*note.createTime);
    return looks.contains(note.look) ? TNoteMark::Same : TNoteMark::Changed;
}

TRestoreChoice TEarlierVersions::RestoreChoice(const TVersionNote& note) const {
    switch (Mark(note)) {
    case TNoteMark::Deleted:
        return TRestoreChoice::AsNew;
    case TNoteMark::Changed:
        return TRestoreChoice::ReplaceOrKeepBoth;
    case TNoteMark::Same:
        break;
    }
    return TRestoreChoice::NothingToDo;
}

bool TEarlierVersions::CanRestoreAll(int state) const {
    // The form passes -1 when no row is chosen, which ends here as a plain no.
    if (state < 0 || state >= m_states.size())
        return false;
    const TStateKind kind = m_states.at(state).kind;
    // A kept note is one note, not a state of all of them: Restore Note brings it back.
    return kind == TStateKind::Run || kind == TStateKind::Outside || kind == TStateKind::BeforeRestore;
}

TEarlierVersionsLoader::TEarlierVersionsLoader(const QString& archivePath, const QString& fileName,
                                               QObject* parent)
    : QObject(parent), m_path(archivePath), m_fileName(fileName) {}

TEarlierVersionsLoader::~TEarlierVersionsLoader() {
    // The flag must be set before the join, or the destructor would wait for the whole archive. A
    // batch being parsed is still finished first. Joining here also keeps the thread from using
    // members that are being destroyed, and calls still queued for this object are dropped by Qt
    // with it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TEarlierVersionsLoader::Start() {
    // The thread stays joinable after run has ended, so a second Start does nothing, even when the
    // first reading is complete.
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void TEarlierVersionsLoader::run() {
    QList<TVersionState> batch;
    QElapsedTimer sincePost;
    bool posted = false;
    // Hands the batch to the thread this object lives on. The signals are emitted and m_finished
    // is written there, which is why that flag needs no lock.
    const auto post = [&](bool done) {
        if (!batch.isEmpty() || done) {
            QMetaObject::invokeMethod(
                this,
                [this, states = std::move(batch), done] {
                    if (!states.isEmpty())
                        emit StatesRead(states);
                    if (done) {
                        m_finished = true;
                        emit Done();
                    }
                },
                Qt::QueuedConnection);
            batch = {};
        }
        posted = true;
        sincePost.start();
    };
    // An error outside a single entry, such as an archive that cannot be opened, ends the reading
    // but not the batches collected so far: it is added as one more state and Done still follows.
    try {
        const TArchiveReader reader(m_path);
        TNoteInterner interner;
        const QList<TOrderedEntry> entries = OrderedEntries(reader.Entries(), m_fileName);
        // The archive is read here, one entry after the other; the entries are parsed a few
        // at a time on other threads.
        QThreadPool pool;
        // One core is left for the rest of the program, within 1 to 4 threads: 8 cores give 4, 2
        // cores give 1, and a single core still gives 1.
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
        struct TWork {
            TOrderedEntry item;
            QByteArray bytes;
            QString error;
            TVersionState state;
        };
        qsizetype next = 0;
        while (next < entries.size()) {
            // The newest alone first, so that it shows at once.
            const qsizetype count =
                next == 0 ? 1 : std::min<qsizetype>(2 * pool.maxThreadCount(), entries.size() - next);
            std::vector<TWork> work(static_cast<size_t>(count));
            for (qsizetype k = 0; k < count; ++k) {
                // Leaves without posting anything, Done included, as the object is being
                // destroyed.
                if (m_stop)
                    return;
                TWork& w = work[size_t(k)];
                w.item = entries.at(next + k);
                // A failure here concerns one entry. It is noted and shown as an unreadable state,
                // and the others are still read.
                try {
                    w.bytes = reader.Read(w.item.entry.name);
                } catch (const std::exception& e) {
                    w.error = ExceptionText(e);
                }
            }
            next += count;
            // Returns only when the whole round is parsed. Each call touches its own element of
            // work and nothing shared, so no lock is needed; that is also why the interner is not
            // used inside.
            QtConcurrent::blockingMap(&pool, work, [](TWork& w) {
                TStateKind kind = TStateKind::Run;
                if (w.item.name.kind == TBackupKind::DeletedNote)
                    kind = TStateKind::DeletedNote;
                else if (w.item.name.kind == TBackupKind::BeforeRestore)
                    kind = TStateKind::BeforeRestore;
                if (w.error.isEmpty()) {
                    try {
                        w.state = readUnfolded(w.bytes, kind);
                    } catch (const std::exception& e) {
                        w.error = ExceptionText(e);
                    }
                }
                if (!w.error.isEmpty()) {
                    // Starts from an empty state, so that nothing half read is shown beside the
                    // reason.
                    w.state = TVersionState();
                    w.state.kind = TStateKind::Unreadable;
                    w.state.error = w.error;
                }
                w.bytes.clear();
            });
            // Back on the loader's own thread and in the order of the entries: here the notes are
            // shared, and the state gets what only the archive entry knows.
            for (TWork& w : work) {
                TVersionState& state = w.state;
                internNotes(state, interner);
                state.entry = w.item.entry.name;
                state.when = w.item.name.when;
                state.number = w.item.name.number;
                batch.append(std::move(state));
            }
            // The first round is posted whatever the time. After that, rounds gather until BatchMs
            // has passed since the last post, so that the list is not refreshed for each one.
            if (!posted || sincePost.elapsed() >= BatchMs)
                post(false);
        }
    } catch (const std::exception& e) {
        TVersionState state;
        state.kind = TStateKind::Unreadable;
        state.error = ExceptionText(e);
        batch.append(state);
    }
    post(true);
}

TXmlElement ReadArchivedDocument(const QString& archivePath, const QString& entry) {
    const TArchiveReader reader(archivePath);
    const QByteArray bytes = reader.Read(entry);
    TXmlError error;
    std::optional<TXmlElement> root = ParseXml(bytes, &error);
    if (!root)
        raiseError(QStringLiteral("The entry \"%1\" cannot be read: %2 (line %3, column %4)")
                       .arg(entry, error.message)
                       .arg(error.line)
                       .arg(error.column));
    // Moved out because the result is the element itself, not the optional around it.
    return std::move(*root);
}

// The result refers into the document, which must outlive it. The index comes from
// TStateNote::child and so may meet children that are not notes; those are refused like an index
// out of range. The message counts from one, so child 0 is reported as 1.
const TXmlElement& ArchivedNote(const TXmlElement& document, int child) {
    const TXmlElement& notes = RequiredChild(document, QStringLiteral("Notes"));
    if (child < 0 || child >= notes.children.size() ||
        notes.children.at(child)->name != QLatin1String("Note"))
        raiseError(QStringLiteral("The kept document has no note at %1").arg(child + 1));
    return *notes.children.at(child);
}
