// Loading and saving a settings document of 10,000 notes, against reading and writing
// the same bytes with plain file calls.

#include "app/GlobalsUnit.h"
#include "app/SettingsUnit.h"
#include "app/XmlUnit.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int NoteCount = 10000;

// Shaped like the note model's element: the same attributes, children and value forms.
struct BenchNote {
    QString skin;
    qint64 scale = 0, angle = 0;
    int transp = 255, hoverTransp = 255, x = 0, y = 0;
    TFont font;
    bool grouped = false, visible = true, stayOnTop = true, locked = false, clickThrough = false;
    double createTime = 0;
    QString text;
};

std::vector<BenchNote> makeNotes() {
    std::vector<BenchNote> notes(NoteCount);
    for (int i = 0; i < NoteCount; ++i) {
        BenchNote& n = notes[size_t(i)];
        n.skin = QStringLiteral("Classic Yellow %1").arg(i % 12);
        n.scale = 46191 + i % 1000;
        n.angle = (i % 72) * 500 - 18000;
        n.transp = 200 + i % 56;
        n.x = i % 1900;
        n.y = i % 1000;
        n.font = {QStringLiteral("Tahoma"), 12 + i % 40, qint32(i * 2654435761u & 0xFFFFFF), i % 16};
        n.grouped = i % 3 == 0;
        n.visible = i % 5 != 0;
        n.createTime = 39625.6925868519 + i / 1000.0;
        n.text = QStringLiteral("Note number %1\r\nBuy milk & bread <today>\r\nCall back at 5").arg(i);
    }
    return notes;
}

void saveNotes(const std::vector<BenchNote>& notes, TXmlElement& parent) {
    for (const BenchNote& n : notes) {
        TXmlElement& e = parent.appendChild(QStringLiteral("Note"));
        e.setAttribute(QStringLiteral("skin"), n.skin);
        e.setAttribute(QStringLiteral("scale"), QString::number(n.scale));
        e.setAttribute(QStringLiteral("angle"), QString::number(n.angle));
        e.setAttribute(QStringLiteral("transp"), QString::number(n.transp));
        e.setAttribute(QStringLiteral("hovertransp"), QString::number(n.hoverTransp));
        FontToXml(n.font, e.appendChild(QStringLiteral("font")));
        TXmlElement& attrs = e.appendChild(QStringLiteral("attributes"));
        attrs.setAttribute(QStringLiteral("grouped"), BoolToText(n.grouped));
        attrs.setAttribute(QStringLiteral("visible"), BoolToText(n.visible));
        attrs.setAttribute(QStringLiteral("stayontop"), QStringLiteral("TRUE"));
        attrs.setAttribute(QStringLiteral("locked"), QStringLiteral("FALSE"));
        attrs.setAttribute(QStringLiteral("clickthrough"), QStringLiteral("FALSE"));
        attrs.setAttribute(QStringLiteral("createtime"), FloatToText(n.createTime));
        e.appendChild(QStringLiteral("text")).setText(n.text);
        e.setAttribute(QStringLiteral("x"), QString::number(n.x));
        e.setAttribute(QStringLiteral("y"), QString::number(n.y));
    }
}

void loadNotes(const QDomElement& parent, std::vector<BenchNote>& out) {
    const QDomNodeList children = parent.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement e = children.item(i).toElement();
        BenchNote n;
        n.skin = e.attribute(QStringLiteral("skin"));
        n.scale = e.attribute(QStringLiteral("scale")).toLongLong();
        n.angle = e.attribute(QStringLiteral("angle")).toLongLong();
        n.transp = e.attribute(QStringLiteral("transp")).toInt();
        n.hoverTransp = e.attribute(QStringLiteral("hovertransp")).toInt();
        n.x = e.attribute(QStringLiteral("x")).toInt();
        n.y = e.attribute(QStringLiteral("y")).toInt();
        FontFromXml(n.font, e.firstChildElement(QStringLiteral("font")));
        const QDomElement a = e.firstChildElement(QStringLiteral("attributes"));
        n.grouped = TextToBool(a.attribute(QStringLiteral("grouped")));
        n.visible = TextToBool(a.attribute(QStringLiteral("visible")));
        n.stayOnTop = TextToBool(a.attribute(QStringLiteral("stayontop")));
        n.locked = TextToBool(a.attribute(QStringLiteral("locked")));
        n.clickThrough = TextToBool(a.attribute(QStringLiteral("clickthrough")));
        n.createTime = TextToFloat(a.attribute(QStringLiteral("createtime")));
        n.text = e.firstChildElement(QStringLiteral("text")).text();
        out.push_back(std::move(n));
    }
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::vector<BenchNote> notes = makeNotes();
    QByteArray bytes;
    Fixture() {
        path = dir.path() + QStringLiteral("/Tackly.TKSettings");
        AutoUpdate = true;
        CurrentLanguage = DefaultLocaleName;
        SaveSettingsDocument(path, [this](TXmlElement& n) { saveNotes(notes, n); });
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const QDateTime SaveTime(QDate(2020, 1, 1), QTime(12, 0)); // one backup entry, replaced each time

void BM_LoadSettings(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<BenchNote> loaded;
        loaded.reserve(NoteCount);
        LoadSettingsDocument(f.path, [&loaded](const QDomElement& n) { loadNotes(n, loaded); });
        if (loaded.size() != size_t(NoteCount))
            state.SkipWithError("notes lost");
        benchmark::DoNotOptimize(loaded.data());
    }
    state.counters["bytes"] = double(f.bytes.size());
}

void BM_PlainRead(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray name = QFile::encodeName(f.path);
    std::vector<char> buffer(size_t(f.bytes.size()) + 1);
    for (auto _ : state) {
        FILE* file = std::fopen(name.constData(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        benchmark::DoNotOptimize(n);
    }
}

// Qt's parser building the tree, without reading the notes.
void BM_ParseOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        QDomDocument doc;
        doc.setContent(f.bytes);
        benchmark::DoNotOptimize(doc.documentElement().childNodes().count());
    }
}

// The layout writer over a tree that is already built.
void BM_SerializeOnly(benchmark::State& state) {
    Fixture& f = fixture();
    TXmlElement root(QStringLiteral("TacklyProperties"));
    saveNotes(f.notes, root.appendChild(QStringLiteral("Notes")));
    for (auto _ : state)
        benchmark::DoNotOptimize(SerializeXml(root).size());
}

// The whole shutdown save: document, backup entry of the previous file, durable replace.
void BM_SaveSettings(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        SaveSettingsDocument(
            f.path, [&f](TXmlElement& n) { saveNotes(f.notes, n); }, SaveTime);
    }
}

// The save without backup and disk flushes: building the tree and the layout only.
void BM_BuildAndSerialize(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TXmlElement root(QStringLiteral("TacklyProperties"));
        saveNotes(f.notes, root.appendChild(QStringLiteral("Notes")));
        benchmark::DoNotOptimize(SerializeXml(root).size());
    }
}

void BM_Backup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        BackupSettingsFile(f.path, SaveTime);
}

void BM_WriteDurably(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        WriteFileDurably(f.path, f.bytes);
}

void BM_PlainWrite(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray name = QFile::encodeName(f.path);
    for (auto _ : state) {
        FILE* file = std::fopen(name.constData(), "wb");
        std::fwrite(f.bytes.constData(), 1, size_t(f.bytes.size()), file);
        std::fclose(file);
    }
}

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDurably)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
