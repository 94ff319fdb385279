// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values the documents store as text: truth values, numbers, colours and fonts.

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QDomElement;
class QPalette;
class TXmlElement;

// Font as the documents store it: face, size in points, colour 0x00BBGGRR (negative for
// a system colour) and style bits.
enum TFontStyleBits { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
struct TFont {
    QString Name = QStringLiteral("Sans Serif");
    int Size = 8;
    qint32 Color = 0;
    int Style = 0;

    // The colour to draw with; a system colour draws in the palette's text colour.
    QColor drawColor(const QPalette* palette = nullptr) const;
    // A QFont with this face and style at the given point size.
    QFont toQFont(double pointSize) const;
    bool operator==(const TFont&) const = default;
};
QColor ColorFromWin(qint32 bgr);
qint32 ColorToWin(const QColor& c);

bool TextToBool(const QString& text);
QString BoolToText(bool value);
// The number `text` holds, or nothing: blanks, a sign, digits with one decimal point (a
// comma is taken for one), an exponent, blanks; ASCII only, as the documents write it.
std::optional<double> ReadFloat(QStringView text);
double TextToFloat(const QString& text);
// General format, up to 15 significant digits, the user's decimal separator.
QString FloatToText(double value);
int FontStyleToInt(int style);
int IntToFontStyle(int value);
void FontToXml(const TFont& font, TXmlElement& element);
// Raise TacklyError when an attribute is missing or not a number.
void FontFromXml(TFont& font, const QDomElement& element);
void FontFromXml(TFont& font, const TXmlElement& element);
