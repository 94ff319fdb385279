// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The font choice of the note properties: face, size, bold, italic, underline, strike-out
// and colour, which Qt's own font dialog does not offer.

#include "common/GlobalsUnit.h"

#include <QDialog>

class QCheckBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TFontDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFontDialog(QWidget* parent = nullptr);
    ~TFontDialog() override;

    void setSelectedFont(const TFont& font);
    // The font as chosen; the face and colour stay as preset until the user changes them,
    // also a face that is not installed and a system colour.
    TFont selectedFont() const;

    // Runs the dialog modally, preset to `font`; true and `font` replaced when confirmed.
    static bool choose(TFont& font, QWidget* parent = nullptr);

    QFontComboBox* cbFace = nullptr;
    // Under the face: the face the text is really drawn with, when the chosen one is not
    // installed ("Tahoma (shown as DejaVu Sans)"); hidden otherwise.
    QLabel* lFaceShown = nullptr;
    QSpinBox* eSize = nullptr;
    QCheckBox* cbBold = nullptr;
    QCheckBox* cbItalic = nullptr;
    QCheckBox* cbUnderline = nullptr;
    QCheckBox* cbStrikeOut = nullptr;
    QPushButton* bColor = nullptr;
    QLabel* lPreview = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;

    // Opens the colour choice for bColor.
    void bColorClick();
    // Sets the colour as if chosen by the user (0x00BBGGRR).
    void setColor(qint32 color);

private:
    void buildControls();
    void updatePreview();

    qint32 m_color = 0;
};
