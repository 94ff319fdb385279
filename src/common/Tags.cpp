// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Tags.h"

#include <QObject>
#include <QVariant>

namespace {
// Keeps a number on a QObject as a property; a null object or an unset property reads as 0.
const char* const TagProperty = "tacklyTag";
}

void setTag(QObject* object, int number) {
    if (object)
        object->setProperty(TagProperty, number);
}

int tag(const QObject* object) {
    return object ? object->property(TagProperty).toInt() : 0;
}
