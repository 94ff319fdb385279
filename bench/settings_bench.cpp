// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving a settings document of 10,000 notes through the note collection
// (real note models, none shown), against reading and writing the same bytes with plain
// file calls in the same run.

#include "BenchSupport.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int NoteCount = 10000;

// The bundled skins, so that every note reads its own skin and none falls back.
QStringList SkinNames;

// A document written the way the program writes one; ShowAtStart is FALSE everywhere, so
// the load makes windows but maps none.
void writeSourceNotes(TXmlElement& parent) {
    for (int i = 0; i < NoteCount; ++i) {
        TXmlElement& e = parent.appendChild(QStringLiteral("Note"));
        e.setAttribute(QStringLiteral("skin"), SkinNames.at(i % SkinNames.size()));
        e.setAttribute(QStringLiteral("scale"), QString::number(46191 + i % 1000));
        e.setAttribute(QStringLiteral("angle"), QString::number((i % 72) * 500 - 18000));
        e.setAttribute(QStringLiteral("transp"), QString::number(200 + i % 56));
        e.setAttribute(QStringLiteral("hovertransp"), QStringLiteral("255"));
        const TFont font{QStringLiteral("Tahoma"), 12 + i % 40, qint32(i * 2654435761u & 0xFFFFFF), i % 16};
        FontToXml(font, e.appendChild(QStringLiteral("font")));
        TXmlElement& attrs = e.appendChild(QStringLiteral("attributes"));
        attrs.setAttribute(QStringLiteral("grouped"), BoolToText(i % 3 == 0));
        attrs.setAttribute(QStringLiteral("visible"), QStringLiteral("FALSE"));
        attrs.setAttribute(QStringLiteral("stayontop"), BoolToText(i % 4 != 0));
        attrs.setAttribute(QStringLiteral("locked"), BoolToText(i % 7 == 0));
        attrs.setAttribute(QStringLiteral("clickthrough"), QStringLiteral("FALSE"));
        attrs.setAttribute(QStringLiteral("createtime"), FloatToText(39625.6925868519 + i / 1000.0));
        e.appendChild(QStringLiteral("text"))
            .setText(QStringLiteral("Note number %1\r\nBuy milk & bread <today>\r\nCall back at 5").arg(i));
        e.setAttribute(QStringLiteral("x"), QString::number(i % 1900));
        e.setAttribute(QStringLiteral("y"), QString::number(i % 1000));
    }
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Fixture {
    QTemporaryDir dir;
    QString source; // read by the load benchmarks, never written
    QString target; // written by the save benchmarks
    QByteArray bytes;
    // Loaded once for the save benchmarks.
    TNotes loaded;
    Fixture() {
        source = dir.path() + QStringLiteral("/source.TKSettings");
        target = dir.path() + QStringLiteral("/Tackly.TKSettings");
        AutoUpdate = true;
        CurrentLanguage = DefaultLocaleName;
        SaveSettingsDocument(source, writeSourceNotes);
        bytes = readAll(source);
        LoadSettingsDocument(source, [this](const TXmlElement& n) { loaded.LoadFromXml(&n); });
        // Saved once, so that the plain file calls below write what the save writes.
        SaveSettingsDocument(target, [this](TXmlElement& n) { loaded.SaveToXml(n); });
        bytes = readAll(target);
    }
    ~Fixture() { loaded.DestroyAllNotes(); }
};

// Made on first use; torn down before the skins go.
std::unique_ptr<Fixture> TheFixture;
Fixture& fixture() {
    if (!TheFixture)
        TheFixture = std::make_unique<Fixture>();
    return *TheFixture;
}

const QDateTime SaveTime(QDate(2020, 1, 1), QTime(12, 0)); // one backup entry, replaced each time

// The start-up load: parse, and one note model with its (unmapped) window per element.
void BM_LoadSettings(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TNotes notes;
        LoadSettingsDocument(f.source, [&notes](const TXmlElement& n) { notes.LoadFromXml(&n); });
        if (notes.Items.size() != NoteCount)
            state.SkipWithError("notes lost");
        state.PauseTiming();
        notes.DestroyAllNotes();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(f.bytes.size());
}

void BM_PlainRead(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray name = QFile::encodeName(f.source);
    std::vector<char> buffer(size_t(f.bytes.size()) + 1);
    for (auto _ : state) {
        FILE* file = std::fopen(name.constData(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        benchmark::DoNotOptimize(n);
    }
}

// Qt's DOM parser building its tree, without reading the notes (the reader before the
// ordered tree).
void BM_ParseOnly(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray bytes = readAll(f.source);
    for (auto _ : state) {
        QDomDocument doc;
        doc.setContent(bytes);
        benchmark::DoNotOptimize(doc.documentElement().childNodes().count());
    }
}

// The program's own reader building the ordered tree, without reading the notes.
void BM_ReadTreeOnly(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray bytes = readAll(f.source);
    for (auto _ : state) {
        const std::optional<TXmlElement> root = ParseXml(bytes);
        benchmark::DoNotOptimize(root->children.size());
    }
}

// The note windows alone: 10,000 constructed and destroyed, nothing read.
void BM_CreateAndDestroyNotes(benchmark::State& state) {
    for (auto _ : state) {
        TNotes notes;
        for (int i = 0; i < NoteCount; ++i)
            notes.CreateNote();
        notes.DestroyAllNotes();
    }
}

// The whole shutdown save: sort, document, backup entry of the previous file, durable
// replace.
void BM_SaveSettings(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        SaveSettingsDocument(
            f.target, [&f](TXmlElement& n) { f.loaded.SaveToXml(n); }, SaveTime);
    state.counters["bytes"] = double(f.bytes.size());
}

// The save without backup and disk flushes: the tree from the notes and its layout.
void BM_BuildAndSerialize(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TXmlElement root(QStringLiteral("TacklyProperties"));
        f.loaded.SaveToXml(root.appendChild(QStringLiteral("Notes")));
        benchmark::DoNotOptimize(SerializeXml(root).size());
    }
}

void BM_Backup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        BackupSettingsFile(f.target, SaveTime);
}

void BM_WriteDurably(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        WriteFileDurably(f.target, f.bytes);
}

void BM_PlainWrite(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray name = QFile::encodeName(f.target);
    for (auto _ : state) {
        FILE* file = std::fopen(name.constData(), "wb");
        std::fwrite(f.bytes.constData(), 1, size_t(f.bytes.size()), file);
        std::fclose(file);
    }
}

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTreeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateAndDestroyNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDurably)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    TBenchProcess process(argc, argv);

    auto skins = std::make_unique<TSkins>();
    skins->refreshSkinList();
    for (const TSkinEntry& e : skins->catalogue)
        SkinNames << e.name;
    if (SkinNames.isEmpty()) {
        std::fprintf(stderr, "bench_settings: no skin in %s\n", qPrintable(BundledSkinsFolder()));
        return 1;
    }
    SkinLibrary = skins.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheFixture.reset();
    SkinLibrary = nullptr;
    return 0;
}
