// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds small zip archives for the skin tests.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

struct ZipEntry {
    enum Kind { File, Symlink, Folder };
    QByteArray name;
    QByteArray data; // the content; for a link its target
    Kind kind = File;
    int method = -1;  // compression, a libzip ZIP_CM_* value; -1 is libzip's default
    quint32 mode = 0; // Unix permission bits of a file; 0 leaves libzip's attributes
};

// Writes the archive; returns false when libzip refuses.
bool writeZip(const QString& path, const QList<ZipEntry>& entries);
// Every entry of the archive by name; empty when it cannot be opened. `methods`, when
// given, gets each entry's compression (a libzip ZIP_CM_* value).
QMap<QString, QByteArray> readZip(const QString& path, QMap<QString, int>* methods = nullptr);

// A skin.xml with the given inner parts: everything below the root element.
QByteArray skinXml(const QByteArray& inner);
// A complete description: name, size, area, default font and the given layer elements.
QByteArray
skinXml(const QString& name, int width, int height, const QByteArray& layers,
        const QByteArray& area = "<area x=\"0\" y=\"0\" width=\"100\" height=\"100\"/>",
        const QByteArray& font = "<font face=\"DejaVu Sans\" size=\"20\" color=\"0\" style=\"0\"/>");

QByteArray pngBytes(const QImage& image);
// An image of one colour, as PNG.
QByteArray solidPng(int width, int height, QColor color);
// A valid PNG whose header declares the given size (the data is that of a 1 x 1 image).
QByteArray pngDeclaring(quint32 width, quint32 height);
