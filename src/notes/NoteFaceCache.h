// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unscaled face of a note, premultiplied; the last one composed is kept for redraws
// that change only the scale, the angle or the alpha.

#include "common/GlobalsUnit.h"

#include <QImage>
#include <QString>

class TSkin;

QImage FaceOf(TSkin& skin, const QString& text, const TFont& font);
