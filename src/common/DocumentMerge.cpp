// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DocumentMerge.h"

#include "common/Values.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString NotesName = QStringLiteral("Notes");
const QString NoteName = QStringLiteral("Note");
const QString DeletedName = QStringLiteral("Deleted");
const QString SettingsName = QStringLiteral("Settings");
const QString AttributesName = QStringLiteral("attributes");
const QString CreateTimeName = QStringLiteral("createtime");
const QString ChangeTimeName = QStringLiteral("changetime");
const QString DeleteTimeName = QStringLiteral("deletetime");

TXmlElement* firstChildOf(TXmlElement& e, const QString& name) {
    for (const auto& c : e.children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

bool readTime(const QString* text, double* value) {
    const std::optional<double> v = text ? ReadFloat(*text) : std::nullopt;
    if (!v || !std::isfinite(*v))
        return false;
    *value = *v;
    return true;
}

// Where a note stands among the notes of its createtime: the k-th of them.
struct TKey {
    double time = 0;
    int occurrence = 0;
    bool operator<(const TKey& o) const {
        return time < o.time || (time == o.time && occurrence < o.occurrence);
    }
};

// The keyed notes of a document: key to the index among its notes.
QMap<TKey, qsizetype> keyed(const QList<const TXmlElement*>& notes) {
    QMap<TKey, qsizetype> out;
    QMap<double, int> seen;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        double t = 0;
        if (!NoteCreateTime(*notes[i], &t))
            continue;
        out.insert(TKey{t, seen[t]++}, i);
    }
    return out;
}

// Tombstones by createtime: the latest deletetime.
QMap<double, double> tombstoneTimes(const TXmlElement& document) {
    QMap<double, double> out;
    const TXmlElement* deleted = document.firstChild(DeletedName);
    if (!deleted)
        return out;
    for (const auto& c : deleted->children) {
        double created = 0, gone = 0;
        if (c->name != NoteName || !readTime(c->findAttribute(CreateTimeName), &created) ||
            !readTime(c->findAttribute(DeleteTimeName), &gone))
            continue;
        auto it = out.find(created);
        if (it == out.end() || *it < gone)
            out.insert(created, gone);
    }
    return out;
}

// Deterministic on both machines: the newer change, and on a tie the larger text of the
// element, so that two machines merging the same pair pick the same side.
bool theirsWins(const TXmlElement& ours, const TXmlElement& theirs) {
    const double a = NoteChangeTime(ours), b = NoteChangeTime(theirs);
    if (a != b)
        return b > a;
    return SerializeXml(theirs) > SerializeXml(ours);
}

void setAttributeIn(TXmlElement& note, const QString& child, const QString& name, const QString& value) {
    if (child.isEmpty()) {
        note.setAttribute(name, value);
        return;
    }
    if (TXmlElement* c = firstChildOf(note, child))
        c->setAttribute(name, value);
}

// A copy of `loser` beside `winner`, under a createtime no other note has, with its text
// marked, so that the user sees where it came from.
std::shared_ptr<TXmlElement> conflictCopy(const TXmlElement& loser, double createTime, const QString& mark) {
    auto copy = DeepCopy(loser);
    setAttributeIn(*copy, AttributesName, CreateTimeName, FloatToText(createTime));
    SetNoteChangeTime(*copy, createTime);
    for (const QString& axis : {QStringLiteral("x"), QStringLiteral("y")})
        if (const QString* v = copy->findAttribute(axis)) {
            bool ok = false;
            const int at = v->toInt(&ok);
            if (ok)
                copy->setAttribute(axis, QString::number(at + 30));
        }
    if (TXmlElement* text = firstChildOf(*copy, QStringLiteral("text")))
        text->text = mark + QStringLiteral("\r\n") + text->text;
    return copy;
}

// Whether two Notes elements hold the same notes, whatever their order (each machine keeps
// its own stacking order): the notes of one identity alike, the other children in order.
bool sameNotes(const TXmlElement& a, const TXmlElement& b) {
    if (a.attributes != b.attributes || a.children.size() != b.children.size())
        return false;
    QList<const TXmlElement*> notesA, notesB, restA, restB;
    for (const auto& c : a.children)
        (c->name == NoteName ? notesA : restA).append(c.get());
    for (const auto& c : b.children)
        (c->name == NoteName ? notesB : restB).append(c.get());
    if (notesA.size() != notesB.size())
        return false;
    for (qsizetype i = 0; i < restA.size(); ++i)
        if (!SameElement(*restA[i], *restB[i]))
            return false;
    const QMap<TKey, qsizetype> keysA = keyed(notesA), keysB = keyed(notesB);
    if (keysA.size() != keysB.size())
        return false;
    for (auto it = keysA.cbegin(); it != keysA.cend(); ++it) {
        const auto other = keysB.constFind(it.key());
        if (other == keysB.cend() || !SameElement(*notesA[it.value()], *notesB[*other]))
            return false;
    }
    // Notes without an identity, in their order.
    QList<const TXmlElement*> looseA, looseB;
    QSet<qsizetype> keyedA(keysA.cbegin(), keysA.cend()), keyedB(keysB.cbegin(), keysB.cend());
    for (qsizetype i = 0; i < notesA.size(); ++i) {
        if (!keyedA.contains(i))
            looseA.append(notesA[i]);
        if (!keyedB.contains(i))
            looseB.append(notesB[i]);
    }
    for (qsizetype i = 0; i < looseA.size(); ++i)
        if (!SameElement(*looseA[i], *looseB[i]))
            return false;
    return true;
}

bool sameApartFromNoteOrder(const TXmlElement& a, const TXmlElement& b) {
    if (a.kind != b.kind || a.name != b.name || a.attributes != b.attributes ||
        a.children.size() != b.children.size())
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        const TXmlElement &x = *a.children[i], &y = *b.children[i];
        if (x.name == NotesName && y.name == NotesName ? !sameNotes(x, y) : !SameElement(x, y))
            return false;
    }
    return true;
}

} // namespace

QList<const TXmlElement*> NoteElements(const TXmlElement& document) {
    QList<const TXmlElement*> out;
    if (const TXmlElement* notes = document.firstChild(NotesName))
        for (const auto& c : notes->children)
            if (c->name == NoteName)
                out.append(c.get());
    return out;
}

bool NoteCreateTime(const TXmlElement& note, double* value) {
    const TXmlElement* attrs = note.firstChild(AttributesName);
    return attrs && readTime(attrs->findAttribute(CreateTimeName), value);
}

QString NoteText(const TXmlElement& note) {
    const TXmlElement* t = note.firstChild(QStringLiteral("text"));
    return t ? t->text : QString();
}

double NoteChangeTime(const TXmlElement& note) {
    double t = 0;
    if (const TXmlElement* attrs = note.firstChild(AttributesName))
        if (readTime(attrs->findAttribute(ChangeTimeName), &t))
            return t;
    return NoteCreateTime(note, &t) ? t : 0;
}

void SetNoteChangeTime(TXmlElement& note, double when) {
    setAttributeIn(note, AttributesName, ChangeTimeName, FloatToText(when));
}

void AddTombstone(TXmlElement& document, const QString& createTime, double deleteTime) {
    TXmlElement* deleted = firstChildOf(document, DeletedName);
    if (!deleted) {
        // Right after Notes, so that a reader of older documents finds everything where it was.
        auto element = std::make_shared<TXmlElement>(DeletedName);
        qsizetype at = document.children.size();
        for (qsizetype i = 0; i < document.children.size(); ++i)
            if (document.children[i]->name == NotesName)
                at = i + 1;
        document.children.insert(at, element);
        deleted = element.get();
    }
    double key = 0;
    const bool keyedNote = readTime(&createTime, &key);
    for (const auto& c : deleted->children) {
        double t = 0;
        if (c->name == NoteName && keyedNote && readTime(c->findAttribute(CreateTimeName), &t) && t == key) {
            c->setAttribute(DeleteTimeName, FloatToText(deleteTime));
            return;
        }
    }
    TXmlElement& stone = deleted->appendChild(NoteName);
    stone.setAttribute(CreateTimeName, createTime);
    stone.setAttribute(DeleteTimeName, FloatToText(deleteTime));
}

void ExpireTombstones(TXmlElement& document, double now) {
    for (qsizetype i = 0; i < document.children.size(); ++i) {
        TXmlElement& deleted = *document.children[i];
        if (deleted.name != DeletedName)
            continue;
        deleted.children.removeIf([now](const std::shared_ptr<TXmlElement>& c) {
            double gone = 0;
            return c->name == NoteName && readTime(c->findAttribute(DeleteTimeName), &gone) &&
                   gone < now - TombstoneDays;
        });
        if (deleted.children.isEmpty())
            document.children.removeAt(i--);
    }
}

bool IsConflictCopyName(const QString& fileName, const QString& documentName) {
    const qsizetype dot = documentName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? documentName.left(dot) : documentName;
    const QString ext = dot > 0 ? documentName.mid(dot) : QString();
    const QString s = QRegularExpression::escape(stem), e = QRegularExpression::escape(ext);
    static const QString patterns[] = {
        QStringLiteral(R"(^%1\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]+%2$)"),
        QStringLiteral(R"(^%1 \(conflicted copy (?:.+ )?\d{4}-\d{2}-\d{2} \d{6}\)%2$)"),
        QStringLiteral(R"(^%1 \(.+'s conflicted copy \d{4}-\d{2}-\d{2}(?: \(\d+\))?\)%2$)"),
    };
    for (const QString& p : patterns)
        if (QRegularExpression(p.arg(s, e)).match(fileName).hasMatch())
            return true;
    return false;
}

bool SameElement(const TXmlElement& a, const TXmlElement& b) {
    if (a.kind != b.kind || a.name != b.name || a.attributes != b.attributes ||
        a.children.size() != b.children.size())
        return false;
    // The reader gives an element with children the text of its descendants, which the
    // writer never writes: only a leaf's text counts.
    if (a.children.isEmpty() && a.text != b.text)
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i)
        if (!SameElement(*a.children[i], *b.children[i]))
            return false;
    return true;
}

namespace {
// The attribute lists alike but for any `skip` attribute, in place (no copies: every save
// compares every note).
bool sameAttributesBut(const QList<QPair<QString, QString>>& a, const QList<QPair<QString, QString>>& b,
                       const QString& skip) {
    qsizetype i = 0, j = 0;
    for (;;) {
        while (i < a.size() && a[i].first == skip)
            ++i;
        while (j < b.size() && b[j].first == skip)
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
}
} // namespace

bool SameNoteState(const TXmlElement& a, const TXmlElement& b) {
    if (a.kind != b.kind || a.name != b.name || a.attributes != b.attributes ||
        a.children.size() != b.children.size())
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        const TXmlElement &x = *a.children[i], &y = *b.children[i];
        if (x.name != AttributesName || y.name != AttributesName || !x.children.isEmpty() ||
            !y.children.isEmpty()) {
            if (!SameElement(x, y))
                return false;
            continue;
        }
        if (x.kind != y.kind || x.text != y.text ||
            !sameAttributesBut(x.attributes, y.attributes, ChangeTimeName))
            return false;
    }
    return true;
}

TMergeResult MergeDocuments(const TXmlElement& ours, const TXmlElement& theirs, const TXmlElement* base,
                            double now, const QString& conflictMark) {
    TMergeResult result;
    const QList<const TXmlElement*> ourNotes = NoteElements(ours);
    const QList<const TXmlElement*> theirNotes = NoteElements(theirs);
    QList<std::shared_ptr<TXmlElement>> theirNoteElements;
    if (const TXmlElement* n = theirs.firstChild(NotesName))
        for (const auto& c : n->children)
            if (c->name == NoteName)
                theirNoteElements.append(c);
    const QList<const TXmlElement*> baseNotes = base ? NoteElements(*base) : QList<const TXmlElement*>();
    const QMap<TKey, qsizetype> ourKeys = keyed(ourNotes);
    const QMap<TKey, qsizetype> theirKeys = keyed(theirNotes);
    const QMap<TKey, qsizetype> baseKeys = keyed(baseNotes);
    QHash<qsizetype, TKey> keyOfOurs;
    for (auto it = ourKeys.cbegin(); it != ourKeys.cend(); ++it)
        keyOfOurs.insert(it.value(), it.key());
    const QMap<double, double> ourStones = tombstoneTimes(ours);
    const QMap<double, double> theirStones = tombstoneTimes(theirs);

    // Every createtime in use, so that a conflict copy gets one of its own.
    QSet<double> usedTimes;
    for (const TKey& k : ourKeys.keys())
        usedTimes.insert(k.time);
    for (const TKey& k : theirKeys.keys())
        usedTimes.insert(k.time);
    // Taken from the losing version's change time, so that both machines merging the same
    // pair make the same copy, which then pairs up as one note instead of two.
    const auto freshTime = [&](double from) {
        double t = from + 1e-8; // about a millisecond: within what the document keeps
        while (usedTimes.contains(t))
            t += 1e-8;
        usedTimes.insert(t);
        return t;
    };

    // The document is ours, its notes rebuilt. Notes taken over as they are share their
    // elements with the input documents; only what the merge changes is a copy of its own.
    result.document = TXmlElement(ours.name);
    result.document.attributes = ours.attributes;
    for (const auto& c : ours.children)
        result.document.children.append(c->name == NotesName      ? std::make_shared<TXmlElement>(NotesName)
                                        : c->name == SettingsName ? DeepCopy(*c)
                                                                  : c);
    if (const TXmlElement* n = ours.firstChild(NotesName))
        firstChildOf(result.document, NotesName)->attributes = n->attributes;
    TXmlElement* notes = firstChildOf(result.document, NotesName);
    const TXmlElement* ourNotesElement = ours.firstChild(NotesName);
    QSet<qsizetype> matchedTheirs;
    if (notes && ourNotesElement) {
        notes->children.clear();
        qsizetype noteIndex = -1;
        for (const auto& child : ourNotesElement->children) {
            if (child->name != NoteName) {
                notes->children.append(child); // comments and the like stay where they are
                continue;
            }
            ++noteIndex;
            const TXmlElement& mine = *child;
            const auto keep = [&](const std::shared_ptr<TXmlElement>& e, qsizetype from, bool changed) {
                notes->children.append(e);
                result.fromOurs.append(from);
                result.changed.append(changed);
            };
            if (!keyOfOurs.contains(noteIndex)) {
                keep(child, noteIndex, false);
                continue;
            }
            const TKey key = keyOfOurs.value(noteIndex);
            const auto match = theirKeys.constFind(key);
            if (match == theirKeys.cend()) {
                const auto stone = theirStones.constFind(key.time);
                if (stone != theirStones.cend() && *stone > NoteChangeTime(mine)) {
                    result.removed.append(noteIndex);
                    continue;
                }
                keep(child, noteIndex, false);
                continue;
            }
            matchedTheirs.insert(*match);
            const std::shared_ptr<TXmlElement>& otherElement = theirNoteElements[*match];
            const TXmlElement& other = *otherElement;
            if (SameElement(mine, other)) {
                keep(child, noteIndex, false);
                continue;
            }
            const bool takeTheirs = theirsWins(mine, other);
            const TXmlElement& loser = takeTheirs ? mine : other;
            keep(takeTheirs ? otherElement : child, noteIndex, takeTheirs);
            // Text typed on both sides since they last shared a state: neither is dropped.
            const QString mineText = NoteText(mine), otherText = NoteText(other);
            bool bothTyped = mineText != otherText;
            if (bothTyped) {
                const auto b = baseKeys.constFind(key);
                if (b != baseKeys.cend()) {
                    const QString baseText = NoteText(*baseNotes[*b]);
                    bothTyped = mineText != baseText && otherText != baseText;
                }
            }
            if (bothTyped) {
                notes->children.append(conflictCopy(loser, freshTime(NoteChangeTime(loser)), conflictMark));
                result.fromOurs.append(-1);
                result.changed.append(true);
            }
        }
        // Notes only the other side has.
        for (qsizetype i = 0; i < theirNotes.size(); ++i) {
            if (matchedTheirs.contains(i))
                continue;
            const TXmlElement& other = *theirNotes[i];
            double created = 0;
            if (NoteCreateTime(other, &created)) {
                const auto stone = ourStones.constFind(created);
                if (stone != ourStones.cend() && *stone >= NoteChangeTime(other))
                    continue; // deleted here after its last change there
            } else if (std::any_of(ourNotes.cbegin(), ourNotes.cend(),
                                   [&](const TXmlElement* e) { return SameElement(*e, other); })) {
                continue;
            }
            notes->children.append(theirNoteElements[i]);
            result.fromOurs.append(-1);
            result.changed.append(true);
        }
    }

    // Tombstones: both sides', the latest of each, none older than the limit and none a newer
    // change has outlived.
    QMap<double, const TXmlElement*> stones;
    for (const TXmlElement* document : {&ours, &theirs}) {
        const TXmlElement* d = document->firstChild(DeletedName);
        if (!d)
            continue;
        for (const auto& c : d->children) {
            double created = 0, gone = 0;
            if (c->name != NoteName || !readTime(c->findAttribute(CreateTimeName), &created) ||
                !readTime(c->findAttribute(DeleteTimeName), &gone))
                continue;
            double known = 0;
            const auto it = stones.constFind(created);
            if (it == stones.cend() ||
                (readTime((*it)->findAttribute(DeleteTimeName), &known) && known < gone))
                stones.insert(created, c.get());
        }
    }
    QHash<double, double> newestChange;
    for (const TXmlElement* n : NoteElements(result.document)) {
        double created = 0;
        if (NoteCreateTime(*n, &created))
            newestChange[created] = std::max(newestChange.value(created, 0), NoteChangeTime(*n));
    }
    result.document.children.removeIf(
        [](const std::shared_ptr<TXmlElement>& c) { return c->name == DeletedName; });
    for (auto it = stones.cbegin(); it != stones.cend(); ++it) {
        double gone = 0;
        readTime((*it)->findAttribute(DeleteTimeName), &gone);
        if (newestChange.contains(it.key()) && newestChange.value(it.key()) > gone)
            continue;
        AddTombstone(result.document, (*it)->attribute(CreateTimeName), gone);
        // The stone as it was written, so that an unchanged one stays byte for byte.
        TXmlElement* d = firstChildOf(result.document, DeletedName);
        *d->children.last() = *DeepCopy(**it);
    }
    ExpireTombstones(result.document, now);

    // Settings: the outside values, unless this side changed them since the shared state.
    TXmlElement* mySettings = firstChildOf(result.document, SettingsName);
    const TXmlElement* theirSettings = theirs.firstChild(SettingsName);
    const TXmlElement* baseSettings = base ? base->firstChild(SettingsName) : nullptr;
    if (mySettings && theirSettings && baseSettings) {
        const TXmlElement before = *mySettings;
        for (const auto& [name, value] : theirSettings->attributes) {
            const QString* mine = mySettings->findAttribute(name);
            const QString* was = baseSettings->findAttribute(name);
            const bool changedHere = (mine == nullptr) != (was == nullptr) || (mine && was && *mine != *was);
            if (!changedHere)
                mySettings->setAttribute(name, value);
        }
        result.settingsChanged = before.attributes != mySettings->attributes;
    }

    // Only what the notes hold counts, not the order they lie in: otherwise two machines
    // with different stacking orders would write in turns for ever.
    result.differsFromTheirs = !sameApartFromNoteOrder(result.document, theirs);
    return result;
}
