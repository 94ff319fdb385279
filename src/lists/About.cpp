// SPDX-License-Identifier: GPL-3.0-or-later
#include "lists/About.h"

#include "common/GlobalsUnit.h"
#include "common/IconsUnit.h"
#include "common/VersionInfoUnit.h"
#include "localisation/OpenLink.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : TTopLevelDialog(TTitleBar::WithCloseButton, parent) {
    setObjectName(QStringLiteral("AboutBox"));

    auto* outer = new QVBoxLayout(this);
    // No margins at the top and sides, so the banner and the line reach the edges; the panel gets
    // its side margins from a row of its own further down.
    outer->setContentsMargins(0, 0, 0, 9);
    outer->setSpacing(0);
    // Ties the dialog to the size its layout asks for: it grows with longer texts, and the user
    // cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* banner = new TClickLabel(QString(), this);
    connect(banner, &TClickLabel::clicked, this, &TAboutBox::Image2Click);
    Image2 = banner;
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setAlignment(Qt::AlignCenter);
    // A child widget does not paint its background by default; without this the white set in the
    // palette would not show.
    Image2->setAutoFillBackground(true);
    QPalette white = Image2->palette();
    white.setColor(QPalette::Window, Qt::white);
    Image2->setPalette(white);
    Image2->setFixedHeight(74);
    Image2->setMinimumWidth(298);
    Image2->setPixmap(BannerPicture());
    outer->addWidget(Image2);

    QFrame* bevel = CreateSunkenLine(this, QStringLiteral("Bevel1"));
    bevel->setFixedHeight(2);
    outer->addWidget(bevel);
    outer->addSpacing(9);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(StyleMargins(this));
    panelLayout->setSpacing(StyleSpacing(this));

    // Made without a parent: the layout it is added to takes ownership, as with the other inner
    // layouts here.
    auto* head = new QHBoxLayout;
    head->setSpacing(2 * StyleSpacing(this));
    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(32, 32);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    head->addWidget(ProgramIcon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    ProductName = new QLabel(panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont bold = ProductName->font();
    bold.setBold(true);
    // Scales the default size by 10/8, so 8 points become 10 and 9 become 11.25, keeping the
    // proportion whatever font the style uses.
    bold.setPointSizeF(bold.pointSizeF() * 10.0 / 8.0);
    ProductName->setFont(bold);
    names->addWidget(ProductName);
    Version = new QLabel(panel);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setTextFormat(Qt::PlainText);
    names->addWidget(Version);
    head->addLayout(names, 1);
    panelLayout->addLayout(head);

    Copyright = new QLabel(panel);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    // Keeps Qt from taking markup-like characters in the text for rich text.
    Copyright->setTextFormat(Qt::PlainText);
    panelLayout->addWidget(Copyright);

    auto* link = new TLinkLabel(QString(), panel);
    connect(link, &TLinkLabel::clicked, this, &TAboutBox::Label2Click);
    Label2 = link;
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    // The alignment keeps the label as wide as its text, so a click in the empty space beside it
    // does not open the site.
    panelLayout->addWidget(Label2, 0, Qt::AlignLeft);

    auto* panelRow = new QHBoxLayout;
    panelRow->setContentsMargins(9, 0, 9, 0);
    panelRow->addWidget(panel);
    outer->addLayout(panelRow);
    outer->addSpacing(6);

    OKButton = new QPushButton(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setMinimumSize(86, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    setTag(OKButton, 5);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    outer->addWidget(OKButton, 0, Qt::AlignHCenter);

    // Has to stay last, since it uses the labels created above.
    FormCreate();
}

void TAboutBox::FormCreate() {
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(3));
    ProductName->setText(AppTitle);
    // The leading :: picks the global function; inside the class the plain name means the label.
    ProgramIcon->setPixmap(::ProgramIcon().pixmap(32, 32));
    Label2->setText(ProductSiteUrl());
    Copyright->setText(VersionInfo.GetStringValue(QStringLiteral("LegalCopyright")));
    translateControls(this);
    // Set after translateControls has run, so that call cannot replace the text put together here.
    Version->setText(getText(10) + QLatin1Char(' ') + VersionInfo.GetFileVersionText() +
                     QStringLiteral("  ") + VersionInfo.GetStringValue(QStringLiteral("FileDate")));
}

void TAboutBox::OKButtonClick() {
    accept();
}
void TAboutBox::Label2Click() {
    OpenLink(ProductSiteUrl());
}
// The banner is ours: it leads to the product web site as well.
void TAboutBox::Image2Click() {
    OpenLink(ProductSiteUrl());
}
