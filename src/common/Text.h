// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers shared by the readers and the windows.

#include <QString>

// Every line end of `text` (CR LF, a lone CR or LF) as `lineEnd`.
QString NormalisedLineEnds(const QString& text, const QString& lineEnd = QStringLiteral("\n"));
