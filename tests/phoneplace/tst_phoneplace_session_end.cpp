// The connected flag of the process follows the daemon's status broadcasts and session ends, not the last view.
#include "fakedaemon.h"
#include "history/transmissionrecordwidget.h"
#include "pairingfixture.h"
#include "phoneplace/yvfmphoneview.h"
#include "qelu_file_manager/hosthooks.h"

#include <QDBusConnection>
#include <QDir>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kRoot = QStringLiteral("plugin://phone/");
const QString kAlbum = QStringLiteral("Photos/Camera");
const QString kPhoneName = QStringLiteral("Test Phone");
const QString kBarrierEntry = QStringLiteral("barrier");

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

// A view as the host shows it.
struct ShownView
{
    YvfmPhoneView view;
    ShownView()
    {
        view.widget()->resize(900, 600);
        view.widget()->show();
    }
    QStackedWidget* stack() const { return view.widget()->findChild<QStackedWidget*>(); }
    int page() const { return stack()->currentIndex(); }
    TransmissionRecordWidget* panel() const { return view.widget()->findChild<TransmissionRecordWidget*>(); }
};

} // namespace

class TestPhoneplaceSessionEnd : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    QStringList m_cdTo;
    quint64 m_barriersSent = 0;
    quint64 m_barriersSeen = 0;
    std::unique_ptr<ShownView> m_view;

    // Once the barrier's "sigListCatalog" came back, the fake's signals before it have reached every receiver.
    bool passBarrier()
    {
        const quint64 barrier = ++m_barriersSent;
        return m_daemon.emitListCatalog({kBarrierEntry}, barrier) &&
               QTest::qWaitFor([&] { return m_barriersSeen >= barrier; }, 5000);
    }

public slots:
    void listingCame(const QStringList& entries, qulonglong context)
    {
        if (entries == QStringList{kBarrierEntry}) {
            m_barriersSeen = context;
        }
    }

private slots:
    void initTestCase()
    {
        PairingFixture::setUp(QStringLiteral("[phoneview]\ndisconnectWaitMs=60000\nthumbnailRequestIntervalMs=20\n"));
        QVERIFY(m_daemon.start());
        QVERIFY(QDBusConnection::sessionBus().connect(
            QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
            QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigListCatalog"), this,
            SLOT(listingCame(QStringList, qulonglong))));
        qelu_file_manager::HostHooks::setCdToHandler([this](qelu_file_manager::YvfmBaseView* view, const YvUrl& url) {
            m_cdTo.append(url.toString());
            auto* phoneView = dynamic_cast<YvfmPhoneView*>(view);
            QTimer::singleShot(0, phoneView, [phoneView, url] { phoneView->setRootUrl(url); });
        });
    }

    // A view closed while connected, then the session ends, then a new view: it is not connected.
    void closedViewLeavesNoConnection()
    {
        m_view = std::make_unique<ShownView>();
        QVERIFY(m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), 0));
        QTRY_COMPARE(m_view->page(), 1);
        QVERIFY(YvfmPhoneView::queryloadPluginMenuStatus());
        m_view.reset();
        QVERIFY(m_daemon.emitInterrupt(0, QString(), 0));
        QVERIFY(passBarrier());
        QVERIFY(!YvfmPhoneView::queryloadPluginMenuStatus());

        ShownView fresh;
        m_cdTo.clear();
        QVERIFY(fresh.view.setRootUrl(YvUrl(kRoot + kAlbum)));
        QCOMPARE(fresh.view.rootUrl(), YvUrl(kRoot));
        QCOMPARE(m_cdTo, QStringList{kRoot});
        QVERIFY(m_daemon.emitCurrentStatus(1, PairingFixture::kPairingText, QString(),
                                           PairingFixture::newestStatusContext(m_daemon)));
        QTRY_COMPARE(fresh.page(), 0);
        // A queued upload makes no waiting row while no phone is connected.
        QVERIFY(m_daemon.emitTransferResult(0, home(QStringLiteral("Downloads/a.txt")), QStringLiteral("120000"), 1, 5,
                                            0, 0));
        QVERIFY(passBarrier());
        QCOMPARE(fresh.panel()->listCount(), 0);
    }
};

QTEST_MAIN(TestPhoneplaceSessionEnd)
#include "tst_phoneplace_session_end.moc"
