// SPDX-License-Identifier: GPL-3.0-or-later
// One keystroke on a note being written in, from the key event to the new picture handed to
// the window, against a plain Redraw of the same note measured in the same run; and the
// memory keystrokes leave behind, with their undo history and after it is cleared.
//
// The note is Classic Yellow with a three-line text (325 pixels wide at the sample scale).
// Runs on whatever Qt platform is set: offscreen by default, or the X server of $DISPLAY
// with QT_QPA_PLATFORM=xcb, where the update waits for the server.
#include "common/GlobalsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#ifdef TACKLY_BENCH_XCB
#include "platform/x11/XcbUtils.h"
#endif

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

TSkin* Skin = nullptr;
const QString SampleText = QStringLiteral("Sample Note...\r\nBuy milk, call Anna\r\nwheel test");
const TFont SampleFont{QStringLiteral("Tahoma"), 49, 0, 0};

void syncWindowSystem() {
#ifdef TACKLY_BENCH_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (xcb_connection_t* c = Platform::XcbConnection())
        Platform::XcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c), "sync");
#endif
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scale%", "angle"});
    for (auto [scale, angle] : {std::pair{46, 0}, {100, 0}, {100, 30}, {200, 30}})
        b->Args({scale, angle});
    b->Unit(benchmark::kMicrosecond);
}

double scaleOf(const benchmark::State& s) {
    // 46 stands for the sample scale, at which the window is 325 pixels wide.
    return s.range(0) == 46 ? 0.46191 : double(s.range(0)) / 100.0;
}

std::unique_ptr<TNoteForm> shownNote(double scale, double angle) {
    auto n = std::make_unique<TNoteForm>();
    n->Skin = Skin;
    n->Scale = scale;
    n->Angle = angle;
    n->Text = SampleText;
    n->Font = SampleFont;
    n->setPosition(40, 40);
    n->show();
    QApplication::processEvents();
    return n;
}

// A letter and a Backspace in turn, so the text stays the same length run after run.
void keystroke(TNoteForm& n, bool letter) {
    QKeyEvent e(QEvent::KeyPress, letter ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                letter ? QStringLiteral("x") : QString());
    QCoreApplication::sendEvent(&n, &e);
}

void BM_Redraw(benchmark::State& state) {
    auto n = shownNote(scaleOf(state), double(state.range(1)));
    for (auto _ : state) {
        n->Redraw();
        syncWindowSystem();
    }
}

void BM_Keystroke(benchmark::State& state) {
    auto n = shownNote(scaleOf(state), double(state.range(1)));
    n->BeginWriting();
    bool letter = true;
    for (auto _ : state) {
        keystroke(*n, letter);
        syncWindowSystem();
        letter = !letter;
    }
    n->EndWriting();
}

BENCHMARK(BM_Redraw)->Apply(Args);
BENCHMARK(BM_Keystroke)->Apply(Args);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            times[r.run_name.args][r.run_name.function_name] = {r.GetAdjustedRealTime(),
                                                                r.GetAdjustedCPUTime()};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nWall time, us                  Redraw  keystroke  ratio (<= 1.3)  CPU ratio  (budget "
                    "16000 us)\n");
        for (auto& [args, t] : times) {
            if (!t.count("BM_Redraw") || !t.count("BM_Keystroke") || t["BM_Redraw"].first <= 0)
                continue;
            std::printf("  %-26s %8.0f %10.0f %15.2f %10.2f\n", args.c_str(), t["BM_Redraw"].first,
                        t["BM_Keystroke"].first, t["BM_Keystroke"].first / t["BM_Redraw"].first,
                        t["BM_Keystroke"].second / t["BM_Redraw"].second);
        }
    }

private:
    std::map<std::string, std::map<std::string, std::pair<double, double>>> times;
};

size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Heap in use after rounds of keystrokes: it grows with the undo history only, and comes back
// when the history is cleared.
void reportMemory() {
    auto n = shownNote(0.46191, 0);
    n->BeginWriting();
    for (int i = 0; i < 200; ++i)
        keystroke(*n, i % 2 == 0);
    std::printf("\nHeap in use after keystrokes on the sample note (a letter and a Backspace in turn),\n"
                "against the heap before them, in bytes:\n");
    std::printf("  %8s %14s %12s %12s %16s\n", "strokes", "with history", "per stroke", "undo steps",
                "history cleared");
    for (int strokes : {1000, 4000, 16000}) {
        n->Writing().undoStack().clear();
        const qint64 base = qint64(heapInUse());
        for (int i = 0; i < strokes; ++i)
            keystroke(*n, i % 2 == 0);
        const qint64 with = qint64(heapInUse());
        const int steps = n->Writing().undoStack().count();
        n->Writing().undoStack().clear();
        const qint64 cleared = qint64(heapInUse());
        std::printf("  %8d %14lld %12.1f %12d %16lld\n", strokes, static_cast<long long>(with - base),
                    double(with - base) / strokes, steps, static_cast<long long>(cleared - base));
    }
    n->EndWriting();
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    InitProcess(QApplication::applicationFilePath(), {});
    TSkins library;
    SkinLibrary = &library;
    library.refreshSkinList();
    Skin = library.getSkin(QStringLiteral("Classic Yellow"));
    if (!Skin) {
        std::fprintf(stderr, "bench_writing: the skin Classic Yellow is not in %s\n",
                     qPrintable(BundledSkinsFolder()));
        return 1;
    }
    std::printf("platform %s, skin %dx%d\n", qPrintable(QGuiApplication::platformName()), Skin->width,
                Skin->height);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reportMemory();
    SkinLibrary = nullptr;
    return 0;
}
