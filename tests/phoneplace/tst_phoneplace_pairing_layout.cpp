// The pairing page's sizes by UI language and its minimum-size rule, the download dialog's button and link, and
// the connection-request countdown.
#include "fakedaemon.h"
#include "fakenetworkdaemon.h"
#include "pairingfixture.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/unconnectphonewidget.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvlabel.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace PairingFixture;
using Zarn::Widget::YvCommandLinkButton;
using Zarn::Widget::YvDialog;

namespace {

// Takes the URLs that QDesktopServices::openUrl hands to the "https" scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class TestPhoneplacePairingLayout : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    FakeNetworkDaemon m_network;

private slots:
    void initTestCase()
    {
        QVERIFY(m_daemon.start());
        QVERIFY(m_network.start());
        m_network.setConnectionInfo(kWireless);
        setUp(QStringLiteral("[pairing]\ncountdownTickMs=20\n"));
    }

    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void sizesByLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QSize>("headline");
        QTest::addColumn<QSize>("link");
        QTest::addColumn<bool>("underlined");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<bool>("linkBesideNote");
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << QSize(278, 45) << QSize(97, 21) << true
                                 << QSize(380, 340) << true;
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << QSize(278, 54)
                                 << QSize(175, 21) << false << QSize(380, 345) << false;
    }

    void sizesByLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QSize, headline);
        QFETCH(QSize, link);
        QFETCH(bool, underlined);
        QFETCH(QSize, dialog);
        QFETCH(bool, linkBesideNote);
        QLocale::setDefault(locale);
        UnconnectPhoneWidget page;
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("headline1"))->size(), headline);
        auto* downloadLink = page.findChild<YvCommandLinkButton*>(QStringLiteral("downloadLink"));
        QCOMPARE(downloadLink->size(), link);
        QCOMPARE(downloadLink->font().underline(), underlined);
        auto* note = page.findChild<QLabel*>(QStringLiteral("platformNote"));
        QCOMPARE(note->geometry().top() == downloadLink->geometry().top(), linkBesideNote);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("panel"))->size(), QSize(860, 550));
        QCOMPARE(loginDialog()->size(), dialog);
    }

    void minimumSizeRule_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("panel size") << QSize(860, 550) << QSize(862, 552);
        QTest::newRow("one pixel narrower") << QSize(859, 550) << QSize(0, 552);
        QTest::newRow("one pixel lower") << QSize(860, 549) << QSize(862, 0);
        QTest::newRow("larger") << QSize(1200, 800) << QSize(862, 552);
    }

    void minimumSizeRule()
    {
        QFETCH(QSize, pageSize);
        QFETCH(QSize, minimum);
        UnconnectPhoneWidget page;
        page.resize(pageSize);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.findChild<QScrollArea*>(QStringLiteral("scrollArea"))->minimumSize(), minimum);
    }

    void downloadDialog()
    {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        UnconnectPhoneWidget page;
        page.findChild<YvCommandLinkButton*>(QStringLiteral("downloadLink"))->click();
        YvDialog* download = PairingFixture::downloadDialog();
        QVERIFY(download->isVisible());
        QCOMPARE(download->size(), QSize(380, 335));

        download->findChild<QPushButton*>(QStringLiteral("downloadApkButton"))->click();
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QStringLiteral(PAIRDESK_APP_DOWNLOAD_URL))});
        QVERIFY(download->isVisible());

        // "Scan and Connect" closes it and opens the pairing dialog; the dialog's link shows it again.
        page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        QVERIFY(!download->isVisible());
        QVERIFY(loginDialog()->isVisible());
        loginDialog()->findChild<YvCommandLinkButton*>(QStringLiteral("installLink"))->click();
        QVERIFY(download->isVisible());
        QVERIFY(!loginDialog()->isVisible());
        download->findChild<YvCommandLinkButton*>(QStringLiteral("scanLink"))->click();
        QVERIFY(!download->isVisible());
        QVERIFY(loginDialog()->isVisible());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void countdownRunsOutAsRefusal()
    {
        UnconnectPhoneWidget page;
        QStringList texts;
        QList<int> results;
        page.slotConnectionConfirm();
        // Records the button after each tick of the dialog's timer.
        auto* dialog = page.findChild<YvDialog*>(QStringLiteral("connectionRequestDialog"));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("countdownButton"));
        QCOMPARE(button->text(), QStringLiteral("Cancel(30S)"));
        connect(dialog->findChild<QTimer*>(QStringLiteral("countdownTimer")), &QTimer::timeout, button,
                [button, &texts] { texts.append(button->text()); });
        connect(dialog, &QDialog::finished, [&results](int result) { results.append(result); });
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(texts.size(), 31);
        QCOMPARE(texts.first(), QStringLiteral("Cancel(29S)"));
        QCOMPARE(texts.at(29), QStringLiteral("Cancel(0S)"));
        QCOMPARE(results, QList<int>{0});
        QTRY_VERIFY(!page.findChild<YvDialog*>(QStringLiteral("connectionRequestDialog")));
    }
};

QTEST_MAIN(TestPhoneplacePairingLayout)
#include "tst_phoneplace_pairing_layout.moc"
