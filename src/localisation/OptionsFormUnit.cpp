#include "localisation/OptionsFormUnit.h"

#include "app/GlobalsUnit.h"
#include "app/IconsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The design's client area; longer captions may widen it.
constexpr QSize kDesignSize(445, 372);
constexpr int kStripWidth = 75;
constexpr int kBandHeight = 45;

} // namespace

TOptionsForm::TOptionsForm(std::function<void()> startUpdateCheck, QWidget* parent)
    : QDialog(parent), m_startUpdateCheck(std::move(startUpdateCheck)) {
    // No close button and no system menu: the dialog ends through its own buttons. An
    // ordinary top-level window rather than a transient dialog, so that it has its own
    // taskbar entry while the program shows no main window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(ProgramIcon());
    buildControls();
    FormCreate();
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::buildControls() {
    QFont formFont;
    formFont.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    formFont.setPixelSize(11);
    setFont(formFont);

    // Left strip: white, with the picture at its top and a grey line along its right edge.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(kStripWidth);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(74, 158);
    Image1->setPixmap(SideStripPicture());
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(1);
    Panel2->setAutoFillBackground(true);
    QPalette grey = Panel2->palette();
    grey.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
    Panel2->setPalette(grey);
    auto* stripLayout = new QHBoxLayout(Panel1);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setContentsMargins(0, 0, 0, 0);
    pictureColumn->addWidget(Image1);
    pictureColumn->addStretch(1);
    stripLayout->addLayout(pictureColumn);
    stripLayout->addWidget(Panel2);

    GroupBox1 = new QGroupBox(QStringLiteral("99"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    setTag(GroupBox1, 99);
    GroupBox1->setMinimumHeight(87);
    cbLanguage = new QComboBox(GroupBox1);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setEditable(false);
    cbLanguage->setMaxVisibleItems(14);
    Label3 = new QLabel(QStringLiteral("102"), GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    setTag(Label3, 102);
    Label4 = new QLabel(QStringLiteral("103"), GroupBox1);
    Label4->setObjectName(QStringLiteral("Label4"));
    setTag(Label4, 103);
    QFont linkFont = Label4->font();
    linkFont.setUnderline(true);
    Label4->setFont(linkFont);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(blue);
    Label4->setCursor(Qt::PointingHandCursor);
    auto* groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(12, 8, 12, 8);
    groupLayout->setSpacing(3);
    groupLayout->addWidget(cbLanguage);
    groupLayout->addSpacing(3);
    groupLayout->addWidget(Label3);
    groupLayout->addWidget(Label4);
    groupLayout->addStretch(1);

    const auto checkBox = [this](const char* name, int number) {
        auto* box = new QCheckBox(QString::number(number), this);
        box->setObjectName(QLatin1String(name));
        setTag(box, number);
        return box;
    };
    cbAutoUpdate = checkBox("cbAutoUpdate", 107);
    cbAutostart = checkBox("cbAutostart", 105);
    cbsysTray = checkBox("cbsysTray", 106);
    cbSOT = checkBox("cbSOT", 104);
    // Kept for their translations; nothing offers or reads these settings.
    cbsysTray->setVisible(false);
    cbSOT->setVisible(false);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(11, 6, 10, 6);
    content->setSpacing(6);
    content->addWidget(GroupBox1);
    auto* checks = new QVBoxLayout;
    checks->setContentsMargins(2, 0, 0, 0);
    checks->setSpacing(6);
    checks->addWidget(cbAutoUpdate);
    checks->addWidget(cbAutostart);
    checks->addWidget(cbsysTray);
    checks->addWidget(cbSOT);
    content->addLayout(checks);
    content->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(Panel1);
    body->addLayout(content, 1);

    Bevel2 = new QFrame(this);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);

    bOk = new QPushButton(QStringLiteral("5"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    setTag(bOk, 5);
    bOk->setDefault(true);
    bOk->setAutoDefault(true);
    bCancel = new QPushButton(QStringLiteral("6"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    setTag(bCancel, 6);
    bCancel->setAutoDefault(false);
    for (QPushButton* b : {bOk, bCancel})
        b->setMinimumSize(75, 25);

    auto* band = new QHBoxLayout;
    band->setContentsMargins(10, 10, 10, 8);
    band->setSpacing(10);
    band->addStretch(1);
    band->addWidget(bOk);
    band->addWidget(bCancel);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(kBandHeight - 2);
    bottom->setLayout(band);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(body, 1);
    root->addWidget(Bevel2);
    root->addWidget(bottom);

    setTabOrder(cbLanguage, cbAutoUpdate);
    setTabOrder(cbAutoUpdate, cbSOT);
    setTabOrder(cbSOT, cbAutostart);
    setTabOrder(cbAutostart, cbsysTray);
    setTabOrder(cbsysTray, bOk);
    setTabOrder(bOk, bCancel);

    connect(cbLanguage, &QComboBox::activated, this, &TOptionsForm::cbLanguageClick);
    connect(bOk, &QPushButton::clicked, this, [this] {
        // The result is OK whatever the handler does, as with a button that closes
        // its form.
        struct CloseWithOk {
            TOptionsForm* form;
            ~CloseWithOk() { form->accept(); }
        } closeWithOk{this};
        bOkClick();
    });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The form sees key presses before its controls, and Label4 acts as a link.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TOptionsForm::setCaption() {
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(1));
}

void TOptionsForm::fitSize() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(kDesignSize.expandedTo(layout()->minimumSize()));
}

void TOptionsForm::FormCreate() {
    setCaption();
    cbAutostart->setChecked(GetAutostart());
    translateControls(this);
    cbAutoUpdate->setChecked(AutoUpdate);
    refreshLocaleList();
    m_locales = LocaleList;
    LanguageAtOpen.clear();
    int selected = -1;
    for (const TLocaleEntry& entry : m_locales) {
        cbLanguage->addItem(entry.displayName);
        if (entry.fileName == CurrentLanguage) {
            LanguageAtOpen = entry.fileName;
            selected = cbLanguage->count() - 1;
        }
    }
    cbLanguage->setCurrentIndex(selected);
    fitSize();
}

void TOptionsForm::cbLanguageClick(int index) {
    if (index < 0 || index >= m_locales.size())
        return;
    const QString fileName = m_locales.at(index).fileName;
    // A language that cannot be applied leaves what was done so far, without a message.
    try {
        selectLanguage(fileName);
        translateControls(this);
        setCaption();
        CurrentLanguage = fileName;
        fitSize();
    } catch (...) {
    }
}

void TOptionsForm::Label4Click() {
    OpenWebPage(ProductSiteUrl(QStringLiteral("index.php?page=support-format-translations")));
}

void TOptionsForm::bOkClick() {
    SetAutostart(cbAutostart->isChecked());
    const bool wasOn = AutoUpdate;
    AutoUpdate = cbAutoUpdate->isChecked();
    if (!wasOn && AutoUpdate && m_startUpdateCheck)
        m_startUpdateCheck();
}

void TOptionsForm::done(int result) {
    if (result != QDialog::Accepted) {
        try {
            selectLanguage(LanguageAtOpen);
        } catch (...) {
        }
        CurrentLanguage = LanguageAtOpen;
    }
    QDialog::done(result);
}

bool TOptionsForm::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
        if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
        if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            Label4->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            Label4Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TOptionsForm::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}

void TOptionsForm::showEvent(QShowEvent* event) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    raise();
    activateWindow();
}
