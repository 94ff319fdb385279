// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers shared by the readers and the windows.

#include <QString>
#include <QStringList>

// Every line end of `text` (CR LF, a lone CR or LF) as `lineEnd`.
QString NormalisedLineEnds(const QString& text, const QString& lineEnd = QStringLiteral("\n"));

// `text` as a search compares it: letter case and accents dropped ("Zahnärztin" gives
// "zahnarztin"), compatibility forms decomposed.
QString FoldedForSearch(const QString& text);
// Whether folded `text` holds every word of folded `query`; an empty query matches all.
bool MatchesSearch(const QString& foldedText, const QStringList& foldedWords);
// The words of a query, folded.
QStringList SearchWords(const QString& query);

// The first line of `text` that is not blank, trimmed, at most `maxLength` characters
// (cut with "...").
QString FirstLine(const QString& text, qsizetype maxLength = 80);
