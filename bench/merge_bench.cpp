// SPDX-License-Identifier: GPL-3.0-or-later
// Merging another machine's document in which one note changed, for 200 and 2,000 notes:
// the time it takes and how many notes it reports changed (the ones to redraw; must be 1);
// then the same taken in by the running program on its interface thread, through the note
// collection with a window per note, against the pure merge in the same run.
#include "BenchSupport.h"

#include "app/DocumentSync.h"
#include "common/DocumentMerge.h"
#include "common/SettingsUnit.h"
#include "common/Values.h"
#include "common/XmlUnit.h"
#include "notes/NoteCollection.h"
#include "notes/NoteDates.h"
#include "skins/SkinsUnit.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times the merge of a document in which one note was edited elsewhere, at several depths: parsing
// alone, merging two parsed trees, and applying the merge to a live note collection with its
// autosave and sync. The documents are generated as XML text, and the edited note is the one in
// the middle. TRunning sets up the live program state for one benchmark call and tears it down
// after it. It takes skin names from the global library, so main has to fill that first.
QByteArray document(int notes, int changed) {
    QByteArray out = "<TacklyProperties><Settings autoUpdate=\"TRUE\" language=\"\"/><Notes>";
    for (int i = 0; i < notes; ++i) {
        // A changed of -1 matches no index and gives the unedited document; 100 edits the middle
        // one of 200 notes.
        const bool edit = i == changed;
        // Unedited notes have change times from 45000 in steps of 0.01, so the last of 2,000 has
        // 45019.99. The edited one has 46000.5, which makes it the newest and still earlier than
        // the 46001 passed to the merge.
        out += "<Note skin=\"Classic Yellow\" scale=\"46191\" angle=\"0\" transp=\"255\" hovertransp=\"255\" "
               "x=\"" +
               QByteArray::number(i % 1000) + "\" y=\"" + QByteArray::number(i % 700) +
               "\"><font face=\"Tahoma\" size=\"49\" color=\"0\" style=\"0\"/><attributes grouped=\"FALSE\" "
               "visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" createtime=\"" +
               QByteArray::number(40000 + i * 0.01, 'f', 4) + "\" changetime=\"" +
               QByteArray::number(edit ? 46000.5 : 45000 + i * 0.01, 'f', 4) + "\"/><text>Note " +
               QByteArray::number(i) + (edit ? " edited elsewhere" : "") +
               "&#13;&#10;second line</text></Note>";
    }
    return out + "</Notes></TacklyProperties>";
}

void BM_MergeOneChanged(benchmark::State& state) {
    const int notes = int(state.range(0));
    // Both documents are parsed before the loop, so the time covers the merge alone. The result is
    // dereferenced unchecked, so document() must stay well-formed XML.
    const TXmlElement ours = *ParseXml(document(notes, -1));
    const TXmlElement theirs = *ParseXml(document(notes, notes / 2));
    qsizetype changed = 0;
    for (auto _ : state) {
        // The same tree is passed as first and third argument, so theirs is the only side that
        // differs.
        const TMergeResult r =
            MergeDocuments(ours, theirs, &ours, 46001, QStringLiteral("(from the other machine)"));
        changed = std::count(r.changed.cbegin(), r.changed.cend(), true);
        benchmark::DoNotOptimize(r.document.children.size());
    }
    state.counters["notes_redrawn"] = double(changed);
}

void BM_ParseOutside(benchmark::State& state) {
    const QByteArray theirs = document(int(state.range(0)), int(state.range(0)) / 2);
    for (auto _ : state) {
        std::optional<TXmlElement> doc = ParseXml(theirs);
        benchmark::DoNotOptimize(doc->children.size());
    }
}

// The running program with `notes` notes shown, each its own window, and its sync.
struct TRunning {
    std::unique_ptr<TSettingsAutosave> autosave;
    std::unique_ptr<TDocumentSync> sync;
    int notes = 0;
    // Number of the last outside edit handed out. 0 stands for the document loaded at the start.
    int round = 0;

    explicit TRunning(int count) : notes(count) {
        // The collection is a global, so only one TRunning may exist at a time.
        NoteCollection = new TNotes();
        QDir().mkpath(UserDataFolder);
        const QString path = SettingsFilePath();
        // The home is shared by all benchmarks of the process, so a document or archive left by an
        // earlier one is removed first.
        QFile::remove(path);
        QFile::remove(BackupArchivePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(outside(0));
        // Closing flushes the file, which LoadSettings then reads back.
        f.close();
        std::optional<TXmlElement> loaded;
        LoadSettings([](const TXmlElement& n) { NoteCollection->LoadFromXml(&n); }, {},
                     [&loaded](const TXmlElement& root, bool whole) {
                         // The tree is kept only when the load reports it as whole. Otherwise
                         // loaded stays empty and the sync starts without a document.
                         if (whole)
                             loaded = root;
                     });
        // The sync is created first because the autosave's builder calls it. The autosave is then
        // handed to the sync in Start.
        sync = std::make_unique<TDocumentSync>(path, std::move(loaded));
        autosave = std::make_unique<TSettingsAutosave>(
            path, [this] { return sync->Build(); }, [] { return true; }, LastLoadedFile(), std::nullopt);
        sync->Start(autosave.get());
    }
    ~TRunning() {
        sync.reset();
        autosave.reset();
        NoteCollection->DestroyAllNotes();
        delete NoteCollection;
        NoteCollection = nullptr;
    }
    // The other machine's document after its `k`-th edit of the note in the middle, written
    // as the program writes one.
    QByteArray outside(int k) const {
        QByteArray out = "<TacklyProperties><Settings autoUpdate=\"TRUE\" language=\"\"/><Notes>";
        for (int i = 0; i < notes; ++i) {
            // Round 0 has no edit. Round 3 gives the middle note the change time 45003 and the
            // text "edited elsewhere 3", so each round is newer than the one before and differs
            // from it.
            const bool edited = k > 0 && i == notes / 2;
            // Skins are assigned in turn: with 3 in the catalogue, note 4 gets the one at index 1.
            // An empty catalogue would divide by zero, which main rules out.
            out +=
                "<Note skin=\"" + SkinLibrary->catalogue.at(i % SkinLibrary->catalogue.size()).name.toUtf8() +
                "\" scale=\"46191\" angle=\"0\" transp=\"255\" hovertransp=\"255\" x=\"" +
                QByteArray::number(i % 1000) + "\" y=\"" + QByteArray::number(i % 700) +
                "\"><font face=\"Tahoma\" size=\"49\" color=\"0\" style=\"0\"/><attributes grouped=\"FALSE\" "
                "visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" createtime=\"" +
                FloatToText(40000 + i * 0.01).toUtf8() + "\" allworkspaces=\"FALSE\"" +
                (edited ? " changetime=\"" + FloatToText(45000 + k).toUtf8() + "\"" : QByteArray()) +
                "/><text>Note " + QByteArray::number(i) +
                (edited ? " edited elsewhere " + QByteArray::number(k) : QByteArray()) + "</text></Note>";
        }
        return out + "</Notes></TacklyProperties>";
    }
};

// Everything the interface thread does with another machine's version: read it, keep it
// in the archive, merge it with the running state and apply the merge to the windows.
void BM_TakeInThroughTheCollection(benchmark::State& state) {
    TRunning running(int(state.range(0)));
    int redrawn = 0, added = 0, removed = 0;
    for (auto _ : state) {
        // Generating the other machine's document is not work of the running program, so the clock
        // is stopped for it.
        state.PauseTiming();
        // The round is raised before use, so the first iteration already brings edit 1. Sending
        // the same round twice would leave nothing new to merge.
        const QByteArray theirs = running.outside(++running.round);
        state.ResumeTiming();
        running.sync->TakeIn(theirs, TDocumentSync::TSource::Document, true);
        // These are overwritten in each iteration, so the counters show the last one.
        redrawn = running.sync->LastApplied.redrawn;
        added = running.sync->LastApplied.added;
        removed = running.sync->LastApplied.removed;
    }
    // Lets the autosave's worker finish before the state it belongs to is torn down. This is after
    // the loop and not timed.
    running.autosave->WaitIdle();
    state.counters["notes_redrawn"] = redrawn;
    state.counters["notes_added"] = added;
    state.counters["notes_removed"] = removed;
}

// The same without reading and archiving: the running state built, merged and applied.
void BM_MergeAppliedThroughTheCollection(benchmark::State& state) {
    TRunning running(int(state.range(0)));
    int redrawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Parsed while the clock is stopped, which is one of the differences from
        // BM_TakeInThroughTheCollection.
        const TXmlElement theirs = *ParseXml(running.outside(++running.round));
        state.ResumeTiming();
        // SaveToXml fills this with the note windows while it writes the tree, and ApplyMerge
        // needs it to get from the merged notes back to windows. Tree and list must therefore come
        // from the same call, with no change to the collection in between.
        QList<TNoteForm*> order;
        const TXmlElement ours =
            BuildSettingsElement([&order](TXmlElement& n) { NoteCollection->SaveToXml(n, &order); });
        const TMergeResult r =
            MergeDocuments(ours, theirs, &ours, Now(), QStringLiteral("(from the other machine)"));
        redrawn = NoteCollection->ApplyMerge(r, order).redrawn;
    }
    state.counters["notes_redrawn"] = redrawn;
}

BENCHMARK(BM_MergeOneChanged)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeInThroughTheCollection)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeAppliedThroughTheCollection)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOutside)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TBenchProcess process(argc, argv);
    auto skins = std::make_unique<TSkins>();
    skins->refreshSkinList();
    if (skins->catalogue.isEmpty()) {
        std::fprintf(stderr, "bench_merge: no skin in %s\n", qPrintable(BundledSkinsFolder()));
        return 1;
    }
    SkinLibrary = skins.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each TRunning has destroyed its notes by now, so nothing uses the library when it is freed
    // on return.
    SkinLibrary = nullptr;
    return 0;
}
