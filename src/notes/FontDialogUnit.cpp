#include "notes/FontDialogUnit.h"

#include "app/DialogsUnit.h"
#include "app/FormsUnit.h"
#include "localisation/TranslationsUnit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMinSize = 1;
constexpr int kMaxSize = 1638;
// The sample shows face, style and colour; larger sizes would only show a clipped corner.
constexpr int kMaxPreviewPoints = 28;

QIcon swatch(const QColor& color) {
    QPixmap pixmap(24, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(color);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent) {
    // Above the topmost notes, which would otherwise cover it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("Font"));
    buildControls();
    translateControls(this);
    setSelectedFont(TFont());
}

TFontDialog::~TFontDialog() = default;

void TFontDialog::buildControls() {
    cbFace = new QFontComboBox(this);
    cbFace->setObjectName(QStringLiteral("cbFace"));
    cbFace->setEditable(true);
    cbFace->setInsertPolicy(QComboBox::NoInsert);
    cbFace->setMinimumWidth(220);
    auto* faceLabel = new QLabel(tr("&Font:"), this);
    faceLabel->setBuddy(cbFace);

    eSize = new QSpinBox(this);
    eSize->setObjectName(QStringLiteral("eSize"));
    eSize->setRange(kMinSize, kMaxSize);
    eSize->setMinimumWidth(70);
    auto* sizeLabel = new QLabel(tr("&Size:"), this);
    sizeLabel->setBuddy(eSize);

    auto* styleBox = new QGroupBox(tr("Style and effects"), this);
    const auto check = [styleBox](const char* name, const QString& text) {
        auto* box = new QCheckBox(text, styleBox);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    cbBold = check("cbBold", tr("&Bold"));
    cbItalic = check("cbItalic", tr("&Italic"));
    cbUnderline = check("cbUnderline", tr("&Underline"));
    cbStrikeOut = check("cbStrikeOut", tr("Stri&keout"));
    bColor = new QPushButton(tr("&Colour..."), styleBox);
    bColor->setObjectName(QStringLiteral("bColor"));
    bColor->setAutoDefault(false);
    auto* styleGrid = new QGridLayout(styleBox);
    // At their own width: a check box reacts only to its box and caption.
    styleGrid->addWidget(cbBold, 0, 0, Qt::AlignLeft);
    styleGrid->addWidget(cbItalic, 0, 1, Qt::AlignLeft);
    styleGrid->addWidget(cbUnderline, 1, 0, Qt::AlignLeft);
    styleGrid->addWidget(cbStrikeOut, 1, 1, Qt::AlignLeft);
    styleGrid->addWidget(bColor, 2, 0, 1, 2, Qt::AlignLeft);

    auto* sampleBox = new QGroupBox(tr("Sample"), this);
    lPreview = new QLabel(QStringLiteral("AaBbYyZz"), sampleBox);
    lPreview->setObjectName(QStringLiteral("lPreview"));
    lPreview->setAlignment(Qt::AlignCenter);
    lPreview->setTextFormat(Qt::PlainText);
    // A large sample is clipped instead of growing the dialog.
    lPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    lPreview->setMinimumHeight(64);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->addWidget(lPreview);

    bOk = CreateOkButton(this);
    bCancel = CreateCancelButton(this);
    for (QPushButton* b : {bOk, bCancel})
        b->setMinimumSize(75, 25);

    auto* top = new QGridLayout;
    top->addWidget(faceLabel, 0, 0);
    top->addWidget(sizeLabel, 0, 1);
    top->addWidget(cbFace, 1, 0);
    top->addWidget(eSize, 1, 1);
    top->setColumnStretch(0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bCancel);

    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(styleBox);
    root->addWidget(sampleBox, 1);
    root->addLayout(buttons);

    connect(cbFace, &QComboBox::editTextChanged, this, &TFontDialog::updatePreview);
    connect(eSize, &QSpinBox::valueChanged, this, &TFontDialog::updatePreview);
    for (QCheckBox* box : {cbBold, cbItalic, cbUnderline, cbStrikeOut})
        connect(box, &QCheckBox::toggled, this, &TFontDialog::updatePreview);
    connect(bColor, &QPushButton::clicked, this, &TFontDialog::bColorClick);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFontDialog::setSelectedFont(const TFont& font) {
    // Sizes outside the usual range stay as they are unless the user changes them.
    eSize->setRange(std::min(kMinSize, font.Size), std::max(kMaxSize, font.Size));
    eSize->setValue(font.Size);
    cbFace->setCurrentFont(QFont(font.Name));
    // The face combo box would put the nearest installed family in place of a missing one.
    cbFace->setEditText(font.Name);
    cbBold->setChecked(font.Style & fsBold);
    cbItalic->setChecked(font.Style & fsItalic);
    cbUnderline->setChecked(font.Style & fsUnderline);
    cbStrikeOut->setChecked(font.Style & fsStrikeOut);
    m_color = font.Color;
    updatePreview();
}

TFont TFontDialog::selectedFont() const {
    TFont font;
    const QString face = cbFace->currentText().trimmed();
    font.Name = face.isEmpty() ? font.Name : face;
    font.Size = eSize->value();
    font.Color = m_color;
    font.Style = (cbBold->isChecked() ? fsBold : 0) | (cbItalic->isChecked() ? fsItalic : 0) |
                 (cbUnderline->isChecked() ? fsUnderline : 0) | (cbStrikeOut->isChecked() ? fsStrikeOut : 0);
    return font;
}

void TFontDialog::setColor(qint32 color) {
    m_color = color;
    updatePreview();
}

void TFontDialog::bColorClick() {
    TFont current;
    current.Color = m_color;
    QColorDialog dialog(current.drawColor(&palette()), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (Dialogs::execModal(dialog) == QDialog::Accepted && dialog.selectedColor().isValid())
        setColor(ColorToWin(dialog.selectedColor()));
}

void TFontDialog::updatePreview() {
    const TFont font = selectedFont();
    lPreview->setFont(font.toQFont(std::min(font.Size, kMaxPreviewPoints)));
    QPalette p = lPreview->palette();
    p.setColor(QPalette::WindowText, font.drawColor(&palette()));
    lPreview->setPalette(p);
    bColor->setIcon(swatch(font.drawColor(&palette())));
}

bool TFontDialog::choose(TFont& font, QWidget* parent) {
    TFontDialog dialog(parent);
    dialog.setSelectedFont(font);
    if (Dialogs::execModal(dialog) != QDialog::Accepted)
        return false;
    font = dialog.selectedFont();
    return true;
}
