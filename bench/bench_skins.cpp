// SPDX-License-Identifier: GPL-3.0-or-later
// Face rendering of a bundled skin and a rescan of a large skin folder, each beside a
// baseline measured in the same run.

#include "BenchSupport.h"
#include "ZipFixture.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "skins/SkinsUnit.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Times drawing the face of one bundled skin with three kinds of text, opening the bundled
// packages, and rescanning a folder of 200 generated packages, next to baselines that do only the
// plain drawing or file reading. main fills the globals here before the benchmarks run. It reads
// the bundled catalogue before it writes the generated packages, so the bundled count and paths
// describe the state without them.
QString Text200;
QString Checklist200;
std::unique_ptr<TSkin> Classic;
std::unique_ptr<QTemporaryDir> Packages;
constexpr int PackageCount = 200;
// Added to PackageCount to get the catalogue size a complete rescan must reach.
qsizetype BundledCount = 0;
QStringList BundledPaths;

// Each package holds a skin.xml and one paper.png. The picture is encoded once and its bytes are
// shared by the whole set.
void makePackages() {
    const QByteArray png = solidPng(64, 64, QColor(255, 230, 100, 200));
    for (int i = 0; i < PackageCount; ++i) {
        // The index is padded to three digits, so 7 becomes "Skin 007" and the names stay
        // distinct. The text area starts at 40 and is 320 wide in a 400 wide skin, which leaves a
        // margin of 40 on both sides.
        const QByteArray xml = QStringLiteral("<skin><info><name>Skin %1</name></info>"
                                              "<size width=\"400\" height=\"400\"/>"
                                              "<area x=\"40\" y=\"40\" width=\"320\" height=\"320\"/>"
                                              "<font face=\"Tahoma\" size=\"49\" color=\"0\" style=\"0\"/>"
                                              "<layers><l file=\"paper.png\"/></layers></skin>")
                                   .arg(i, 3, 10, QLatin1Char('0'))
                                   .toUtf8();
        // The path is built by plain concatenation, so SkinsFolder has to end with a separator. A
        // failed write aborts the program, because a partly filled folder would give a rescan time
        // for fewer packages.
        if (!writeZip(SkinsFolder + QStringLiteral("p%1.TKSkin").arg(i),
                      {{"skin.xml", xml}, {"paper.png", png}}))
            qFatal("cannot write the skin packages");
    }
}

void BM_RenderClassicYellow(benchmark::State& state) {
    TFont font = Classic->font;
    for (auto _ : state) {
        // main has already rendered this skin once, so the decoding of its layers is not part of
        // the time.
        QImage face = renderSkin(*Classic, Text200, font);
        benchmark::DoNotOptimize(face.constBits());
    }
}

// A checklist of the same length, and a text five times too long for the note, which ends
// its last line with an ellipsis: beside BM_RenderClassicYellow.
void BM_RenderChecklist(benchmark::State& state) {
    for (auto _ : state) {
        QImage face = renderSkin(*Classic, Checklist200, Classic->font);
        benchmark::DoNotOptimize(face.constBits());
    }
}

void BM_RenderOverflowing(benchmark::State& state) {
    for (auto _ : state) {
        // The repeated string, 25 times 200 or 5,000 characters, is built inside the loop, so its
        // cost is part of the result.
        QImage face = renderSkin(*Classic, Text200.repeated(25), Classic->font);
        benchmark::DoNotOptimize(face.constBits());
    }
}

// Baseline: the same face with the layers only, drawn by hand.
void BM_BaselineLayersOnly(benchmark::State& state) {
    for (auto _ : state) {
        QImage face(Classic->width, Classic->height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels and the layers are blended over what is there, so it
        // must be cleared first.
        face.fill(Qt::transparent);
        QPainter painter(&face);
        // Dereferences each layer's image, which relies on the layers having been decoded by the
        // render in main.
        for (const auto& layer : Classic->layers)
            painter.drawImage(layer->x, layer->y, *layer->image);
        painter.end();
        QImage out = face.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// What the first note of each bundled skin pays before its face is drawn: the package
// unpacked, and its layers decoded.
void BM_OpenBundledSkins(benchmark::State& state) {
    for (auto _ : state) {
        for (const QString& path : BundledPaths) {
            TSkin skin(path);
            // Argument 0 stops after the package is opened and 1 also decodes, so the difference
            // between the two results is the decoding. The skin is built anew for each path, so no
            // decoded layers carry over.
            if (state.range(0))
                skin.decodeLayers();
            benchmark::DoNotOptimize(skin.layers.data());
        }
    }
}

void BM_RefreshSkinList200(benchmark::State& state) {
    // The library outlives the iterations: the first scan starts from an empty catalogue, the
    // later ones refresh a filled one.
    TSkins library;
    for (auto _ : state) {
        library.refreshSkinList();
        benchmark::DoNotOptimize(library.catalogue.size());
    }
    // A scan that missed packages would look fast, so the result is rejected. With 12 bundled
    // skins the catalogue must hold 212 entries.
    if (library.catalogue.size() != PackageCount + BundledCount)
        state.SkipWithError("not every package was listed");
}

// Baseline: listing the folder and reading every package's bytes.
void BM_BaselineReadFiles200(benchmark::State& state) {
    for (auto _ : state) {
        qint64 total = 0;
        const QDir dir(SkinsFolder);
        for (const QString& f : dir.entryList({QStringLiteral("*.TKSkin")}, QDir::Files)) {
            QFile file(SkinsFolder + f);
            file.open(QIODevice::ReadOnly);
            total += file.readAll().size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// Nine repetitions are run and only their aggregates, such as the median, are printed.
BENCHMARK(BM_RenderClassicYellow)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderChecklist)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderOverflowing)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineLayersOnly)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenBundledSkins)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RefreshSkinList200)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineReadFiles200)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    TBenchProcess process(argc, argv);

    TSkins bundled;
    bundled.refreshSkinList();
    // BundledPaths is used by BM_OpenBundledSkins, while Classic keeps its own opened copy of the
    // one skin that the face benchmarks draw.
    for (const TSkinEntry& e : bundled.catalogue)
        if (e.name == QLatin1String("Classic Yellow"))
            Classic = std::make_unique<TSkin>(e.path);
    BundledCount = bundled.catalogue.size();
    for (const TSkinEntry& e : bundled.catalogue)
        BundledPaths << e.path;
    if (!Classic) {
        std::fprintf(stderr, "bench_skins: Classic Yellow is not in %s\n", qPrintable(BundledSkinsFolder()));
        return 1;
    }
    renderSkin(*Classic, QString(), Classic->font); // decode the layers once
    Text200 = QStringLiteral("Call Anna about the trip on Friday.\r\nBuy milk, bread, apples, coffee beans "
                             "and a birthday card for Tom. Water the plants, pay the electricity bill and "
                             "book the dentist for next week, then call the garage about the car!");
    // The text above has 218 characters including its line break, so this cuts it in the middle of
    // "garage".
    Text200 = Text200.left(200);
    Checklist200 = QStringLiteral(
        "[x] Call Anna about the trip\r\n[ ] Buy milk and bread\r\n[ ] Apples, coffee beans\r\n"
        "[x] A birthday card for Tom\r\n[ ] Water the plants\r\n[ ] Pay the electricity bill\r\n"
        "[ ] Book the dentist\r\n[ ] Call the garage about the car");
    // The home is a new temporary folder, so the skin folder has to be created before packages can
    // be written to it.
    QDir().mkpath(SkinsFolder);
    makePackages();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
