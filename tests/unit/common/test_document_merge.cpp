// SPDX-License-Identifier: GPL-3.0-or-later
// Merging another machine's document with the running state: every case on small documents.
#include "TestSupport.h"

#include "common/DocumentMerge.h"
#include "common/XmlUnit.h"

#include <QtTest>

namespace {

// Builds small XML documents as bytes, merges two of them with an optional shared base through
// MergeDocuments, and compares the outcome with written-out expectations. noteXml and doc make the
// bytes, parseFixture turns them into trees, and summary and stoneTimes reduce a merged tree to
// short strings and numbers. The table rows look at one merge each, while bothSidesSettle feeds
// one merge's output into the next. Times count days: Now - 2 is two days before Now, and small
// times such as 300 and 400 matter for their order.
const double Now = 46000;
// Stands on the first line of a note that keeps a losing text; CR LF and that text follow.
const QString Mark = QStringLiteral("(from the other machine)");

// A note: createtime, changetime (0: none), text, x.
struct N {
    double created;
    double changed;
    QString text;
    // Rows that leave x out get 10, so a copy placed beside its note is recognised by x 40, thirty
    // further on.
    int x = 10;
};

// Apart from x, the two times and the text, the notes are identical, so a row's difference lies in
// its N values. The text goes in unescaped and must hold no < or &.
QByteArray noteXml(const N& n) {
    // Zero leaves the attribute out instead of writing a time of 0. Four fixed decimals keep
    // exponents out of the XML: 45999 becomes 45999.0000.
    QByteArray change = n.changed ? " changetime=\"" + QByteArray::number(n.changed, 'f', 4) + "\"" : "";
    return "<Note skin=\"S\" scale=\"50000\" angle=\"0\" transp=\"255\" hovertransp=\"255\" x=\"" +
           QByteArray::number(n.x) +
           "\" y=\"0\"><font face=\"F\" size=\"20\" color=\"0\" style=\"0\"/><attributes grouped=\"FALSE\" "
           "visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" createtime=\"" +
           QByteArray::number(n.created, 'f', 4) + "\"" + change + "/><text>" + n.text.toUtf8() +
           "</text></Note>";
}

// A document: its notes, its tombstones (createtime, deletetime) and Settings' language.
QByteArray doc(const QList<N>& notes, const QList<QPair<double, double>>& stones = {},
               const QByteArray& language = "") {
    QByteArray out = "<TacklyProperties><Settings autoUpdate=\"TRUE\" language=\"" + language + "\"/><Notes>";
    for (const N& n : notes)
        out += noteXml(n);
    out += "</Notes>";
    // Without stones the document has no Deleted element at all, which is a different input from
    // an empty one.
    if (!stones.isEmpty()) {
        out += "<Deleted>";
        for (const auto& [c, d] : stones)
            out += "<Note createtime=\"" + QByteArray::number(c, 'f', 4) + "\" deletetime=\"" +
                   QByteArray::number(d, 'f', 4) + "\"/>";
        out += "</Deleted>";
    }
    return out + "</TacklyProperties>";
}

// The merged notes as "createtime text x", in order.
QStringList summary(const TXmlElement& document) {
    QStringList out;
    for (const TXmlElement* n : NoteElements(document)) {
        double c = 0;
        NoteCreateTime(*n, &c);
        // The createtime goes in first, rounded to a whole number. Text and x are filled in by one
        // call, so a percent sign in the text cannot be taken for a place marker.
        out << QStringLiteral("%1 %2 %3")
                   .arg(c, 0, 'f', 0)
                   .arg(n->firstChild("text")->text, n->attribute("x"));
    }
    return out;
}

QList<double> stoneTimes(const TXmlElement& document) {
    QList<double> out;
    // A document without a Deleted element gives an empty list, the same as one without stones.
    if (const TXmlElement* d = document.firstChild("Deleted"))
        for (const auto& c : d->children)
            out << c->attribute("createtime").toDouble();
    return out;
}

} // namespace

class TestDocumentMerge : public QObject {
    Q_OBJECT

private slots:
    // Both changes and deletions are judged by time, and the rows mostly come in pairs that swap
    // the sides. The base tells who changed something: a side equal to it did not.
    void notes_data() {
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QStringList>("merged");
        // One entry per merged note: its index among our notes, or -1 when no note of ours became
        // it.
        QTest::addColumn<QList<qsizetype>>("fromOurs");
        // Indexes into our notes, not the merged ones, of those the merge drops.
        QTest::addColumn<QList<qsizetype>>("removed");
        // Whether the merged document differs from theirs and so has to be written to reach the
        // other machine.
        QTest::addColumn<bool>("writeBack");
        const QList<N> ab{{100, 0, "a"}, {200, 0, "b"}};
        using I = QList<qsizetype>;

        QTest::newRow("the same") << doc(ab) << doc(ab) << doc(ab) << QStringList{"100 a 10", "200 b 10"}
                                  << I{0, 1} << I{} << false;
        QTest::newRow("added outside")
            << doc(ab) << doc({ab[0], ab[1], {300, 0, "c"}}) << doc(ab)
            << QStringList{"100 a 10", "200 b 10", "300 c 10"} << I{0, 1, -1} << I{} << false;
        QTest::newRow("added here") << doc({ab[0], ab[1], {300, 0, "c"}}) << doc(ab) << doc(ab)
                                    << QStringList{"100 a 10", "200 b 10", "300 c 10"} << I{0, 1, 2} << I{}
                                    << true;
        // Note 200 has no changetime, so the stone of 45998 is later than its last change and it
        // goes. Its index 1 turns up in removed.
        QTest::newRow("deleted outside after our last change")
            << doc(ab) << doc({ab[0]}, {{200, Now - 2}}) << doc(ab) << QStringList{"100 a 10"} << I{0} << I{1}
            << false;
        // The change at 45999 is a day later than the stone at 45998, so the note survives. Theirs
        // lacks it, hence the write back.
        QTest::newRow("deleted outside, changed here since")
            << doc({ab[0], {200, Now - 1, "b2"}}) << doc({ab[0]}, {{200, Now - 2}}) << doc(ab)
            << QStringList{"100 a 10", "200 b2 10"} << I{0, 1} << I{} << true;
        // Absence alone is no deletion: only a tombstone removes a note.
        QTest::newRow("gone outside without a tombstone stays")
            << doc(ab) << doc({ab[0]}) << doc(ab) << QStringList{"100 a 10", "200 b 10"} << I{0, 1} << I{}
            << true;
        // removed stays empty because our document no longer had the note; it is theirs that still
        // has to lose it.
        QTest::newRow("deleted here, unchanged outside")
            << doc({ab[0]}, {{200, Now - 2}}) << doc(ab) << doc(ab) << QStringList{"100 a 10"} << I{0} << I{}
            << true;
        // The note returns from theirs with -1, having no counterpart here. Nothing is written
        // back, so our outlived stone must not count as a difference.
        QTest::newRow("deleted here, changed outside since")
            << doc({ab[0]}, {{200, Now - 2}}) << doc({ab[0], {200, Now - 1, "b2"}}) << doc(ab)
            << QStringList{"100 a 10", "200 b2 10"} << I{0, -1} << I{} << false;
        QTest::newRow("moved outside") << doc(ab) << doc({ab[0], {200, 300, "b", 99}}) << doc(ab)
                                       << QStringList{"100 a 10", "200 b 99"} << I{0, 1} << I{} << false;
        QTest::newRow("moved here") << doc({ab[0], {200, 300, "b", 99}}) << doc(ab) << doc(ab)
                                    << QStringList{"100 a 10", "200 b 99"} << I{0, 1} << I{} << true;
        // The later change, 400 against 300, decides the whole note, position and text together.
        // No copy of b2 is expected, since our text still equals the base and was not typed on
        // both sides.
        QTest::newRow("moved here later than the text changed outside")
            << doc({ab[0], {200, 400, "b", 99}}) << doc({ab[0], {200, 300, "b2"}}) << doc(ab)
            << QStringList{"100 a 10", "200 b 99"} << I{0, 1} << I{} << true;
        // 400 beats 300, so theirs stays in place. The losing text becomes a note of its own whose
        // createtime is the losing changetime, 300, and whose x is 10 + 30 = 40. It gets -1, being
        // new here too.
        QTest::newRow("text typed on both: the newer wins, the other is kept beside")
            << doc({ab[0], {200, 300, "mine"}}) << doc({ab[0], {200, 400, "theirs"}}) << doc(ab)
            << QStringList{"100 a 10", "200 theirs 10", "300 " + Mark + "\r\nmine 40"} << I{0, 1, -1} << I{}
            << true;
        // Equal texts are no conflict, so no copy appears, and the newer side's x of 50 is taken.
        QTest::newRow("the same text typed on both")
            << doc({ab[0], {200, 300, "same"}}) << doc({ab[0], {200, 400, "same", 50}}) << doc(ab)
            << QStringList{"100 a 10", "200 same 50"} << I{0, 1} << I{} << false;
        // Without a base nobody can tell which side typed, so differing texts count as typed on
        // both.
        QTest::newRow("texts differ and no shared state: both kept")
            << doc({{100, 300, "mine"}}) << doc({{100, 400, "theirs"}}) << QByteArray()
            << QStringList{"100 theirs 10", "300 " + Mark + "\r\nmine 40"} << I{0, -1} << I{} << true;
        // A createtime does not identify a note by itself. The indexes 0 and 1 show each note
        // paired with its own counterpart rather than both with the first.
        QTest::newRow("two notes of one createtime stay two")
            << doc({{100, 0, "first"}, {100, 0, "second"}}) << doc({{100, 0, "first"}, {100, 300, "second!"}})
            << doc({{100, 0, "first"}, {100, 0, "second"}}) << QStringList{"100 first 10", "100 second! 10"}
            << I{0, 1} << I{} << false;
    }
    void notes() {
        QFETCH(QByteArray, ours);
        QFETCH(QByteArray, theirs);
        QFETCH(QByteArray, base);
        QFETCH(QStringList, merged);
        QFETCH(QList<qsizetype>, fromOurs);
        QFETCH(QList<qsizetype>, removed);
        QFETCH(bool, writeBack);
        const TXmlElement o = parseFixture(ours), t = parseFixture(theirs);
        // Empty bytes mean there is no shared state, which MergeDocuments is told by a null
        // pointer. The optional keeps the parsed base alive for the call.
        const std::optional<TXmlElement> b =
            base.isEmpty() ? std::nullopt : std::optional(parseFixture(base));
        const TMergeResult r = MergeDocuments(o, t, b ? &*b : nullptr, Now, Mark);
        // The strings are compared in order, so this checks the stacking of the notes as well as
        // their content.
        QCOMPARE(summary(r.document), merged);
        QCOMPARE(r.fromOurs, fromOurs);
        QCOMPARE(r.removed, removed);
        QCOMPARE(r.differsFromTheirs, writeBack);
        // Unchanged notes are reported so: their windows stay untouched.
        for (qsizetype i = 0; i < r.fromOurs.size(); ++i)
            if (r.fromOurs[i] >= 0)
                QCOMPARE(r.changed[i],
                         !SameElement(*NoteElements(r.document)[i], *NoteElements(o)[r.fromOurs[i]]));
        // The input documents are left as they were.
        QCOMPARE(SerializeXml(o), SerializeXml(parseFixture(ours)));
    }

    // Both machines merging each other's document end with the same notes and stop writing.
    void bothSidesSettle() {
        const QByteArray base = doc({{100, 0, "a"}, {200, 0, "b"}});
        // The new note's createtime 300 equals A's changetime on note 100, so the copy made from
        // that text will share its createtime with this note.
        const QByteArray a = doc({{100, 300, "a typed here"}, {200, 0, "b"}, {300, 0, "new on A"}});
        // The stone at 350 lies far more than 90 days before Now, yet it must still take away note
        // 200, which has no changetime.
        const QByteArray b = doc({{100, 400, "a typed there"}}, {{200, 350}});
        const TXmlElement baseDoc = parseFixture(base);
        const TMergeResult onA = MergeDocuments(parseFixture(a), parseFixture(b), &baseDoc, Now, Mark);
        QVERIFY(onA.differsFromTheirs); // A writes; B reads it
        // B still merges against the old base, although A's result already contains B's changes.
        // The copy arrives as a note from outside and must not lead to another copy.
        const TMergeResult onB = MergeDocuments(parseFixture(b), onA.document, &baseDoc, Now + 1, Mark);
        QCOMPARE(summary(onB.document), summary(onA.document));
        QVERIFY(!onB.differsFromTheirs);
        QCOMPARE(
            summary(onA.document),
            (QStringList{"100 a typed there 10", "300 " + Mark + "\r\na typed here 40", "300 new on A 10"}));
        // A conflict copy merged on both machines (no shared state) keeps the losing text
        // as the same note on both, which pairs up as one.
        const QByteArray mine = doc({{100, 300, "mine"}}), yours = doc({{100, 400, "yours"}});
        const TMergeResult here = MergeDocuments(parseFixture(mine), parseFixture(yours), nullptr, Now, Mark);
        const TMergeResult there =
            MergeDocuments(parseFixture(yours), parseFixture(mine), nullptr, Now + 1, Mark);
        QCOMPARE(summary(here.document), summary(there.document));
        QVERIFY(!MergeDocuments(here.document, there.document, nullptr, Now + 2, Mark).differsFromTheirs);
        // Machines that stack the same notes in other orders do not write them in turns.
        const QByteArray ab = doc({{100, 0, "a"}, {200, 0, "b"}}), ba = doc({{200, 0, "b"}, {100, 0, "a"}});
        const TXmlElement abDoc = parseFixture(ab);
        QVERIFY(!MergeDocuments(abDoc, parseFixture(ba), &abDoc, Now, Mark).differsFromTheirs);
        // The order of notes is ignored, but a missing note is not: theirs lacks note 100, so this
        // one does get written.
        QVERIFY(
            MergeDocuments(abDoc, parseFixture(doc({{200, 0, "b"}})), &abDoc, Now, Mark).differsFromTheirs);
        // And the same choice whichever side merges first, on a tie of change times too.
        const QByteArray x = doc({{100, 300, "x", 1}}), y = doc({{100, 300, "x", 2}});
        QCOMPARE(summary(MergeDocuments(parseFixture(x), parseFixture(y), nullptr, Now, Mark).document),
                 summary(MergeDocuments(parseFixture(y), parseFixture(x), nullptr, Now, Mark).document));
    }

    void tombstones() {
        // Both sides' stones, the later of each; one older than 90 days goes; one a newer
        // change outlived goes.
        const TXmlElement ours = parseFixture(doc({{500, 0, "kept"}}, {{100, Now - 10}, {200, Now - 100}}));
        // Note 300 was changed at Now - 1, after its stone of Now - 20, so the stone goes and the
        // note stays.
        const TXmlElement theirs =
            parseFixture(doc({{500, 0, "kept"}, {300, Now - 1, "back"}}, {{100, Now - 5}, {300, Now - 20}}));
        const TMergeResult r = MergeDocuments(ours, theirs, nullptr, Now, Mark);
        QCOMPARE(stoneTimes(r.document), QList<double>{100});
        QCOMPARE(r.document.firstChild("Deleted")->children[0]->attribute("deletetime").toDouble(), Now - 5);
        QCOMPARE(summary(r.document), (QStringList{"500 kept 10", "300 back 10"}));
        // Deleted follows Notes.
        QCOMPARE(r.document.children.last()->name, QStringLiteral("Deleted"));

        TXmlElement d = parseFixture(doc({}));
        // The same createtime twice must leave one stone, not two.
        AddTombstone(d, "100,5", Now);
        AddTombstone(d, "100,5", Now + 1);
        QCOMPARE(d.firstChild("Deleted")->children.size(), 1);
        // The added 0.01 puts the later of the two times just past the limit, so the stone expires
        // whichever time it kept. With its last stone gone, the Deleted element goes too.
        ExpireTombstones(d, Now + 1 + TombstoneDays + 0.01);
        QVERIFY(!d.firstChild("Deleted"));
    }

    // A copy carries the document's base name, a sync tool's marker with its date, and the
    // document's extension. The refused rows each break one of these.
    void conflictCopies_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copy");
        QTest::newRow("Syncthing") << "Tackly.sync-conflict-20261226-051500-7AXQ2KD.TKSettings" << true;
        QTest::newRow("Nextcloud") << "Tackly (conflicted copy 2026-12-26 051500).TKSettings" << true;
        QTest::newRow("Nextcloud with a user")
            << "Tackly (conflicted copy anna 2026-12-26 051500).TKSettings" << true;
        QTest::newRow("Dropbox") << "Tackly (laptop's conflicted copy 2026-12-26).TKSettings" << true;
        QTest::newRow("the document") << "Tackly.TKSettings" << false;
        QTest::newRow("the backup") << "Tackly.TKSettings.zip" << false;
        QTest::newRow("an unreadable copy") << "Tackly.TKSettings.unreadable-20261226_0515" << false;
        QTest::newRow("another document's copy")
            << "Other.sync-conflict-20261226-051500-7AXQ2KD.TKSettings" << false;
        // The date has seven digits, 2026126, where a full one has eight.
        QTest::newRow("a date cut short")
            << "Tackly.sync-conflict-2026126-051500-7AXQ2KD.TKSettings" << false;
        QTest::newRow("another extension") << "Tackly (conflicted copy 2026-12-26 051500).txt" << false;
    }
    void conflictCopies() {
        QFETCH(QString, name);
        QFETCH(bool, copy);
        QCOMPARE(IsConflictCopyName(name, QStringLiteral("Tackly.TKSettings")), copy);
    }

    void settings_data() {
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QString>("language");
        // True only when our settings have to take over something from theirs, not when the two
        // merely differ.
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed outside")
            << QByteArray("") << QByteArray("Deutsch") << QByteArray("") << "Deutsch" << true;
        QTest::newRow("changed here")
            << QByteArray("Francais") << QByteArray("") << QByteArray("") << "Francais" << false;
        // Settings have no change times to compare, so with both sides away from the base the
        // local value is kept.
        QTest::newRow("changed on both: ours")
            << QByteArray("Francais") << QByteArray("Deutsch") << QByteArray("") << "Francais" << false;
    }
    void settings() {
        QFETCH(QByteArray, ours);
        QFETCH(QByteArray, theirs);
        QFETCH(QByteArray, base);
        QFETCH(QString, language);
        QFETCH(bool, changed);
        const TXmlElement b = parseFixture(doc({}, {}, base));
        const TMergeResult r =
            MergeDocuments(parseFixture(doc({}, {}, ours)), parseFixture(doc({}, {}, theirs)), &b, Now, Mark);
        QCOMPARE(r.document.firstChild("Settings")->attribute("language"), language);
        QCOMPARE(r.settingsChanged, changed);
    }
};

QTEST_GUILESS_MAIN(TestDocumentMerge)
#include "test_document_merge.moc"
