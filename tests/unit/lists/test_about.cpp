// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/IconsUnit.h"
#include "common/VersionInfoUnit.h"
#include "lists/About.h"
#include "localisation/TranslationsUnit.h"

#include "BuildConfig.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <memory>

// Checks the about box at rest and then run modally. The modal test works from inside a dialog
// hook, and UrlCatcher records the pages its links open.
class TestAbout : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<UrlCatcher> pages;

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        InitTranslations();
        // The trailing slash matters: the box is expected to show and open the address without it.
        SiteUrl = QStringLiteral("https://tackly.example.org/");
        pages = std::make_unique<UrlCatcher>();
    }
    // Takes things down in the reverse order of init, so the environment goes last.
    void cleanup() {
        pages.reset();
        FreeTranslations();
        env.reset();
    }

    void contents() {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral("Tackly - About"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Tackly"));
        QVERIFY(box.ProductName->font().bold());
        QCOMPARE(box.Version->text(), QStringLiteral("Version 1.0.0 (Build 746)  " TACKLY_FILE_DATE));
        // Ties the leading word to translated text 10, which the literal above cannot show.
        QVERIFY(box.Version->text().startsWith(getText(10) + QStringLiteral(" 1.0.0 (Build 746)  ")));
        QCOMPARE(box.OKButton->text(), QStringLiteral("OK"));
        QVERIFY(box.OKButton->isDefault());
        QCOMPARE(box.Label2->text(), QStringLiteral("https://tackly.example.org"));
        QVERIFY(box.Copyright->text().startsWith(QStringLiteral("Copyright \u00A9 ")));
        // The program's icon, once the picture resources are part of the build.
        QCOMPARE(box.ProgramIcon->pixmap().isNull(), ProgramIcon().pixmap(32, 32).isNull());
        QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Its own top-level window, so that it gets a taskbar entry of its own.
        QVERIFY(box.isWindow());
        QVERIFY(!box.parentWidget());
        QVERIFY(!box.windowFlags().testFlag(Qt::Tool));
    }

    void closing_data() {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button") << false << int(QDialog::Accepted);
        QTest::newRow("Escape") << true << int(QDialog::Rejected);
    }
    void closing() {
        QFETCH(bool, escape);
        QFETCH(int, result);
        TAboutBox box;
        bool wasCentred = false;
        // execModal does not return until the box closes, so the clicks have to come from this
        // hook while it is open. The cast holds because the box below is the only dialog run here.
        Dialogs::setDialogHook([&](QDialog& d) {
            auto& about = static_cast<TAboutBox&>(d);
            const QRect screen = about.screen()->geometry();
            // The frame's centre may be up to two pixels off in each direction, which leaves room
            // for rounding with odd and even sizes.
            wasCentred = qAbs(about.frameGeometry().center().x() - screen.center().x()) <= 2 &&
                         qAbs(about.frameGeometry().center().y() - screen.center().y()) <= 2;
            // The links open their page and leave the box open.
            QTest::mouseClick(about.Label2, Qt::LeftButton);
            QTest::mouseClick(about.Image2, Qt::LeftButton);
            QVERIFY(about.isVisible());
            if (escape)
                QTest::keyClick(&about, Qt::Key_Escape);
            else
                QTest::mouseClick(about.OKButton, Qt::LeftButton);
        });
        const int answer = Dialogs::execModal(box);
        // The hook refers to local variables, so it is removed before they go out of scope. This
        // comes ahead of the checks because a failing one returns at once.
        Dialogs::setDialogHook(nullptr);
        QCOMPARE(answer, result);
        QVERIFY(wasCentred);
        // One page for each of the two links. The label was clicked first, so its address is at
        // index 0.
        QCOMPARE(pages->urls.size(), 2);
        QCOMPARE(pages->urls.at(0), QUrl(QStringLiteral("https://tackly.example.org")));
    }
};

// The box is a widget, so this test needs the full application object that QTEST_MAIN creates.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
