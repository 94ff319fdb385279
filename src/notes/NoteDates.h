// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Date-times as days since 1899-12-30 00:00 local time, the fraction the time of day.

#include <QDateTime>

double DateTimeToDouble(const QDateTime& dateTime);
QDateTime DoubleToDateTime(double value);
double Now();
