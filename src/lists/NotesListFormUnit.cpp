// SPDX-License-Identifier: GPL-3.0-or-later
#include "lists/NotesListFormUnit.h"

#include "common/DialogsUnit.h"
#include "common/Errors.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/Tags.h"
#include "common/TextSearch.h"
#include "lists/EarlierVersionsFormUnit.h"
#include "lists/NoteFrameUnit.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NoteMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

TNotesListForm* NotesListForm = nullptr;

namespace {

// The design's client area and list; longer captions or larger fonts may widen them.
constexpr QSize kDesignSize(538, 353);
constexpr QSize kListSize(445, 292);

// The style's handle is nearly the colour of the page and its groove darker: when the handle
// fills most of the track (a few rows more than fit), the rest of the groove reads as a
// handle at the other end. Here the handle is drawn darker than the groove.
class TDarkHandleStyle : public QProxyStyle {
public:
    TDarkHandleStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarSlider)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider rest(*bar);
        rest.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        const QRect handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        if (handle.isEmpty())
            return;
        const bool over = bar->activeSubControls & SC_ScrollBarSlider;
        QColor fill = bar->palette.color(QPalette::Mid);
        if (over && (bar->state & State_Sunken))
            fill = fill.darker(125);
        else if (over && (bar->state & State_MouseOver))
            fill = fill.darker(112);
        painter->save();
        painter->setPen(bar->palette.color(QPalette::Dark));
        painter->setBrush(fill);
        painter->drawRect(handle.adjusted(1, 1, -2, -2));
        painter->restore();
    }
};
// The size the user gave the list, for the rest of the run.
QSize g_listSize;

} // namespace

// Caption only, no window buttons: the list closes through Close or Escape.
TNotesListForm::TNotesListForm(QWidget* parent) : TTopLevelDialog(TTitleBar::CaptionOnly, parent) {
    buildControls();
    FormCreate();
}

TNotesListForm::~TNotesListForm() {
    // FormDestroy: the rows go, last first; the notes stay.
    ActiveFrame = nullptr;
    const QList<TNoteFrame*> rows = Frames();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        m_rowsLayout->removeWidget(*it);
        delete *it;
    }
    if (NotesListForm == this)
        NotesListForm = nullptr;
}

void TNotesListForm::buildControls() {
    const TSideStrip strip = CreateSideStrip(this, QStringLiteral("Panel3"));
    Panel1 = strip.panel;
    Image1 = strip.image;
    Panel3 = strip.line;

    // The list: rows stacked from the top, each as wide as the visible area.
    NotesList = new QScrollArea(this);
    NotesList->setObjectName(QStringLiteral("NotesList"));
    NotesList->setWidgetResizable(true);
    NotesList->setMinimumSize(kListSize);
    NotesList->setBackgroundRole(QPalette::Base);
    NotesList->setFrameShape(QFrame::StyledPanel);
    NotesList->setFrameShadow(QFrame::Sunken);
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("Rows"));
    m_rows->setBackgroundRole(QPalette::Base);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    NotesList->setWidget(m_rows);
    NotesList->viewport()->setBackgroundRole(QPalette::Base);
    auto* barStyle = new TDarkHandleStyle;
    barStyle->setParent(this);
    NotesList->verticalScrollBar()->setStyle(barStyle);

    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    eSearch->setClearButtonEnabled(true);
    connect(eSearch, &QLineEdit::textChanged, this, &TNotesListForm::eSearchChange);
    connect(eSearch, &QLineEdit::returnPressed, this, &TNotesListForm::eSearchEnter);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &TNotesListForm::FocusSearch);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(StyleMargins(this));
    content->addWidget(eSearch);
    content->addWidget(NotesList, 1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(Panel1);
    body->addLayout(content, 1);

    Bevel2 = CreateSunkenLine(this, QStringLiteral("Bevel2"));

    const auto button = [this](const char* name, int number, int width) {
        auto* b = new QPushButton(QString::number(number), this);
        b->setObjectName(QLatin1String(name));
        setTag(b, number);
        b->setAutoDefault(false);
        b->setProperty("designWidth", width);
        return b;
    };
    Button2 = button("Button2", 8, 83);
    bDelete = button("bDelete", 9, 83);
    bProps = button("bProps", 2, 83);
    Button1 = button("Button1", 7, 75);
    bVersions = button("bVersions", 360, 83);

    auto* band = new QHBoxLayout;
    band->setContentsMargins(StyleMargins(this));
    band->setSpacing(StyleSpacing(this));
    band->addWidget(Button2);
    band->addWidget(bDelete);
    band->addWidget(bProps);
    band->addWidget(bVersions);
    band->addStretch(1);
    band->addWidget(Button1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(body, 1);
    root->addWidget(Bevel2);
    root->addLayout(band);

    connect(Button2, &QPushButton::clicked, this, &TNotesListForm::Button2Click);
    connect(bDelete, &QPushButton::clicked, this, &TNotesListForm::bDeleteClick);
    connect(bProps, &QPushButton::clicked, this, &TNotesListForm::bPropsClick);
    connect(Button1, &QPushButton::clicked, this, &TNotesListForm::Button1Click);
    connect(bVersions, &QPushButton::clicked, this, &TNotesListForm::bVersionsClick);
}

void TNotesListForm::FormCreate() {
    translateControls(this);
    // The design's widths, or what a longer caption needs.
    for (QPushButton* b : {Button2, bDelete, bProps, bVersions, Button1})
        b->setFixedSize(
            std::max(b->property("designWidth").toInt(), b->fontMetrics().horizontalAdvance(b->text()) + 16),
            std::max(25, b->sizeHint().height()));
    if (NoteCollection)
        for (TNoteForm* note : std::as_const(NoteCollection->Items))
            addRow(note);
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(300));
    eSearch->setPlaceholderText(getText(372));
    // The design's size and the search field above the rows; the user may make it larger.
    const QSize least = (kDesignSize + QSize(0, eSearch->sizeHint().height() + StyleSpacing(this)))
                            .expandedTo(layout()->minimumSize());
    setMinimumSize(least);
    resize(g_listSize.isValid() ? g_listSize.expandedTo(least) : least);
    SelectFrame(nullptr);
}

TNoteFrame* TNotesListForm::addRow(TNoteForm* note) {
    auto* row = new TNoteFrame(m_rows);
    row->NoteWindow = note;
    connect(row, &TNoteFrame::selectRequested, this, &TNotesListForm::SelectFrame);
    connect(row, &TNoteFrame::propertiesRequested, this, &TNotesListForm::bPropsClick);
    // Before the closing stretch: the rows stand in the order they were added.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
    row->show(); // a layout shows a widget added to a visible parent only later
    row->UpdateFrame();
    return row;
}

QList<TNoteFrame*> TNotesListForm::Frames() const {
    QList<TNoteFrame*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto* row = qobject_cast<TNoteFrame*>(m_rowsLayout->itemAt(i)->widget()))
            rows << row;
    return rows;
}

void TNotesListForm::FormShow() {
    const QList<TNoteFrame*> rows = Frames();
    SelectFrame(rows.isEmpty() ? nullptr : rows.first());
    raise();
    activateWindow();
}

void TNotesListForm::showEvent(QShowEvent* event) {
    TTopLevelDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TNotesListForm::SelectFrame(TNoteFrame* frame) {
    bDelete->setEnabled(frame);
    bProps->setEnabled(frame);
    if (frame == ActiveFrame)
        return;
    if (ActiveFrame)
        ActiveFrame->SetSelected(false);
    ActiveFrame = frame;
    if (frame)
        frame->SetSelected(true);
}

void TNotesListForm::done(int result) {
    g_listSize = size();
    for (const QPointer<TNoteForm>& note : std::as_const(m_inFront))
        if (note)
            note->LeaveFront();
    m_inFront.clear();
    TTopLevelDialog::done(result);
}

void TNotesListForm::FocusSearch() {
    eSearch->setFocus(Qt::ShortcutFocusReason);
    eSearch->selectAll();
}

QList<TNoteFrame*> TNotesListForm::ShownFrames() const {
    QList<TNoteFrame*> rows = Frames();
    rows.removeIf([](const TNoteFrame* row) { return row->isHidden(); });
    return rows;
}

void TNotesListForm::eSearchChange() {
    const TTextSearch search(eSearch->text());
    for (TNoteFrame* row : Frames()) {
        const TNoteForm* note = row->NoteWindow;
        row->setHidden(!search.matches(note ? note->Text : QString()));
    }
    // The selection follows what can be seen.
    const QList<TNoteFrame*> shown = ShownFrames();
    if (!ActiveFrame || ActiveFrame->isHidden())
        SelectFrame(shown.isEmpty() ? nullptr : shown.first());
    scrollTo(0);
}

void TNotesListForm::eSearchEnter() {
    const QList<TNoteFrame*> shown = ShownFrames();
    if (shown.size() != 1)
        return;
    TNoteFrame* row = shown.first();
    SelectFrame(row);
    TNoteForm* note = row->NoteWindow;
    if (!note)
        return;
    if (!note->isVisible())
        row->cbVisible->setChecked(true); // as the row's own box does it, place kept
    // In front of the list, which stands in the topmost band, until the list closes.
    note->BringToFront();
    m_inFront.append(note);
    // A window the window manager is still mapping may take no place in the stack yet.
    QTimer::singleShot(150, note, [note] { note->raise(); });
}

void TNotesListForm::scrollTo(int position) {
    // The scroll range must include a row added just now.
    m_rowsLayout->activate();
    // The area learns the new height from a posted layout request; take it now.
    QCoreApplication::sendPostedEvents(NotesList->viewport(), QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(NotesList, QEvent::LayoutRequest);
    QScrollBar* bar = NotesList->verticalScrollBar();
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void TNotesListForm::Button2Click() {
    if (!NoteCollection)
        return;
    TNoteForm* note = NoteCollection->AddNote();
    if (!note)
        return;
    TNoteFrame* row = addRow(note);
    SelectFrame(row);
    scrollTo(std::numeric_limits<int>::max());
}

void TNotesListForm::bDeleteClick() {
    if (!ActiveFrame || !ActiveFrame->NoteWindow)
        return;
    // Just right of the list window.
    const QRect frame = frameGeometry();
    if (ConfirmDeleteNote(*ActiveFrame->NoteWindow, QPoint(frame.x() + frame.width() + 5, frame.y())))
        RemoveActiveClock();
}

void TNotesListForm::RemoveActiveClock() {
    TNoteFrame* row = ActiveFrame;
    if (!row)
        return;
    if (TNoteForm* note = row->NoteWindow) {
        // A note that cannot be kept in the archive stays, and so does its row.
        try {
            if (NoteCollection)
                NoteCollection->DeleteNote(note);
            else
                delete note;
        } catch (const TacklyError& e) {
            Dialogs::showError(e.message());
            return;
        }
    }
    m_rowsLayout->removeWidget(row);
    ActiveFrame = nullptr;
    delete row;
    scrollTo(0);
    FormShow();
}

bool TNotesListForm::FormKeyDown(QKeyEvent* event) {
    // Delete in a text field deletes text.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && ActiveFrame &&
        !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        bDeleteClick();
        return true;
    }
    return TTopLevelDialog::FormKeyDown(event);
}

void TNotesListForm::bVersionsClick() {
    {
        TEarlierVersionsForm form;
        Dialogs::execModal(form);
    }
    rebuildRows();
}

void TNotesListForm::rebuildRows() {
    ActiveFrame = nullptr;
    const QList<TNoteFrame*> rows = Frames();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        m_rowsLayout->removeWidget(*it);
        delete *it;
    }
    if (NoteCollection)
        for (TNoteForm* note : std::as_const(NoteCollection->Items))
            addRow(note);
    scrollTo(0);
    FormShow();
}

void TNotesListForm::bPropsClick() {
    TNoteFrame* row = ActiveFrame;
    if (!row)
        return;
    // What fails here leaves the row as it was.
    try {
        if (TNoteForm* note = row->NoteWindow)
            note->ShowProperties();
    } catch (const std::exception& e) {
        qCWarning(lcDialogs).noquote() << "the note's properties failed:" << ExceptionText(e);
    }
    try {
        if (ActiveFrame == row)
            row->UpdateFrame();
    } catch (const std::exception& e) {
        qCWarning(lcDialogs).noquote() << "the row was not read again:" << ExceptionText(e);
    }
}

void TNotesListForm::Button1Click() {
    reject();
}
