// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers shared by the readers and the windows.

#include <QString>
#include <QStringList>

// Every line end of `text` (CR LF, a lone CR or LF) as `lineEnd`.
QString NormalisedLineEnds(const QString& text, const QString& lineEnd = QStringLiteral("\n"));

// The first line of `text` that is not blank, trimmed, at most `maxLength` characters
// (cut with "...").
QString FirstLine(const QString& text, qsizetype maxLength = 80);
