// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up spends per note on a real desktop's notes (each its own text, the bundled
// skins mixed, a third turned), split into the face (skin layers and text) and the scaled,
// turned canvas, against the same work for notes that are all the sample note.
#include "BenchSupport.h"

#include "common/GlobalsUnit.h"
#include "notes/ImageUtils.h"
#include "skins/SkinsUnit.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

namespace {

// Times the two halves of drawing 200 notes separately: rendering their faces, and composing
// scaled and turned canvases from faces rendered beforehand. The benchmark argument picks one of
// two lists, varied notes or 200 identical ones, and the time is also reported per note. main
// loads the skin library first and then fills both lists. The notes hold plain pointers to skins
// obtained from that library, so they are usable only while it lives.
struct TBenchNote {
    TSkin* skin = nullptr;
    QString text;
    TFont font;
    double angle = 0;
};

constexpr int Notes = 200;
constexpr double Scale = 0.46191;
QList<TBenchNote> RealNotes;
QList<TBenchNote> SameNotes;

QList<TBenchNote> realNotes(TSkins& library) {
    static const QStringList words =
        QStringLiteral("call Anna at three buy milk bread eggs dentist Tuesday pay rent "
                       "meeting notes review the draft send invoice book flights ideas for "
                       "garden water plants pick up parcel birthday gift renew passport")
            .split(QLatin1Char(' '));
    // The fixed seed gives the same notes on each run with the same catalogue. It is also the note
    // count, so changing Notes changes the whole sequence.
    QRandomGenerator rnd(Notes);
    QList<TBenchNote> out;
    for (int i = 0; i < Notes; ++i) {
        // The catalogue must not be empty here; main returns before this call if it is.
        const TSkinEntry& entry = library.catalogue.at(int(rnd.bounded(library.catalogue.size())));
        TBenchNote n;
        n.skin = library.getSkin(entry.name);
        n.font = n.skin->font;
        QStringList lines;
        // Gives 1 to 5 lines, and the inner loop 2 to 6 words a line. Each limit is drawn once, in
        // the loop's initialiser.
        for (int l = 0, count = 1 + int(rnd.bounded(5)); l < count; ++l) {
            QStringList line;
            for (int w = 0, ws = 2 + int(rnd.bounded(5)); w < ws; ++w)
                line << words.at(int(rnd.bounded(words.size())));
            lines << line.join(QLatin1Char(' '));
        }
        n.text = lines.join(QStringLiteral("\r\n"));
        // One note in three on average is turned, by an angle from -30 up to but not including 30:
        // a draw of 45 gives 15 degrees. The second number is drawn only for turned notes, so
        // changing this shifts the notes that follow.
        n.angle = rnd.bounded(3) == 0 ? rnd.bounded(60.0) - 30.0 : 0.0;
        out << n;
    }
    return out;
}

const QList<TBenchNote>& notesOf(const benchmark::State& state) {
    // Returns a reference, so the calls inside the timed loops copy no list.
    return state.range(0) ? RealNotes : SameNotes;
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"real"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

void BM_Faces(benchmark::State& state) {
    for (auto _ : state)
        for (const TBenchNote& n : notesOf(state)) {
            QImage face = renderSkin(*n.skin, n.text, n.font);
            benchmark::DoNotOptimize(face.constBits());
        }
    // The rate flag multiplies by the iterations and divides by the time, and the invert flag
    // turns that into seconds per note. Ten iterations in 2 s give 200 * 10 / 2 = 1000 notes a
    // second, shown as 1 ms.
    state.counters["per_note"] = benchmark::Counter(
        double(Notes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_Canvases(benchmark::State& state) {
    // The faces are rendered and converted before the loop, so only the geometry and the composing
    // are timed.
    QList<QImage> faces;
    for (const TBenchNote& n : notesOf(state))
        faces << renderSkin(*n.skin, n.text, n.font).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        for (qsizetype i = 0; i < faces.size(); ++i) {
            const TNoteGeometry g =
                NoteGeometry(faces[i].width(), faces[i].height(), Scale, notesOf(state)[i].angle);
            QImage canvas = ComposeCanvas(faces[i], g);
            benchmark::DoNotOptimize(canvas.constBits());
        }
    state.counters["per_note"] = benchmark::Counter(
        double(Notes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

BENCHMARK(BM_Faces)->Apply(Args);
BENCHMARK(BM_Canvases)->Apply(Args);

} // namespace

int main(int argc, char** argv) {
    TBenchProcess process(argc, argv);
    TSkins library;
    // The global points at a local of main, so it is cleared again before main returns.
    SkinLibrary = &library;
    library.refreshSkinList();
    if (library.catalogue.isEmpty()) {
        std::fprintf(stderr, "bench_faces: no skins in %s\n", qPrintable(BundledSkinsFolder()));
        return 1;
    }
    RealNotes = realNotes(library);
    TSkin* sample = library.getSkin(QStringLiteral("Classic Yellow"));
    for (int i = 0; i < Notes; ++i)
        SameNotes << TBenchNote{sample, QStringLiteral("Sample Note..."),
                                TFont{QStringLiteral("Tahoma"), 49, 0, 0}, 0};
    std::printf("%d notes; real: own texts, skins mixed, a third turned; not real: the sample note\n", Notes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SkinLibrary = nullptr;
    return 0;
}
