// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the Earlier Versions dialog on an archive of a year of daily states (365 states of
// 200 notes, a few changed each day): the time until the first archived state is listed and
// until all are, the memory the open dialog holds, and the longest time the interface
// thread is busy at a stretch (measured as the longest gap between the ticks of a 1 ms
// timer). The baseline, in the same run, is reading and parsing the same entries one after
// the other with nothing shown.

#include "BenchSupport.h"
#include "ZipFixture.h"

#include "common/BackupArchive.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "lists/EarlierVersionsFormUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kStates = 365;
// TACKLY_BENCH_NOTES=2000 measures the larger case the dialog is made for.
const int kNotes = qEnvironmentVariableIsSet("TACKLY_BENCH_NOTES")
                       ? qEnvironmentVariableIntValue("TACKLY_BENCH_NOTES")
                       : 200;

QString noteText(int note, int day) {
    // Each note is rewritten every 40 days or so, at a day of its own.
    return QStringLiteral("Note %1, version %2\nBuy milk & bread <today>\nCall the dentist at %3")
        .arg(note)
        .arg((day + note) / 40)
        .arg(note % 12 + 1);
}

QByteArray stateDocument(int day) {
    TXmlElement root(QStringLiteral("TacklyProperties"));
    TXmlElement& settings = root.appendChild(QStringLiteral("Settings"));
    settings.setAttribute(QStringLiteral("autoUpdate"), QStringLiteral("TRUE"));
    settings.setAttribute(QStringLiteral("language"), QString());
    TXmlElement& notes = root.appendChild(QStringLiteral("Notes"));
    const auto& skins = SkinLibrary->catalogue;
    for (int i = 0; i < kNotes; ++i) {
        TXmlElement& n = notes.appendChild(QStringLiteral("Note"));
        n.setAttribute(QStringLiteral("skin"), skins.at(i % skins.size()).name);
        n.setAttribute(QStringLiteral("scale"), QString::number(46191 + i));
        n.setAttribute(QStringLiteral("angle"), QString::number(i % 30));
        n.setAttribute(QStringLiteral("transp"), QStringLiteral("255"));
        n.setAttribute(QStringLiteral("hovertransp"), QStringLiteral("255"));
        TXmlElement& font = n.appendChild(QStringLiteral("font"));
        font.setAttribute(QStringLiteral("face"), QStringLiteral("DejaVu Sans"));
        font.setAttribute(QStringLiteral("size"), QString::number(20 + i % 20));
        font.setAttribute(QStringLiteral("color"), QStringLiteral("0"));
        font.setAttribute(QStringLiteral("style"), QStringLiteral("0"));
        TXmlElement& attrs = n.appendChild(QStringLiteral("attributes"));
        for (const char* flag : {"grouped", "visible", "stayontop", "locked", "clickthrough"})
            attrs.setAttribute(QLatin1String(flag), QStringLiteral("FALSE"));
        attrs.setAttribute(QStringLiteral("createtime"), QString::number(45000 + i) + QStringLiteral(",5"));
        attrs.setAttribute(QStringLiteral("allworkspaces"), QStringLiteral("TRUE"));
        n.appendChild(QStringLiteral("text")).setText(noteText(i, day));
        // A few notes move every day.
        n.setAttribute(QStringLiteral("x"), QString::number(i * 7 % 1800 + (i % 10 == day % 10 ? day : 0)));
        n.setAttribute(QStringLiteral("y"), QString::number(i * 13 % 1000));
    }
    return SerializeXml(root);
}

QString g_archive;

void makeArchive() {
    g_archive = BackupArchivePath();
    QList<ZipEntry> entries;
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0));
    for (int day = 0; day < kStates; ++day)
        entries.append({BackupEntryName(SettingsFileName, first.addDays(day)).toUtf8(), stateDocument(day)});
    if (!writeZip(g_archive, entries))
        std::fprintf(stderr, "bench_versions: cannot write %s\n", qPrintable(g_archive));
}

// The notes now: note models (windows never shown) as the last day has them.
struct Notes {
    TNotes notes;
    Notes() {
        const std::optional<TXmlElement> document = ParseXml(stateDocument(kStates));
        const TXmlElement* list = document->firstChild(QStringLiteral("Notes"));
        for (const auto& element : list->children) {
            TNoteForm* n = notes.CreateNote();
            n->ReadFromXml(*element);
            notes.Items.append(n);
        }
    }
    ~Notes() { notes.DestroyAllNotes(); }
};

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double g_baselineMs = 0;

void BM_ReadAndParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const TArchiveReader reader(g_archive);
        qsizetype notes = 0;
        for (const TArchiveEntry& entry : reader.Entries())
            if (const std::optional<TXmlElement> document = ParseXml(reader.Read(entry.name)))
                notes += document->firstChild(QStringLiteral("Notes"))->children.size();
        benchmark::DoNotOptimize(notes);
        g_baselineMs = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(g_baselineMs / 1000.0);
    }
}

// The archive read into states on the loader's thread, with no dialog.
void BM_LoaderOnly(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TEarlierVersionsLoader loader(g_archive, SettingsFileName);
        qsizetype states = 0;
        QObject::connect(&loader, &TEarlierVersionsLoader::StatesRead,
                         [&](const QList<TVersionState>& batch) { states += batch.size(); });
        loader.Start();
        while (!loader.Finished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        benchmark::DoNotOptimize(states);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// One keystroke in the search field over every state: the states and the chosen state's
// notes that hold the words (on the interface thread).
void BM_Search(benchmark::State& state) {
    TEarlierVersions model;
    model.SetNow(stateDocument(kStates));
    {
        TEarlierVersionsLoader loader(g_archive, SettingsFileName);
        QObject::connect(&loader, &TEarlierVersionsLoader::StatesRead,
                         [&](const QList<TVersionState>& batch) { model.AddStates(batch); });
        loader.Start();
        while (!loader.Finished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    int i = 0;
    for (auto _ : state) {
        // The worst case: a word no note holds, so that every note of every state is looked at.
        model.SetSearch(QStringLiteral("dentist nowhere%1").arg(i++ % 10));
        const QList<int> states = model.VisibleStates();
        benchmark::DoNotOptimize(model.VisibleNotes(states.isEmpty() ? 0 : states.first()));
    }
}

void BM_OpenDialog(benchmark::State& state) {
    Notes now;
    NoteCollection = &now.notes;
    double first = 0, all = 0, longest = 0, memory = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMB();
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        double gap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.start();
        });
        auto form = std::make_unique<TEarlierVersionsForm>();
        form->show();
        ticker.start();
        sinceTick.start();
        double firstRows = -1;
        while (!form->Loaded() || form->lStates->count() < kStates + 1) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (firstRows < 0 && form->lStates->count() > 1)
                firstRows = double(clock.nsecsElapsed()) / 1e6;
            if (clock.elapsed() > 120000)
                break;
        }
        all = double(clock.nsecsElapsed()) / 1e6;
        // The previews of the chosen state are drawn by now or soon.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
        first = firstRows;
        longest = gap;
        malloc_trim(0);
        memory = residentMB() - before;
        state.SetIterationTime(all / 1000.0);
        form.reset();
        QCoreApplication::processEvents();
    }
    NoteCollection = nullptr;
    state.counters["first_rows_ms"] = first;
    state.counters["all_rows_ms"] = all;
    state.counters["longest_busy_ms"] = longest;
    state.counters["memory_MB"] = memory;
    if (g_baselineMs > 0)
        state.counters["all_vs_plain_read"] = all / g_baselineMs;
}

} // namespace

BENCHMARK(BM_ReadAndParseOnly)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderOnly)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDialog)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    BenchSupport::Headless headless;
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    InitProcess(QCoreApplication::applicationFilePath(), {});
    auto skins = std::make_unique<TSkins>();
    skins->refreshSkinList();
    if (skins->catalogue.isEmpty()) {
        std::fprintf(stderr, "bench_versions: no skin in %s\n", qPrintable(BundledSkinsFolder()));
        return 1;
    }
    SkinLibrary = skins.get();
    makeArchive();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SkinLibrary = nullptr;
    return 0;
}
