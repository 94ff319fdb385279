// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of a note's Redraw for Classic Yellow, split into the face (renderSkin), the canvas
// (scaled, turned, premultiplied) and the window update, against the single scaled and
// turned draw of the face into a canvas measured in the same run.
//
// Runs on whatever Qt platform is set: offscreen by default (plain-Qt surface), or the X
// server of $DISPLAY with QT_QPA_PLATFORM=xcb, where the update includes a round trip.
#include "common/GlobalsUnit.h"
#include "notes/ImageUtils.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#ifdef TACKLY_BENCH_XCB
#include "platform/x11/XcbUtils.h"
#endif

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Times the stages of a note's redraw at two scales and two angles, together with one bare draw of
// the face that serves as the yardstick. Each stage prepares the results of the earlier ones
// outside its loop, so only its own work is measured. RatioReporter collects the times as they are
// reported and prints them side by side at the end. It finds them by function name, so a renamed
// benchmark has to be renamed there too. main loads the skin before the benchmarks run.
TSkin* Skin = nullptr;
const QString SampleText = QStringLiteral("Sample Note...\r\nBuy milk, call Anna\r\nwheel test");
const TFont SampleFont{QStringLiteral("Tahoma"), 49, 0, 0};

// Waits until the X server has handled everything sent so far.
void syncWindowSystem() {
#ifdef TACKLY_BENCH_XCB
    // On other platforms there is no X connection to wait for, so the call does nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // The server handles the requests of a connection in order, so the reply to this cheap query
    // shows that those sent before it are done.
    if (xcb_connection_t* c = Platform::XcbConnection())
        Platform::XcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c), "sync");
#endif
}

double argScale(const benchmark::State& s) {
    // Benchmark arguments are whole numbers, so the scale is passed in percent: 46 becomes 0.46.
    return double(s.range(0)) / 100.0;
}
double argAngle(const benchmark::State& s) {
    return double(s.range(1));
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scale%", "angle"});
    // Makes four runs, each scale with each angle. The labels built from these names and values
    // are the row keys of the final table.
    for (int scale : {46, 115})
        for (int angle : {0, 30})
            b->Args({scale, angle});
    b->Unit(benchmark::kMicrosecond);
}

// Baseline: one smooth, scaled and turned draw of the face into a cleared canvas.
void BM_DrawFace(benchmark::State& state) {
    const QImage face =
        renderSkin(*Skin, SampleText, SampleFont).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const TNoteGeometry g = NoteGeometry(face.width(), face.height(), argScale(state), argAngle(state));
    // One canvas is reused by all iterations, so its allocation is not timed. It has to be cleared
    // each time, or the face would be blended over the previous draw.
    QImage canvas(g.side, g.side, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ClearBitmap(canvas);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(g.transform);
        p.drawImage(g.faceRect, face, QRectF(face.rect()));
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

// Takes no arguments because scale and angle do not enter into the face. One result therefore
// serves all rows of the table.
void BM_Face(benchmark::State& state) {
    for (auto _ : state) {
        QImage face = renderSkin(*Skin, SampleText, SampleFont);
        benchmark::DoNotOptimize(face.constBits());
    }
}

void BM_Canvas(benchmark::State& state) {
    const QImage face =
        renderSkin(*Skin, SampleText, SampleFont).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const TNoteGeometry g = NoteGeometry(face.width(), face.height(), argScale(state), argAngle(state));
    for (auto _ : state) {
        QImage canvas = ComposeCanvas(face, g);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

std::unique_ptr<TNoteForm> shownNote(double scale, double angle) {
    auto n = std::make_unique<TNoteForm>();
    // The note is set up completely before it is shown, and the pending events are then processed
    // so that the first display does not fall into the timed loop.
    n->Skin = Skin;
    n->Scale = scale;
    n->Angle = angle;
    n->Text = SampleText;
    n->Font = SampleFont;
    n->Transp = 239;
    n->setPosition(40, 40);
    n->show();
    QApplication::processEvents();
    return n;
}

void BM_WindowUpdate(benchmark::State& state) {
    auto n = shownNote(argScale(state), argAngle(state));
    const QImage face = renderSkin(*Skin, SampleText, SampleFont);
    const TNoteGeometry g = NoteGeometry(face.width(), face.height(), n->Scale, n->Angle);
    const QImage canvas = ComposeCanvas(face, g);
    for (auto _ : state) {
        // Passes the same opacity, 239, that shownNote gives the note, so the update matches what
        // the window already shows.
        n->UpdateLayered(canvas, 239, CoveredRect(g));
        // Belongs inside the loop: without it an X11 run could time just the queueing of requests.
        syncWindowSystem();
    }
}

void BM_Redraw(benchmark::State& state) {
    auto n = shownNote(argScale(state), argAngle(state));
    for (auto _ : state) {
        n->Redraw();
        syncWindowSystem();
    }
}

BENCHMARK(BM_DrawFace)->Apply(Args);
BENCHMARK(BM_Face)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Canvas)->Apply(Args);
BENCHMARK(BM_WindowUpdate)->Apply(Args);
BENCHMARK(BM_Redraw)->Apply(Args);

// Prints, from the medians (or single runs), each part of the Redraw next to the single
// draw of the face, and Redraw / DrawFace for each argument pair.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions, only the median is taken from the aggregates. Single runs are
            // stored too, and the median reported after them overwrites their value.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const std::string name = r.run_name.function_name;
            // These are in the unit of the benchmark, so all of them must be registered in
            // microseconds for the table's heading to hold.
            const std::pair<double, double> t{r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            if (name == "BM_Face")
                face = t;
            else
                times[r.run_name.args][name] = t;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nWall time, us (face %.0f)          draw   canvas   update   Redraw   ratio (<= 3)   "
                    "CPU ratio\n",
                    face.first);
        for (auto& [args, t] : times) {
            // A filter on the command line can leave out either benchmark, and then no ratio
            // exists for the row. A missing canvas or update time is printed as 0, because the
            // lookup creates an empty entry.
            if (!t.count("BM_Redraw") || !t.count("BM_DrawFace") || t["BM_DrawFace"].first <= 0)
                continue;
            // A Redraw of 900 us beside a draw of 300 us prints a ratio of 3.00, the limit named
            // in the heading.
            std::printf("  %-30s %8.0f %8.0f %8.0f %8.0f %8.2f %14.2f\n", args.c_str(),
                        t["BM_DrawFace"].first, t["BM_Canvas"].first, t["BM_WindowUpdate"].first,
                        t["BM_Redraw"].first, t["BM_Redraw"].first / t["BM_DrawFace"].first,
                        t["BM_Redraw"].second / t["BM_DrawFace"].second);
        }
    }

private:
    // Here and in the map below, the first value is wall time and the second CPU time.
    std::pair<double, double> face{0, 0};
    // Argument label, then function name, to the times.
    std::map<std::string, std::map<std::string, std::pair<double, double>>> times;
};

} // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is created, so it must be set before that. A
    // platform chosen by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so the folder is removed only after the application has
    // been destroyed.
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
        std::fprintf(stderr, "bench_note: the skin Classic Yellow is not in %s\n",
                     qPrintable(BundledSkinsFolder()));
        return 1;
    }
    std::printf("platform %s, skin %dx%d\n", qPrintable(QGuiApplication::platformName()), Skin->width,
                Skin->height);
    benchmark::Initialize(&argc, argv);
    // Passed in place of the default reporter; the library calls Finalize after the last
    // benchmark, which prints the table.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SkinLibrary = nullptr;
    return 0;
}
