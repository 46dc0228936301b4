// The pairing page's sizes by UI language and its minimum-size rule, the download dialog's button and link, and
// the connection-request countdown.
#include "fakedaemon.h"
#include "fakenetworkdaemon.h"
#include "pairingfixture.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/unconnectphonewidget.h"
#include "utils.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvlabel.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using namespace PairingFixture;
using Zarn::Widget::YvCommandLinkButton;
using Zarn::Widget::YvDialog;

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour)
{
    // Undoes the sRGB curve of one channel in 0..1: the darkest values lie on a straight line, the
    // rest on a power curve. A mid grey of 0.5 takes the second branch and gives about 0.214, not
    // 0.5.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the two colours does not matter. The 0.05 on both sides keeps black from dividing
// by zero and bounds the ratio: 1 for equal colours, 1.05 / 0.05 = 21 for black on white.
double contrast(const QColor& a, const QColor& b)
{
    const double lighter = qMax(luminance(a), luminance(b));
    const double darker = qMin(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// Takes the URLs that QDesktopServices::openUrl hands to the "https" scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Has to stay a slot of a Q_OBJECT class with this name and signature: downloadDialog
    // registers it as the string "open", which Qt looks up at run time.
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

// Each case builds its own UnconnectPhoneWidget and drives it through the two fakes, which live as
// long as the test object. What cases change outside their page (default locale, connection info,
// URL handler, icon paths) is process-wide or shared, so it has to be put back for the next case.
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
        // A tick of 20 ms lets the 31 ticks of countdownRunsOutAsRefusal pass in about 0.6 s, well
        // inside QTRY_COMPARE's default five seconds.
        setUp(QStringLiteral("[pairing]\ncountdownTickMs=20\n"));
    }

    // Runs after every data row, also when a failed check has left the test function early, so the
    // resets belong here and not at the end of the cases.
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        m_network.setConnectionInfo(kWireless);
    }

    void sizesByLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QSize>("headline");
        // An invalid size means that the expected size is worked out from the link's text in the
        // test itself.
        QTest::addColumn<QSize>("link");
        QTest::addColumn<bool>("underlined");
        QTest::addColumn<QSize>("dialog");
        // Both languages put "(Android)" beside the link; English sizes the link to its text.
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << QSize(278, 45) << QSize(97, 21) << true
                                 << QSize(380, 340);
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << QSize(278, 54) << QSize()
                                 << false << QSize(380, 345);
    }

    void sizesByLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QSize, headline);
        QFETCH(QSize, link);
        QFETCH(bool, underlined);
        QFETCH(QSize, dialog);
        // The default locale is set before the page is built, so that the page is constructed
        // under the row's language.
        QLocale::setDefault(locale);
        UnconnectPhoneWidget page;
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("headline1"))->size(), headline);
        auto* downloadLink = page.findChild<YvCommandLinkButton*>(QStringLiteral("downloadLink"));
        // QSize() is -1 by -1 and so not valid, while 0 by 0 would be. The English row therefore
        // takes the text's width plus 4: a text 120 px wide expects a link of 124 by 21. Measuring
        // with the link's own font keeps the check independent of the installed fonts.
        const QSize linkSize =
            link.isValid() ? link : QSize(downloadLink->fontMetrics().horizontalAdvance(downloadLink->text()) + 4, 21);
        QCOMPARE(downloadLink->size(), linkSize);
        QCOMPARE(downloadLink->font().underline(), underlined);
        auto* note = page.findChild<QLabel*>(QStringLiteral("platformNote"));
        // Beside the link: after it in the same line, one layout spacing away.
        const int gap = note->geometry().left() - downloadLink->geometry().right() - 1;
        // QRect::right() is the last column inside the rectangle, hence the - 1 in the gap. A link
        // at x = 100, 97 wide, ends at column 196; a note starting at 203 leaves a gap of 6.
        QVERIFY(gap >= 0 && gap <= 12);
        // Only the two checks together prove that the link and the note share rows; either alone
        // would also pass with one of them wholly above the other.
        QVERIFY(note->geometry().top() < downloadLink->geometry().bottom());
        QVERIFY(downloadLink->geometry().top() < note->geometry().bottom());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("panel"))->size(), QSize(860, 550));
        // The designed size, higher where the pages need it (qrPageSpacings measures by how much).
        QCOMPARE(loginDialog()->width(), dialog.width());
        QVERIFY(loginDialog()->height() >= dialog.height());
    }

    // The QR page keeps its spacings whatever its hint and addresses take: 20 px (10 in Chinese) from the code's
    // frame to the hint, the addresses clear of "Cancel", "Cancel" clear of the dialog's edge; the dialog grows
    // where its designed size is too small.
    void qrPageSpacings_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("frameToHint");
        const QLocale english(QLocale::English, QLocale::UnitedKingdom);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        const QString wired = QStringLiteral("{\"ConnectionType\":\"wired\"}");
        QTest::newRow("English, wireless") << english << QString(kWireless) << 20;
        QTest::newRow("English, wired") << english << wired << 20;
        QTest::newRow("Chinese, wireless") << chinese << QString(kWireless) << 10;
        QTest::newRow("Chinese, wired") << chinese << wired << 10;
    }

    void qrPageSpacings()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, connection);
        QFETCH(int, frameToHint);
        QLocale::setDefault(locale);
        // Set before the page exists, so whenever the page asks for the connection it gets this
        // row's answer.
        m_network.setConnectionInfo(connection);
        UnconnectPhoneWidget page;
        page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        // The status signal is sent only after the click; its pairing text is what the QR page
        // then shows. The page switch arrives through the event loop, so the next line waits for
        // it.
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
        LoginDialog* dialog = loginDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The hint's text arrives from the network daemon; the page is measured once it is laid out with it.
        QTRY_VERIFY(!dialog->findChild<QLabel*>(QStringLiteral("tipLabel"))->text().isEmpty());
        // Delivers the layout requests still queued for all widgets. Without this the rectangles
        // below could be those from before the hint's text came in.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The lookups below start from the page on show, so a widget of the same name on another
        // page of the stack cannot be measured by mistake.
        QWidget* qrPage = dialog->findChild<QStackedWidget*>(QStringLiteral("pages"))->currentWidget();
        // Widgets may have different parents; mapping each one to the dialog makes their
        // rectangles comparable.
        const auto placed = [dialog, qrPage](const QString& name) {
            auto* widget = qrPage->findChild<QWidget*>(name);
            return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
        };
        const QRect frame = placed(QStringLiteral("qrFrame"));
        const QRect hint = placed(QStringLiteral("tipLabel"));
        const QRect addresses = placed(QStringLiteral("ipLabel"));
        const QRect cancel = placed(QStringLiteral("normalCancelButton"));
        // The hint's text lies wholly in its label, so the label's edges are the text's.
        QCOMPARE(hint.top() - frame.bottom() - 1, frameToHint);
        QVERIFY(addresses.top() > hint.bottom());
        const int addressesToCancel = cancel.top() - addresses.bottom() - 1;
        QVERIFY2(addressesToCancel >= 5, qPrintable(QString::number(addressesToCancel)));
        const int cancelToEdge = dialog->height() - cancel.bottom() - 1;
        QVERIFY2(cancelToEdge >= 10, qPrintable(QString::number(cancelToEdge)));
        QCOMPARE(dialog->width(), 380);
        // The same designed heights as in the "dialog" column of sizesByLanguage; change both
        // together.
        const int designed = locale.language() == QLocale::Chinese ? 340 : 345;
        QVERIFY(dialog->height() >= designed);
        // A dialog at its designed height may have room to spare above "Cancel". One that has
        // grown must have grown by no more than it needed, which leaves exactly the minimum of 5.
        if (dialog->height() > designed) {
            QCOMPARE(addressesToCancel, 5);
        }
        dialog->close();
    }

    // The QR code covers its 105 px with modules of whole device pixels, drawn for the dialog's pixel ratio:
    // phoneplace_pairing_layout_qrCodeSharp_scaled runs it at a scale of 2.
    void qrCodeSharp()
    {
        UnconnectPhoneWidget page;
        page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
        LoginDialog* dialog = loginDialog();
        const qreal ratio = dialog->devicePixelRatioF();
        const QPixmap* code = dialog->findChild<QLabel*>(QStringLiteral("qrLabel"))->pixmap();
        QVERIFY(code && !code->isNull());
        QCOMPARE(code->devicePixelRatio(), ratio);
        // In device pixels: 105 by 105 at a ratio of 1, 210 by 210 at a ratio of 2.
        QCOMPARE(code->size(), QSize(105, 105) * ratio);
        QPixmap modules;
        // Draws the same text with a size of 1, which the lines below read as one pixel per
        // module, to serve as the reference.
        Utils::getGernerateQRCode(kPairingText, modules, 1);
        // The division rounds down to whole pixels per module. A code 37 modules wide at a ratio
        // of 2 gets 210 / 37 = 5, covers 185 pixels and starts at offset 12; the rest is a white
        // border. The text has to give a code narrow enough for a scale of at least 1.
        const int scale = int(105 * ratio) / modules.width();
        const int offset = (code->width() - modules.width() * scale) / 2;
        const QImage shown = code->toImage();
        const QImage expected = modules.toImage();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QPoint module((x - offset) / scale, (y - offset) / scale);
                // The tests against offset are needed because integer division rounds towards
                // zero: with a scale of 5, x - offset = -3 would give module 0 and pass for part
                // of the code. The far border is caught by contains().
                const bool inCode = x >= offset && y >= offset && expected.rect().contains(module);
                const QRgb wanted = inCode ? expected.pixel(module) : qRgb(255, 255, 255);
                // An exact comparison, so a single smoothed or half-covered pixel at a module's
                // edge fails the case.
                if (shown.pixel(x, y) != wanted) {
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is not its module's").arg(x).arg(y)));
                }
            }
        }
        dialog->close();
    }

    // The panel shows whole and centred where the page holds it, scrolled where it does not, and the page can
    // always be made smaller again.
    void panelFollowsThePage_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("panel size") << QSize(860, 550) << QSize(860, 550) << false;
        QTest::newRow("one pixel narrower") << QSize(859, 550) << QSize(859, 550) << true;
        QTest::newRow("one pixel lower") << QSize(860, 549) << QSize(860, 549) << true;
        // On a larger page the scroll area stops growing 2 px beyond the panel's 860 by 550 in
        // each direction.
        QTest::newRow("larger") << QSize(1200, 800) << QSize(862, 552) << false;
    }

    void panelFollowsThePage()
    {
        QFETCH(QSize, pageSize);
        QFETCH(QSize, shown);
        QFETCH(bool, scrolls);
        // The page sits in a layout without margins, so it fills the view, and a minimum size on
        // the page would hold the view back when it shrinks.
        QWidget view;
        auto* layout = new QVBoxLayout(&view);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new UnconnectPhoneWidget(&view);
        layout->addWidget(page);
        // Starts larger than every row, so each row makes the page smaller; a page that refused
        // would fail the wait for its size below.
        view.resize(1400, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.resize(pageSize);
        QTRY_COMPARE(page->size(), pageSize);
        auto* area = page->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
        QCOMPARE(area->size(), shown);
        // QRect::center() rounds down. In the 1200 by 800 row an area of 862 by 552 at (169, 124)
        // has its centre at (599, 399), as the page has.
        QCOMPARE(area->geometry().center(), page->rect().center());
        const auto bars = [area] {
            // Either bar counts, since a bar shown for one direction takes room from the other and
            // can bring up the second.
            return area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible();
        };
        QTRY_COMPARE(bars(), scrolls);
    }

    // The warning sign stands level with the first line of the hint beside it: their inks share a middle.
    void warningBesideHint_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China);
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom);
    }

    void warningBesideHint()
    {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        UnconnectPhoneWidget page;
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* hint = page.findChild<QLabel*>(QStringLiteral("hint"));
        auto* warning = page.findChild<QLabel*>(QStringLiteral("hintWarning"));
        QVERIFY(hint && warning);
        // The rows of a widget's first block of ink (what stands out of the ground at its top-left corner), in the
        // coordinates of the widget's parent.
        const auto firstInk = [](QWidget* widget) {
            const QImage image = widget->grab().toImage();
            // The grab is in device pixels; dividing by the ratio at the end brings the rows back
            // to layout units.
            const qreal ratio = image.devicePixelRatio();
            const QColor ground = image.pixelColor(0, 0);
            const auto inkAt = [&](int x, int y) {
                const QColor colour = image.pixelColor(x, y);
                // The largest difference of the three channels decides, so coloured ink counts as
                // well as dark ink, and faint smoothed edges do not. Differences of 70, 50 and 40
                // are still ground.
                return qMax(qAbs(colour.red() - ground.red()),
                            qMax(qAbs(colour.green() - ground.green()), qAbs(colour.blue() - ground.blue()))) > 80;
            };
            int top = -1;
            int bottom = -1;
            // Goes on until the first inked row, then only while the row before had ink. With ink
            // in rows 4 to 15, row 16 is still looked at, and the loop ends at 17 because bottom
            // stayed 15. Later lines of the hint are thus left out.
            for (int y = 0; y < image.height() && (bottom < 0 || bottom == y - 1); ++y) {
                bool inked = false;
                for (int x = 0; x < image.width() && !inked; ++x) {
                    inked = inkAt(x, y);
                }
                if (inked) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }
            // bottom + 1 is the edge below the last inked row, so the pair spans whole rows. At a
            // ratio of 2, rows 8 to 31 give 4 to 16 below the widget's top. The two results
            // compare only if both widgets have the same parent.
            return QPair<qreal, qreal>(widget->y() + top / ratio, widget->y() + (bottom + 1) / ratio);
        };
        const QPair<qreal, qreal> sign = firstInk(warning);
        const QPair<qreal, qreal> line = firstInk(hint);
        const qreal signMiddle = (sign.first + sign.second) / 2;
        const qreal lineMiddle = (line.first + line.second) / 2;
        QVERIFY2(qAbs(signMiddle - lineMiddle) <= 2, qPrintable(QStringLiteral("sign %1 to %2, first line %3 to %4")
                                                                    .arg(sign.first)
                                                                    .arg(sign.second)
                                                                    .arg(line.first)
                                                                    .arg(line.second)));
    }

    // The title stands on the picture's near-white ground: WCAG's 4.5:1 at least against every pixel under it.
    void titleReadable()
    {
        UnconnectPhoneWidget page;
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* title = page.findChild<QLabel*>(QStringLiteral("title"));
        auto* panel = page.findChild<QLabel*>(QStringLiteral("panel"));
        const QColor text = title->palette().color(QPalette::WindowText);
        // Grabbing the panel also draws its children, so the title is hidden first; otherwise its
        // own letters would be measured as ground, with a contrast of 1.
        title->hide();
        const QImage ground = panel->grab(title->geometry()).toImage();
        title->show();
        // The highest ratio there is, so the first pixel can only lower it.
        double lowest = 21;
        for (int y = 0; y < ground.height(); ++y) {
            for (int x = 0; x < ground.width(); ++x) {
                lowest = qMin(lowest, contrast(text, ground.pixelColor(x, y)));
            }
        }
        QVERIFY2(lowest >= 4.5, qPrintable(QString::number(lowest)));
    }

    void downloadDialog()
    {
        UrlRecorder recorder;
        // The handler holds for the whole application and takes the place of opening a browser. It
        // has to be removed before the recorder, a local, goes away.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        UnconnectPhoneWidget page;
        page.findChild<YvCommandLinkButton*>(QStringLiteral("downloadLink"))->click();
        // The qualifier is needed: inside this member function the plain name would find the test
        // function itself.
        YvDialog* download = PairingFixture::downloadDialog();
        QVERIFY(download->isVisible());
        QCOMPARE(download->size(), QSize(380, 335));

        download->findChild<QPushButton*>(QStringLiteral("downloadApkButton"))->click();
        // Comparing the whole list also proves that one click opens the address once only.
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
        // Slots run in the order they were connected, and the dialog's own connection came first,
        // so the recorder sees the text already updated by the same tick.
        connect(dialog->findChild<QTimer*>(QStringLiteral("countdownTimer")), &QTimer::timeout, button,
                [button, &texts] { texts.append(button->text()); });
        connect(dialog, &QDialog::finished, [&results](int result) { results.append(result); });
        QTRY_COMPARE(results.size(), 1);
        // The first 30 ticks count from 29 down to 0, so entry n reads 29 - n. The 31st ends the
        // dialog with result 0, which is QDialog::Rejected.
        QCOMPARE(texts.size(), 31);
        QCOMPARE(texts.first(), QStringLiteral("Cancel(29S)"));
        QCOMPARE(texts.at(29), QStringLiteral("Cancel(0S)"));
        QCOMPARE(results, QList<int>{0});
        // Waits because the dialog leaves the page only after it has finished, once the event loop
        // runs again.
        QTRY_VERIFY(!page.findChild<YvDialog*>(QStringLiteral("connectionRequestDialog")));
    }

    // A theme without a "phone" icon still shows a phone.
    void connectionRequestShowsAPhone()
    {
        const QStringList themes = QIcon::themeSearchPaths();
        // Emptied before the dialog is built, so that its icon lookup finds no theme.
        QIcon::setThemeSearchPaths({});
        UnconnectPhoneWidget page;
        page.slotConnectionConfirm();
        auto* dialog = page.findChild<YvDialog*>(QStringLiteral("connectionRequestDialog"));
        QVERIFY(dialog);
        const QImage picture =
            dialog->findChild<QLabel*>(QStringLiteral("phonePicture"))->pixmap(Qt::ReturnByValue).toImage();
        dialog->reject();
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave later cases without icons.
        QIcon::setThemeSearchPaths(themes);
        QCOMPARE(picture.size(), QSize(55, 55));
        // The middle of a picture with columns and rows 0 to 54. Full opacity there tells a drawn
        // phone from an empty, transparent pixmap of the right size.
        QCOMPARE(picture.pixelColor(27, 27).alpha(), 255);
    }
};

// Runs the private slots in the order of their declaration, each _data function filling the rows
// for its namesake. The .moc include below is needed because the Q_OBJECT classes are declared in
// a source file.
QTEST_MAIN(TestPhoneplacePairingLayout)
#include "tst_phoneplace_pairing_layout.moc"
