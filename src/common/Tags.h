// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The string-table entry a control or menu action carries, so that a change of language
// can caption it again.

class QObject;

// 0 means "not translated".
void setTag(QObject* object, int number);
int tag(const QObject* object);
