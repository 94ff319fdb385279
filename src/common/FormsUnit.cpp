// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FormsUnit.h"

#include "common/IconsUnit.h"
#include "common/Tags.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the widgets and window behaviour that dialogs have in common. TTopLevelDialog ties
// several parts together: its constructor sets the window flags and icon and installs a
// TKeyPreview that hands key presses to the virtual FormKeyDown, and its showEvent centres the
// window. The creating functions parent what they make to the widget or menu passed in, which then
// owns it. Buttons, menu actions and check boxes start with a bare number as text and carry the
// same number as their tag.
constexpr int kStripWidth = 75;
// The picture's 74 pixels and the 1-pixel line beside it add up to the strip's 75.
constexpr QSize kStripPictureSize(74, 158);

} // namespace

int StyleSpacing(const QWidget* widget) {
    const QStyle* style = widget->style();
    // A style may answer -1 when it has no single spacing for all controls; the clamp turns that
    // into 0.
    return std::max(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, widget));
}

QMargins StyleMargins(const QWidget* widget) {
    const QStyle* style = widget->style();
    const auto metric = [&](QStyle::PixelMetric m) {
        return std::max(0, style->pixelMetric(m, nullptr, widget));
    };
    return QMargins(metric(QStyle::PM_LayoutLeftMargin), metric(QStyle::PM_LayoutTopMargin),
                    metric(QStyle::PM_LayoutRightMargin), metric(QStyle::PM_LayoutBottomMargin));
}

TSideStrip CreateSideStrip(QWidget* parent, const QString& lineName) {
    TSideStrip strip;
    strip.panel = new QWidget(parent);
    strip.panel->setObjectName(QStringLiteral("Panel1"));
    strip.panel->setFixedWidth(kStripWidth);
    // A child widget does not paint its Window colour unless this is set; the parent's background
    // would show through.
    strip.panel->setAutoFillBackground(true);
    QPalette white = strip.panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    strip.panel->setPalette(white);

    strip.image = new QLabel(strip.panel);
    strip.image->setObjectName(QStringLiteral("Image1"));
    strip.image->setFixedSize(kStripPictureSize);
    strip.image->setPixmap(SideStripPicture());
    strip.image->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    strip.line = new QFrame(strip.panel);
    strip.line->setObjectName(lineName);
    strip.line->setFixedWidth(1);
    strip.line->setAutoFillBackground(true);
    QPalette grey = strip.line->palette();
    grey.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
    strip.line->setPalette(grey);

    auto* layout = new QHBoxLayout(strip.panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setContentsMargins(0, 0, 0, 0);
    pictureColumn->addWidget(strip.image);
    // The stretch takes the height left under the picture, which stays at the top, while the line
    // sits in the outer layout and runs the full height.
    pictureColumn->addStretch(1);
    layout->addLayout(pictureColumn);
    layout->addWidget(strip.line);
    return strip;
}

TClickLabel::TClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the label that got the press, even when the pointer has left it
    // since; the rect test drops such a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : TClickLabel(text, parent) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
}

QFrame* CreateSunkenLine(QWidget* parent, const QString& name) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The preview is a child of the window and is destroyed with it, so a caller can create it with
// new and keep no pointer. Controls that exist already are watched from here.
TKeyPreview::TKeyPreview(QWidget* window, std::function<bool(QKeyEvent*)> handler)
    : QObject(window), m_window(window), m_handler(std::move(handler)) {
    watch(window);
}

void TKeyPreview::watch(QObject* object) {
    // Installing again only moves the filter to the front: each object is seen once.
    object->installEventFilter(this);
    // findChildren goes down through all levels. The preview is itself a child of the window and
    // is left out, so that it does not filter its own events.
    for (QObject* child : object->findChildren<QObject*>())
        if (child != this)
            child->installEventFilter(this);
}

bool TKeyPreview::eventFilter(QObject* watched, QEvent* event) {
    // Qt tells only the direct parent of a new child, so the filter has to sit on every descendant
    // to notice additions deeper down.
    if (event->type() == QEvent::ChildAdded) {
        // Sent as the child is made or moved in, before it can take a key.
        watch(static_cast<QChildEvent*>(event)->child());
    } else if (event->type() == QEvent::KeyPress) {
        // Layouts and other objects that are not widgets are watched too, hence the cast. A menu
        // or dialog parented to this window is a window of its own, and its keys are not offered
        // to the handler.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == m_window && m_handler(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void SetTopLevelWindowFlags(QWidget* window, TTitleBar titleBar) {
    // CustomizeWindowHint turns off the default title bar parts, so those wanted have to be named
    // one by one.
    Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    if (titleBar == TTitleBar::WithCloseButton)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Qt hides a visible window when its flags change, so this belongs before the first show.
    window->setWindowFlags(flags);
}

void CentreOnScreen(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A top-level widget's position is its frame's top-left corner.
    const QRect frame = window->frameGeometry();
    // The distance between the two centres is added to the frame's present corner. With a work
    // area of 1920 x 1040 at 0,0 and a 400 x 200 frame at 100,100 this gives 959 - 299 + 100 = 760
    // and 519 - 199 + 100 = 420.
    window->move(screen->availableGeometry().center() - frame.center() + frame.topLeft());
}

QPoint BesidePosition(const QRect& target, const QSize& frame, const QRect& area, int gap) {
    // Edges as exclusive right and bottom, so that sizes add up.
    const int areaRight = area.x() + area.width(), areaBottom = area.y() + area.height();
    const int targetRight = target.x() + target.width(), targetBottom = target.y() + target.height();
    const int w = frame.width(), h = frame.height();
    struct Side {
        // Pixels left on that side after the gap and the frame, negative when they do not fit. For
        // an area of 1000 x 800 at 0,0, a 200 x 100 target at 100,300, a 300 x 200 frame and a gap
        // of 10, the sides have 390, -210, 190 and 90: the right wins, at 310,250.
        int spare;
        QPoint at;
    };
    // Centred on the target, the frame may still stick out of the area when the target is near an
    // edge; the clamp at the end corrects that.
    const int alongX = target.x() + (target.width() - w) / 2;
    const int alongY = target.y() + (target.height() - h) / 2;
    // In order of preference when two have the same room.
    const Side sides[] = {
        {areaRight - targetRight - gap - w, {targetRight + gap, alongY}},
        {target.x() - area.x() - gap - w, {target.x() - gap - w, alongY}},
        {areaBottom - targetBottom - gap - h, {alongX, targetBottom + gap}},
        {target.y() - area.y() - gap - h, {alongX, target.y() - gap - h}},
    };
    // The strict comparison below keeps the earlier side on a tie: right, left, below, above.
    const Side* best = &sides[0];
    for (const Side& side : sides)
        if (side.spare > best->spare)
            best = &side;
    if (best->spare < 0)
        return QPoint(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
    // Inside the area; a frame larger than the area keeps its top-left corner in it.
    const auto inside = [](int v, int low, int size, int room) {
        // The lower bound is applied last and wins: a size of 1200 in a room of 1000 gives low -
        // 200 first, then low.
        return std::max(low, std::min(v, low + room - size));
    };
    return QPoint(inside(best->at.x(), area.x(), w, area.width()),
                  inside(best->at.y(), area.y(), h, area.height()));
}

TTopLevelDialog::TTopLevelDialog(TTitleBar titleBar, QWidget* parent) : QDialog(parent) {
    SetTopLevelWindowFlags(this, titleBar);
    setWindowIcon(ProgramIcon());
    // Made before the controls, it watches each control as it is added.
    new TKeyPreview(this, [this](QKeyEvent* event) { return FormKeyDown(event); });
}

// Called through the preview's lambda when a key arrives, so a derived dialog's override is used.
// An override has to pass on the keys it does not take, or Escape is no longer handled here.
bool TTopLevelDialog::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

void TTopLevelDialog::showEvent(QShowEvent* event) {
    // Not when the window system maps it back (a restored window stays where the user put it).
    if (!event->spontaneous())
        CentreOnScreen(this);
    QDialog::showEvent(event);
}

QPushButton* CreateOkButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("5"), parent);
    button->setObjectName(QStringLiteral("bOk"));
    setTag(button, 5);
    button->setDefault(true);
    button->setAutoDefault(true);
    return button;
}

QPushButton* CreateCancelButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("6"), parent);
    button->setObjectName(QStringLiteral("bCancel"));
    setTag(button, 6);
    // Without auto-default, Enter goes to the default button OK even while Cancel has the focus.
    button->setAutoDefault(false);
    return button;
}

QAction* AddTaggedAction(QMenu* menu, int number, int image) {
    QAction* a = menu->addAction(QString::number(number));
    setTag(a, number);
    // MenuIcon gives an empty icon for an index above 4, so such an action shows no picture
    // either.
    if (image >= 0)
        a->setIcon(MenuIcon(image));
    return a;
}

QCheckBox* CreateTaggedCheckBox(QWidget* parent, const char* name, int number) {
    auto* box = new QCheckBox(QString::number(number), parent);
    box->setObjectName(QLatin1String(name));
    setTag(box, number);
    return box;
}
