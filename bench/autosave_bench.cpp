// SPDX-License-Identifier: GPL-3.0-or-later
// One write of the running program's autosave for 200, 2,000 and 10,000 notes: the part on the
// interface thread (the document built from the note models and compared with the last
// one) and the whole write (that, plus the worker's durable replace), against writing the
// same bytes with plain file calls in the same run.

#include "BenchSupport.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Note models (windows never shown), as many as the benchmark's argument says.
struct Notes {
    TNotes notes;
    explicit Notes(int count) {
        const auto& skins = SkinLibrary->catalogue;
        for (int i = 0; i < count; ++i) {
            TNoteForm* n = notes.CreateNote();
            n->Skin = SkinLibrary->getSkin(skins.at(i % skins.size()).name);
            n->Scale = 0.46191 + (i % 1000) / 100000.0;
            n->Angle = (i % 72) * 5.0 - 180.0;
            n->Transp = quint8(200 + i % 56);
            n->Font =
                TFont{QStringLiteral("Tahoma"), 12 + i % 40, qint32(i * 2654435761u & 0xFFFFFF), i % 16};
            n->Text = QStringLiteral("Note number %1\r\nBuy milk & bread <today>\r\nCall back at 5").arg(i);
            n->CreateTime = 39625.6925868519 + i / 1000.0;
            n->PlaceAt(QPoint(i % 1900, i % 1000));
            notes.Items.append(n);
        }
    }
    ~Notes() { notes.DestroyAllNotes(); }
    QByteArray document() {
        return BuildSettingsDocument([this](TXmlElement& e) { notes.SaveToXml(e); });
    }
    // A change, as an arrow key makes one.
    void nudge(int step) {
        TNoteForm* n = notes.Items.front();
        n->PlaceAt(QPoint(step % 1000, 7));
    }
};

std::map<int, std::unique_ptr<Notes>> Cache;
Notes& notesOf(int count) {
    auto& slot = Cache[count];
    if (!slot)
        slot = std::make_unique<Notes>(count);
    return *slot;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Interface thread: build the bytes and compare them with what was handed over last.
void BM_AutosaveInterfaceThread(benchmark::State& state) {
    Notes& n = notesOf(int(state.range(0)));
    QByteArray last = n.document();
    int step = 0;
    for (auto _ : state) {
        n.nudge(++step);
        QByteArray bytes = n.document();
        benchmark::DoNotOptimize(bytes == last);
        last = std::move(bytes);
    }
    state.counters["bytes"] = double(last.size());
}

// The whole write: a change handed over and written durably by the worker thread.
void BM_AutosaveTotal(benchmark::State& state) {
    Notes& n = notesOf(int(state.range(0)));
    const QString path = folder().path() + QStringLiteral("/total-%1.TKSettings").arg(state.range(0));
    const QByteArray first = n.document();
    WriteFileDurably(path, first);
    TSettingsAutosave autosave(
        path, [&n] { return n.document(); }, [] { return true; }, TLoadedFile{StampOf(path), first}, first);
    int step = 0;
    for (auto _ : state) {
        n.nudge(++step);
        autosave.Flush();
        autosave.WaitIdle();
    }
}

// The same bytes with fopen/fwrite/fclose: no flush to the disk, no rename.
void BM_PlainWrite(benchmark::State& state) {
    Notes& n = notesOf(int(state.range(0)));
    const QByteArray bytes = n.document();
    const QByteArray name = QFile::encodeName(folder().path() + QStringLiteral("/plain.TKSettings"));
    for (auto _ : state) {
        FILE* file = std::fopen(name.constData(), "wb");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
        std::fclose(file);
    }
}

} // namespace

BENCHMARK(BM_AutosaveInterfaceThread)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosaveTotal)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    TBenchProcess process(argc, argv);
    auto skins = std::make_unique<TSkins>();
    skins->refreshSkinList();
    if (skins->catalogue.isEmpty()) {
        std::fprintf(stderr, "bench_autosave: no skin in %s\n", qPrintable(BundledSkinsFolder()));
        return 1;
    }
    SkinLibrary = skins.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Cache.clear();
    SkinLibrary = nullptr;
    return 0;
}
