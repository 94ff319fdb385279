// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/FontDialogUnit.h"

#include "common/DialogsUnit.h"
#include "common/FormsUnit.h"
#include "common/Text.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFontComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lets the user pick a TFont in a modal dialog. The controls themselves hold the face, size and
// style, while the colour is kept in m_color; setSelectedFont fills them, selectedFont reads them
// back and updatePreview redraws the sample after a change. The colour is chosen in Qt's own
// colour dialog, with a translator installed around it that supplies its texts. choose ties this
// together and writes to the caller's font only when the dialog is accepted.
constexpr int kMinSize = 1;
constexpr int kMaxSize = 1638;
// The sample shows face, style and colour; larger sizes would only show a clipped corner.
constexpr int kMaxPreviewPoints = 28;

// Qt's colour dialog asks for its texts by their English source: while it is open they come
// from the string table, so that it follows the language like the program's own windows.
class TColourDialogTexts : public QTranslator {
public:
    // No translation file is loaded, so the base class would report this translator as empty
    // although translate does supply texts.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        static const std::pair<const char*, int> colourDialog[] = {
            {"&Basic colors", 334},
            {"&Custom colors", 335},
            {"&Add to Custom Colors", 336},
            {"&Pick Screen Color", 337},
            {"Hu&e:", 338},
            {"&Sat:", 339},
            {"&Val:", 340},
            {"&Red:", 341},
            {"&Green:", 342},
            {"Bl&ue:", 343},
            {"A&lpha channel:", 344},
            {"&HTML:", 345},
            {"Cursor at %1, %2\nPress ESC to cancel", 346},
        };
        // The dialog's OK and Cancel buttons.
        static const std::pair<const char*, int> buttons[] = {{"OK", 5}, {"Cancel", 6}};
        // The source text must match in full, including "&" and line breaks. A null string for an
        // unknown text lets Qt go on to other translators and finally to the source text itself.
        const auto find = [source](const auto& table) {
            for (const auto& [english, number] : table)
                if (qstrcmp(source, english) == 0)
                    return NormalisedLineEnds(getText(number));
            return QString();
        };
        // The context limits the replacement to the colour dialog and the standard buttons, so the
        // same words asked for elsewhere are left alone.
        if (qstrcmp(context, "QColorDialog") == 0)
            return find(colourDialog);
        if (qstrcmp(context, "QPlatformTheme") == 0)
            return find(buttons);
        return QString();
    }
};

QIcon swatch(const QColor& color) {
    QPixmap pixmap(24, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(color);
    // A one-pixel outline is drawn on the far edge of the rectangle, so the rectangle is made one
    // pixel smaller each way: 23 by 13 fills the 24 by 14 pixmap without losing the right and
    // bottom border.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent) {
    // Above the topmost notes, which would otherwise cover it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(323));
    // The order matters: translateControls finds only controls that already exist, and
    // setSelectedFont writes into them.
    buildControls();
    translateControls(this);
    setSelectedFont(TFont());
}

TFontDialog::~TFontDialog() = default;

// Controls with a tag are created with their entry number as caption, which translateControls
// replaces afterwards. The signals are connected at the end, when every control that updatePreview
// reads exists.
void TFontDialog::buildControls() {
    cbFace = new QFontComboBox(this);
    cbFace->setObjectName(QStringLiteral("cbFace"));
    cbFace->setEditable(true);
    // A typed face name is used as it is but not added to the list of installed faces.
    cbFace->setInsertPolicy(QComboBox::NoInsert);
    cbFace->setMinimumWidth(220);
    lFaceShown = new QLabel(this);
    lFaceShown->setObjectName(QStringLiteral("lFaceShown"));
    lFaceShown->setTextFormat(Qt::PlainText);
    lFaceShown->setWordWrap(true);
    lFaceShown->hide();
    auto* faceLabel = new QLabel(QStringLiteral("324"), this);
    setTag(faceLabel, 324);
    // The buddy gives the label's "&" shortcut a target: the key pressed for "&Font:" moves the
    // focus to the face box.
    faceLabel->setBuddy(cbFace);

    eSize = new QSpinBox(this);
    eSize->setObjectName(QStringLiteral("eSize"));
    eSize->setRange(kMinSize, kMaxSize);
    eSize->setMinimumWidth(70);
    auto* sizeLabel = new QLabel(QStringLiteral("325"), this);
    setTag(sizeLabel, 325);
    sizeLabel->setBuddy(eSize);

    auto* styleBox = new QGroupBox(QStringLiteral("326"), this);
    setTag(styleBox, 326);
    const auto check = [styleBox](const char* name, int number) {
        return CreateTaggedCheckBox(styleBox, name, number);
    };
    cbBold = check("cbBold", 327);
    cbItalic = check("cbItalic", 328);
    cbUnderline = check("cbUnderline", 329);
    cbStrikeOut = check("cbStrikeOut", 330);
    bColor = new QPushButton(QStringLiteral("331"), styleBox);
    setTag(bColor, 331);
    bColor->setObjectName(QStringLiteral("bColor"));
    // In a dialog, a push button would otherwise become the default button while it has the focus,
    // and Enter would open the colour dialog instead of pressing OK.
    bColor->setAutoDefault(false);
    auto* styleGrid = new QGridLayout(styleBox);
    // At their own width: a check box reacts only to its box and caption.
    styleGrid->addWidget(cbBold, 0, 0, Qt::AlignLeft);
    styleGrid->addWidget(cbItalic, 0, 1, Qt::AlignLeft);
    styleGrid->addWidget(cbUnderline, 1, 0, Qt::AlignLeft);
    styleGrid->addWidget(cbStrikeOut, 1, 1, Qt::AlignLeft);
    styleGrid->addWidget(bColor, 2, 0, 1, 2, Qt::AlignLeft);

    auto* sampleBox = new QGroupBox(QStringLiteral("332"), this);
    setTag(sampleBox, 332);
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
    top->addWidget(lFaceShown, 2, 0, 1, 2);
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

    // Fires both when a face is picked from the list and when its name is typed, so the sample
    // follows each keystroke.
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
    // Called directly because the controls signal only when their value changes, and a new colour
    // has no signal at all. Updates set off by the lines above may still have used the old colour;
    // this one puts it right.
    updatePreview();
}

TFont TFontDialog::selectedFont() const {
    TFont font;
    const QString face = cbFace->currentText().trimmed();
    // An empty face field leaves the name that a new TFont starts with.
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
    // This TFont only carries m_color, so that drawColor can turn it into a QColor with the
    // dialog's palette.
    current.Color = m_color;
    TColourDialogTexts texts;
    // Installed before the dialog is constructed, since that is when it first asks for its texts.
    QCoreApplication::installTranslator(&texts);
    // Removes the translator on every way out, including an exception. Declared after texts and
    // before dialog, it runs once the dialog is gone and while texts still exists.
    const auto removeTexts = qScopeGuard([&texts] { QCoreApplication::removeTranslator(&texts); });
    QColorDialog dialog(current.drawColor(&palette()), this);
    // A native dialog of the platform would not take its texts from the translator.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(333));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Cancelling leaves m_color and the sample unchanged.
    if (Dialogs::execModal(dialog) == QDialog::Accepted && dialog.selectedColor().isValid())
        setColor(ColorToWin(dialog.selectedColor()));
}

void TFontDialog::updatePreview() {
    const TFont font = selectedFont();
    // Only the sample is capped: a font of size 72 is drawn at 28, while selectedFont still
    // returns 72.
    const QFont drawn = font.toQFont(std::min(font.Size, kMaxPreviewPoints));
    // The face the system puts in place of one that is not installed.
    const QString family = QFontInfo(drawn).family();
    const bool replaced = family.compare(font.Name, Qt::CaseInsensitive) != 0;
    // Both values are filled in by one arg call, so a "%2" inside the typed face name is not taken
    // for a placeholder.
    lFaceShown->setText(replaced ? getText(358).arg(font.Name, family) : QString());
    lFaceShown->setVisible(replaced);
    lPreview->setFont(drawn);
    QPalette p = lPreview->palette();
    p.setColor(QPalette::WindowText, font.drawColor(&palette()));
    lPreview->setPalette(p);
    bColor->setIcon(swatch(font.drawColor(&palette())));
}

bool TFontDialog::choose(TFont& font, QWidget* parent) {
    TFontDialog dialog(parent);
    dialog.setSelectedFont(font);
    // On cancel the caller's font is not touched, so it needs no copy to go back to.
    if (Dialogs::execModal(dialog) != QDialog::Accepted)
        return false;
    font = dialog.selectedFont();
    return true;
}
