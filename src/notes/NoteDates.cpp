// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteDates.h"

#include <algorithm>
#include <cmath>

namespace {
const QDate Epoch(1899, 12, 30);
} // namespace

double DateTimeToDouble(const QDateTime& dateTime) {
    const QDateTime local = dateTime.toLocalTime();
    const double days = double(Epoch.daysTo(local.date()));
    const double fraction = double(local.time().msecsSinceStartOfDay()) / 86400000.0;
    // Before the epoch the whole part counts backwards and the fraction still forwards.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DoubleToDateTime(double value) {
    // Truncation, not floor, undoes the encoding used before the epoch: -1.25 gives day -1 and
    // fraction 0.25, so 1899-12-29 06:00.
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    // A fraction just under 1 can round up to 86400000, which is no valid time of day; the clamp
    // keeps it at 23:59:59.999 of the same day.
    const int ms = std::clamp(int(std::llround(fraction * 86400000.0)), 0, 86400000 - 1);
    return QDateTime(Epoch.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(ms));
}

double Now() {
    return DateTimeToDouble(QDateTime::currentDateTime());
}
