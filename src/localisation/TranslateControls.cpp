// SPDX-License-Identifier: GPL-3.0-or-later
#include "localisation/TranslateControls.h"

#include "common/Tags.h"
#include "common/Text.h"
#include "localisation/TranslationsUnit.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Replaces the captions of tagged controls and menu items with texts from the string table.
// translateControls walks the widget tree, and each widget with a non-zero tag goes to setCaption,
// which picks the setter by class; a widget of another class keeps what it shows. Both paths pass
// the text through NormalisedLineEnds, because getText expands line breaks to CR LF.
void setCaption(QWidget* widget, const QString& text) {
    const QString caption = NormalisedLineEnds(text);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Locale files are plain text; markup in them is shown, never interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setText(caption);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(caption);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(caption);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        rich->setPlainText(caption);
    }
}

void translateChildren(QWidget* parent) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // A window parented here translates itself.
        if (!widget || widget->isWindow())
            continue;
        // A tag of 0 stands for no entry: the widget keeps its text, but its children are still
        // visited.
        if (const int number = tag(widget))
            setCaption(widget, getText(number));
        translateChildren(widget);
    }
}

} // namespace

void translateControls(QWidget* window) {
    if (window)
        translateChildren(window);
}

void translateMenu(QMenu* menu) {
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        // Untagged actions keep their text, and the items inside submenus are not visited.
        if (const int number = tag(action))
            action->setText(NormalisedLineEnds(getText(number)));
    }
}
