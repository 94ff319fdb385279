// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Text.h"

#include <algorithm>

// Rewrites line ends in one pass, in which a CR swallows an LF right after it so that the pair
// yields a single line end. FirstLine relies on this to split the text at LF alone.
QString NormalisedLineEnds(const QString& text, const QString& lineEnd) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            result += lineEnd;
        } else if (c == QLatin1Char('\n')) {
            result += lineEnd;
        } else {
            result += c;
        }
    }
    return result;
}

QString FirstLine(const QString& text, qsizetype maxLength) {
    const QStringList lines = NormalisedLineEnds(text).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.size() <= maxLength)
            return trimmed;
        // The dots count towards the limit: at 80, a line of 81 characters keeps its first 77.
        return trimmed.left(std::max<qsizetype>(maxLength - 3, 1)) + QStringLiteral("...");
    }
    return QString();
}
