// SPDX-License-Identifier: GPL-3.0-or-later
// Merging another machine's document in which one note changed, for 200 and 2,000 notes:
// the time it takes and how many notes it reports changed (the ones to redraw; must be 1).
#include "BenchSupport.h"

#include "common/DocumentMerge.h"
#include "common/XmlUnit.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray document(int notes, int changed) {
    QByteArray out = "<TacklyProperties><Settings autoUpdate=\"TRUE\" language=\"\"/><Notes>";
    for (int i = 0; i < notes; ++i) {
        const bool edit = i == changed;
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
    const TXmlElement ours = *ParseXml(document(notes, -1));
    const TXmlElement theirs = *ParseXml(document(notes, notes / 2));
    qsizetype changed = 0;
    for (auto _ : state) {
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

BENCHMARK(BM_MergeOneChanged)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOutside)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TBenchProcess process(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
