// SPDX-License-Identifier: GPL-3.0-or-later
// tackly-notedemo: shows notes read from a file with the real note window and the real
// skins, for end-to-end tests and the memory measurement.
//
//   tackly-notedemo [--count N] NOTE.xml   reads the first Note element of the file (its
//                                          root or a descendant) into N notes, the k-th
//                                          placed k x 4 pixels right of and below x, y;
//                                          shows those whose visible is TRUE; prints
//                                          "note <index> <window id>", "side <S>" and
//                                          then "ready".
//   tackly-notedemo --each DOCUMENT.xml    every Note element of the document, each read
//                                          and shown at its own place only once the one
//                                          before it is up; prints "ready".
//   tackly-notedemo --catcher X Y W H      a plain grey window that prints "click X Y"
//                                          for every button press (the window beneath).
//
// With notes shown, lines on standard input drive the first note: "clickthrough on|off",
// "stayontop on|off", "transp N", "scale N" (x 100000), "angle N" (x 100), "hide",
// "show", "redraw", "write" (prints the element as written), "centre" (prints the picture's
// premultiplied colour at the canvas centre), "rss" (prints VmRSS),
// "recreate" (a new native window, as Qt makes in some cases), "id" (prints the window id, which changes when
// Qt re-creates the window), "quit".
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTextStream>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString residentMemory() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return QString::fromLatin1(line.mid(6).simplified());
    return QString();
}

class Catcher : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(40, 40, 40));
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->globalPosition().toPoint();
        sayLine(QStringLiteral("click %1 %2").arg(p.x()).arg(p.y()));
    }
};

// The element and its descendants named Note, in document order.
void findNotes(const TXmlElement& element, std::vector<const TXmlElement*>& found) {
    if (element.name == QLatin1String("Note"))
        found.push_back(&element);
    for (const auto& child : element.children)
        findNotes(*child, found);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QApplication::arguments();
    args.removeFirst();

    if (args.value(0) == QLatin1String("--catcher") && args.size() == 5) {
        Catcher catcher;
        catcher.setFlags(Qt::Window | Qt::FramelessWindowHint);
        catcher.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
        catcher.show();
        sayLine(QStringLiteral("catcher 0x%1").arg(catcher.winId(), 0, 16));
        return app.exec();
    }

    if (args.value(0) == QLatin1String("--each") && args.size() == 2) {
        InitProcess(QApplication::applicationFilePath(), {});
        SkinLibrary = new TSkins();
        SkinLibrary->refreshSkinList();
        const std::optional<TXmlElement> doc = readXmlFile(args[1]);
        if (!doc) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
            return 1;
        }
        std::vector<const TXmlElement*> all;
        findNotes(*doc, all);
        std::vector<std::unique_ptr<TNoteForm>> notes;
        for (size_t i = 0; i < all.size(); ++i) {
            auto note = std::make_unique<TNoteForm>();
            try {
                note->ReadFromXml(*all[i]);
            } catch (const TacklyError& e) {
                std::fprintf(stderr, "note %zu cannot be read: %s\n", i, qPrintable(e.message()));
                continue;
            }
            if (note->ShowAtStart) {
                note->show();
                while (!note->isExposed())
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            notes.push_back(std::move(note));
        }
        sayLine(QStringLiteral("ready"));
        return app.exec();
    }

    int count = 1;
    if (args.value(0) == QLatin1String("--count") && args.size() >= 2) {
        count = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fputs("usage: tackly-notedemo [--count N] NOTE.xml | --catcher X Y W H\n", stderr);
        return 2;
    }
    InitProcess(QApplication::applicationFilePath(), {});
    SkinLibrary = new TSkins();
    SkinLibrary->refreshSkinList();

    const std::optional<TXmlElement> doc = readXmlFile(args[0]);
    if (!doc) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
        return 1;
    }
    std::vector<const TXmlElement*> found;
    findNotes(*doc, found);
    if (found.empty()) {
        std::fprintf(stderr, "no Note element in %s\n", qPrintable(args[0]));
        return 1;
    }
    const TXmlElement& element = *found.front();

    std::vector<std::unique_ptr<TNoteForm>> notes;
    try {
        for (int i = 0; i < count; ++i) {
            auto note = std::make_unique<TNoteForm>();
            note->ReadFromXml(element);
            if (i > 0)
                note->setPosition(note->position() + QPoint(4 * i, 4 * i));
            if (note->ShowAtStart)
                note->show();
            notes.push_back(std::move(note));
        }
    } catch (const TacklyError& e) {
        std::fprintf(stderr, "cannot read the note: %s\n", qPrintable(e.message()));
        return 1;
    }
    for (size_t i = 0; i < notes.size(); ++i)
        sayLine(QStringLiteral("note %1 0x%2").arg(i).arg(notes[i]->winId(), 0, 16));
    sayLine(QStringLiteral("side %1").arg(notes.front()->Geometry().side));
    QApplication::processEvents();
    malloc_trim(0);
    sayLine(QStringLiteral("ready"));

    TNoteForm* first = notes.front().get();
    // The canvas the first note shows, composed anew.
    auto composed = [first] {
        const QImage face = renderSkin(*first->Skin, first->Text, first->Font);
        return ComposeCanvas(face, NoteGeometry(face.width(), face.height(), first->Scale, first->Angle));
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QByteArray& raw : QByteArray(buffer, int(n)).split('\n')) {
            const QStringList w = QString::fromUtf8(raw).simplified().split(QLatin1Char(' '));
            const QString cmd = w.value(0);
            const bool on = w.value(1) == QLatin1String("on");
            if (cmd == QLatin1String("clickthrough"))
                first->SetClickThrough(on);
            else if (cmd == QLatin1String("stayontop"))
                first->SetStayOnTop(on);
            else if (cmd == QLatin1String("transp"))
                first->Transp = quint8(w.value(1).toInt()), first->Redraw();
            else if (cmd == QLatin1String("scale"))
                first->Scale = w.value(1).toDouble() / 100000.0, first->Redraw();
            else if (cmd == QLatin1String("angle"))
                first->Angle = w.value(1).toDouble() / 100.0, first->Redraw();
            else if (cmd == QLatin1String("hide"))
                first->hide();
            else if (cmd == QLatin1String("show"))
                first->show();
            else if (cmd == QLatin1String("redraw"))
                first->Redraw();
            else if (cmd == QLatin1String("write")) {
                TXmlElement e(QStringLiteral("Note"));
                first->WriteToXml(e);
                sayLine(QString::fromUtf8(SerializeXml(e)).simplified());
            } else if (cmd == QLatin1String("centre")) {
                // The colour the picture holds at the canvas centre, premultiplied.
                const QImage canvas = composed();
                const QRgb c = canvas.pixel(canvas.width() / 2, canvas.height() / 2);
                sayLine(QStringLiteral("centre %1 %2 %3 %4")
                            .arg(qRed(c))
                            .arg(qGreen(c))
                            .arg(qBlue(c))
                            .arg(qAlpha(c)));
            } else if (cmd == QLatin1String("canvas")) {
                // The whole picture as it should look over the test desktop's grey.
                const QImage canvas = composed();
                QImage seen(canvas.size(), QImage::Format_RGB32);
                seen.fill(QColor(128, 128, 128));
                QPainter p(&seen);
                p.drawImage(0, 0, canvas);
                p.end();
                if (!seen.save(w.value(1), "PPM")) {
                    sayLine(QStringLiteral("failed canvas"));
                    continue;
                }
            } else if (cmd == QLatin1String("rss")) {
                QApplication::processEvents();
                malloc_trim(0);
                sayLine(QStringLiteral("rss ") + residentMemory());
            } else if (cmd == QLatin1String("recreate")) {
                // What Qt does in some cases by itself: a new native window.
                first->destroy();
                first->show();
            } else if (cmd == QLatin1String("id")) {
                sayLine(QStringLiteral("id 0x%1 at %2 %3")
                            .arg(first->winId(), 0, 16)
                            .arg(first->x())
                            .arg(first->y()));
            } else if (cmd == QLatin1String("quit")) {
                QApplication::quit();
            } else if (!cmd.isEmpty()) {
                sayLine(QStringLiteral("unknown ") + cmd);
                continue;
            }
            if (!cmd.isEmpty())
                sayLine(QStringLiteral("ok ") + cmd);
        }
    });
    const int status = app.exec();
    notes.clear();
    delete SkinLibrary;
    SkinLibrary = nullptr;
    return status;
}
