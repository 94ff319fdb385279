// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Values.h"

#include "common/Errors.h"
#include "common/XmlUnit.h"

#include <QDomElement>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>

QColor ColorFromWin(qint32 bgr) {
    const quint32 v = static_cast<quint32>(bgr);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

qint32 ColorToWin(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor TFont::drawColor(const QPalette* palette) const {
    if (Color < 0)
        return palette ? palette->color(QPalette::WindowText) : QColor(Qt::black);
    return ColorFromWin(Color);
}

QFont TFont::toQFont(double pointSize) const {
    QFont f(Name);
    f.setPointSizeF(pointSize > 0 ? pointSize : 1.0);
    f.setBold(Style & fsBold);
    f.setItalic(Style & fsItalic);
    f.setUnderline(Style & fsUnderline);
    f.setStrikeOut(Style & fsStrikeOut);
    return f;
}

bool TextToBool(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return upper == QLatin1String("TRUE");
}

QString BoolToText(bool value) {
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

double TextToFloat(const QString& text) {
    QString s = text;
    const int comma = s.indexOf(QLatin1Char(','));
    if (comma >= 0)
        s[comma] = QLatin1Char('.');
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(s).hasMatch())
        raiseError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    bool ok = false;
    const double v = QLocale::c().toDouble(s.trimmed(), &ok);
    if (!ok)
        raiseError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

QString FloatToText(double value) {
    QString s = QString::number(value, 'g', 15);
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

int FontStyleToInt(int style) {
    return style & 15;
}
int IntToFontStyle(int value) {
    return value & 15;
}

void FontToXml(const TFont& font, TXmlElement& element) {
    element.setAttribute(QStringLiteral("face"), font.Name);
    element.setAttribute(QStringLiteral("size"), QString::number(font.Size));
    element.setAttribute(QStringLiteral("color"), QString::number(font.Color));
    element.setAttribute(QStringLiteral("style"), QString::number(FontStyleToInt(font.Style)));
}

namespace {
template <typename E> void fontFrom(TFont& font, const E& element) {
    font.Name = RequiredAttribute(element, QStringLiteral("face"));
    font.Size = RequiredInt(element, QStringLiteral("size"));
    font.Color = RequiredInt(element, QStringLiteral("color"));
    font.Style = IntToFontStyle(RequiredInt(element, QStringLiteral("style")));
}
} // namespace

void FontFromXml(TFont& font, const QDomElement& element) {
    fontFrom(font, element);
}

void FontFromXml(TFont& font, const TXmlElement& element) {
    fontFrom(font, element);
}
