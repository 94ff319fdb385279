// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: program name, icon, version and build date, and the product web site.

#include "common/FormsUnit.h"

class QLabel;
class QPushButton;

class TAboutBox : public TTopLevelDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* Image2 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* OKButton = nullptr;

private:
    void FormCreate();
    void OKButtonClick();
    void Label2Click();
    void Image2Click();
};
