// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Values.h"

#include "common/Errors.h"
#include "common/XmlUnit.h"

#include <QDomElement>
#include <QLocale>
#include <QPalette>
#include <QVarLengthArray>

#include <charconv>
#include <optional>

// Turns truth values, numbers, colours and fonts into the text of the documents and back. Number
// text goes through ReadFloat, which checks the syntax itself and copies it into a plain form
// before converting; TextToFloat raises an error where that finds no number. Fonts are read by one
// template that serves both element types. A colour holds red in its lowest byte, so 0x00FF8000 is
// red 0, green 128, blue 255.
QColor ColorFromWin(qint32 bgr) {
    const quint32 v = static_cast<quint32>(bgr);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Alpha is dropped and the top byte stays 0, so the result is not negative and cannot pass for a
// system colour.
qint32 ColorToWin(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor TFont::drawColor(const QPalette* palette) const {
    // Must come before the conversion: ColorFromWin looks at the low three bytes alone and would
    // turn a negative value into an unrelated colour.
    if (Color < 0)
        return palette ? palette->color(QPalette::WindowText) : QColor(Qt::black);
    return ColorFromWin(Color);
}

QFont TFont::toQFont(double pointSize) const {
    QFont f(Name);
    // QFont does not accept a point size of zero or less, so such a size becomes 1. The Size field
    // plays no part here.
    f.setPointSizeF(pointSize > 0 ? pointSize : 1.0);
    f.setBold(Style & fsBold);
    f.setItalic(Style & fsItalic);
    f.setUnderline(Style & fsUnderline);
    f.setStrikeOut(Style & fsStrikeOut);
    return f;
}

// Anything other than the four letters, such as "1" or " TRUE", is false and not an error.
bool TextToBool(const QString& text) {
    // Only ASCII letters match without regard to case.
    static constexpr char16_t True[] = u"TRUE";
    if (text.size() != 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t c = text[i].unicode();
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (c != True[i])
            return false;
    }
    return true;
}

QString BoolToText(bool value) {
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// Rebuilds the number while checking it: " +1,5e3 " becomes "1.5e3" and gives 1500. The plus sign
// is left out because std::from_chars does not accept a leading one.
std::optional<double> ReadFloat(QStringView text) {
    auto blank = [](char16_t c) {
        return c == ' ' || (c >= '\t' && c <= '\r');
    };
    auto digit = [](char16_t c) {
        return c >= '0' && c <= '9';
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && blank(text[i].unicode()))
        ++i;
    // The number in Latin-1, the decimal point a point, without a plus sign.
    QVarLengthArray<char, 64> number;
    auto take = [&](char16_t c) {
        number.append(char(c));
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            take(u'-');
        ++i;
    }
    qsizetype digits = 0;
    for (; i < n && digit(text[i].unicode()); ++i, ++digits)
        take(text[i].unicode());
    if (i < n && (text[i] == u'.' || text[i] == u',')) {
        take(u'.');
        ++i;
        qsizetype fraction = 0;
        for (; i < n && digit(text[i].unicode()); ++i, ++fraction)
            take(text[i].unicode());
        // Digits on one side of the point are enough, so "5." and ".5" pass and a lone "." does
        // not.
        if (digits == 0 && fraction == 0)
            return std::nullopt;
    } else if (digits == 0) {
        return std::nullopt;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        take(u'e');
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            take(text[i++].unicode());
        qsizetype exponent = 0;
        for (; i < n && digit(text[i].unicode()); ++i, ++exponent)
            take(text[i].unicode());
        // An exponent needs at least one digit, which refuses "1e" and "1e+".
        if (exponent == 0)
            return std::nullopt;
    }
    while (i < n && blank(text[i].unicode()))
        ++i;
    // Leftover text voids the whole number; "1.234,5" stops at the comma, so grouped thousands are
    // not read.
    if (i != n)
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(number.cbegin(), number.cend(), v);
    if (ec == std::errc() && end == number.cend())
        return v;
    // Out of range: the locale's reader decides, as it always has.
    bool ok = false;
    v = QLocale::c().toDouble(QString::fromLatin1(number.constData(), number.size()), &ok);
    return ok ? std::optional(v) : std::nullopt;
}

double TextToFloat(const QString& text) {
    const std::optional<double> v = ReadFloat(text);
    if (!v)
        raiseError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return *v;
}

QString FloatToText(double value) {
    // Fifteen digits hide the binary rounding: the sum of 0.1 and 0.2 comes out as 0.3.
    QString s = QString::number(value, 'g', 15);
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

int FontStyleToInt(int style) {
    // 15 is the sum of the four style bits, so other bits are dropped on writing as on reading: 17
    // becomes 1.
    return style & 15;
}
int IntToFontStyle(int value) {
    return value & 15;
}

void FontToXml(const TFont& font, TXmlElement& element) {
    element.setAttribute(QStringLiteral("face"), font.Name);
    element.setAttribute(QStringLiteral("size"), QString::number(font.Size));
    // Signed decimal keeps the minus sign of a system colour; pure red is written as 255.
    element.setAttribute(QStringLiteral("color"), QString::number(font.Color));
    element.setAttribute(QStringLiteral("style"), QString::number(FontStyleToInt(font.Style)));
}

namespace {
// The fields are set one after another, so an error raised at a later attribute leaves the earlier
// fields already changed.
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
