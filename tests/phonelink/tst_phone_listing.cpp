// Listing a phone folder with the fake phone: pages asked one by one over the bus, the reading of each page, a
// listing of "/", and a page that gets no reply, found again through the scripted mDNS answer or given up.
#include "core/rofileservice.h"
#include "phonelink/rotransservice.h"
#include "sessionharness.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QtTest>

// Needed for the column of replies in listingTable_data.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// The limit of a request in the tests of a page that never comes; the others keep the default, which a loaded
// machine does not reach.
constexpr int kRequestTimeoutMs = 1000;
// Goes in with each listing and comes back in the answer; the thumbnail jobs of the same view
// carry it too.
constexpr quint64 kContext = 5;
// Both signals are filtered together, so a comparison also fixes the order of pages and transfer
// results among each other.
const QStringList kAnswers{QStringLiteral("sigListCatalog"), QStringLiteral("sigTransferResult")};

// Builds the body of a page: "rtnData" holds the two arrays "dirList" and "fileList". An empty
// list is still written as an empty array and not left out.
QByteArray catalogBody(const QStringList& folders, const QStringList& files)
{
    const QJsonObject data{{QStringLiteral("dirList"), QJsonArray::fromStringList(folders)},
                           {QStringLiteral("fileList"), QJsonArray::fromStringList(files)}};
    return QJsonDocument(QJsonObject{{QStringLiteral("rtnData"), data}}).toJson(QJsonDocument::Compact);
}

// A page; isGetData is left out when it is null.
FakeReply page(const QByteArray& isGetData, const QByteArray& body)
{
    FakeReply reply;
    // Null and empty differ here: QByteArray() leaves the header out, while an empty but non-null
    // value would send it without content.
    if (!isGetData.isNull()) {
        reply.headers = {{"isGetData", isGetData}};
    }
    reply.body = body;
    return reply;
}

// The folder list stays empty, because a page with folders does not show its files.
FakeReply filesPage(const QByteArray& isGetData, const QStringList& files)
{
    return page(isGetData, catalogBody({}, files));
}

// Gives the recorded text, for example "sigListCatalog([a], 5)", and "[]" for an empty listing.
// The second arg() fills the lowest marker left, which is %2. An item such as "a%20b" is therefore
// kept, as its "%20" counts as marker 20.
QString listed(const QString& items)
{
    return QStringLiteral("sigListCatalog([%1], %2)").arg(items).arg(kContext);
}

// Returns one value for each page request in the order the phone received them, so repeated pages
// show up as repeated values.
QList<QByteArray> headersOf(const FakePhone& phone, const QByteArray& name)
{
    QList<QByteArray> values;
    for (const FakeRequest& request : phone.requests()) {
        if (request.path == "/listcatalog") {
            values.append(request.header(name));
        }
    }
    return values;
}

} // namespace

// Records sigListCatalog as another program on the bus receives it.
class CatalogObserver : public QObject
{
    Q_OBJECT
public:
    // A connection under its own name makes this a separate client of the bus, so the signal has
    // to be sent out and read back with its real types.
    CatalogObserver() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer")))
    {
        // The connection is made by text: the slot's signature has to match the types of the
        // signal, or nothing is delivered.
        m_bus.connect(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                      QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigListCatalog"), this,
                      SLOT(record(QStringList, qulonglong)));
    }
    // Closes the named connection; otherwise a later observer would be given the same one again.
    ~CatalogObserver() override { QDBusConnection::disconnectFromBus(QStringLiteral("observer")); }

    // In order of arrival, each page with the context it was sent for.
    QList<QPair<QStringList, qulonglong>> pages;

public slots:
    void record(const QStringList& items, qulonglong context) { pages.append({items, context}); }

private:
    QDBusConnection m_bus;
};

// Listings run on transport 3 and thumbnails on transport 2. The phone gets a script of replies
// for "/listcatalog", and the tests compare the answers with the page numbers that were asked for.
// Thumbnail jobs are held at a semaphore, so that a test can see which of them are still queued.
class TestPhoneListing : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        // The short limit goes by the names of the test functions. A renamed or new test that
        // waits for a silent page has to be entered here, or it runs with the default.
        const bool silentPage =
            test == "retriedPageIsResumed" || test == "silentPageGivesUp" || test == "portZeroAnswerIsSkipped";
        // The empty text puts the defaults back after a test that had the short limit.
        SessionHarness::loadSettings(
            silentPage ? QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\n").arg(kRequestTimeoutMs) : QString());
        m_harness = std::make_unique<SessionHarness>();
        // Thumbnail jobs wait at the gate, so that queued ones stay in the queue.
        m_harness->setTaskRunner(2, [this](const FileTask&) {
            // Blocks the worker until cleanup opens the gate; the job then ends as completed
            // without asking the phone.
            m_thumbnailGate.acquire();
            return 1;
        });
        // Comes after the runner is set, so no thumbnail job can start with the usual one.
        QVERIFY(m_harness->startPaired());
    }

    void cleanup()
    {
        // Opens the gate before the harness goes, as its workers could not finish while they wait
        // here. The number only has to exceed the jobs of one test, which are at most fifteen.
        m_thumbnailGate.release(100);
        m_harness.reset();
        // The next test's gate starts closed.
        m_thumbnailGate.acquire(m_thumbnailGate.available());
    }

    // Goes the whole way through the bus: the call comes from outside and the pages are received
    // by a separate client.
    void listsPagesOverTheBus()
    {
        // Each page but the last takes over a second, so every request falls in a second of its own.
        QList<FakeReply> pages{filesPage("true", {QStringLiteral("a.jpg")}),
                               filesPage("true", {QStringLiteral("b.jpg")}),
                               filesPage("false", {QStringLiteral("c.jpg")})};
        for (FakeReply* slow : {&pages[0], &pages[1]}) {
            // Spreads a body over about 1100 ms. For "a.jpg" it has 47 bytes, which makes 12
            // chunks 4400 / 47 = 93 ms apart, and so more than a second even after rounding down.
            slow->chunkBytes = 4;
            slow->chunkIntervalMs = 1100 * 4 / slow->body.size();
        }
        m_harness->phone().setRoute({"GET", "/listcatalog", pages, QString()});
        CatalogObserver observer;

        // The call returns nothing, as the pages come later as signals.
        QCOMPARE(gdbusCall(QStringLiteral("listCatalog"), {QStringLiteral("/DCIM"), QStringLiteral("5")}),
                 QStringLiteral("()"));

        // The waiting macro runs the event loop, without which the observer's slot would not be
        // called.
        QTRY_COMPARE_WITH_TIMEOUT(observer.pages.size(), 3, 10000);
        const QList<QPair<QStringList, qulonglong>> expected{
            {{QStringLiteral("a.jpg")}, 5}, {{QStringLiteral("b.jpg")}, 5}, {{QStringLiteral("c.jpg")}, 5}};
        QCOMPARE(observer.pages, expected);
        // Pages are counted from 1, and the next one is asked for only while the phone says that
        // there is more.
        QCOMPARE(headersOf(m_harness->phone(), "filePageIndex"), (QList<QByteArray>{"1", "2", "3"}));
        QCOMPARE(headersOf(m_harness->phone(), "filepath"), (QList<QByteArray>{"/DCIM", "/DCIM", "/DCIM"}));
        // The set drops equal values, so its size is 3 only if every request carried a ticket of
        // its own.
        const QList<QByteArray> tickets = headersOf(m_harness->phone(), "X-KESH-Ticket");
        QCOMPARE(QSet<QByteArray>(tickets.begin(), tickets.end()).size(), 3);
    }

    void listingTable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("requests");

        const QString a = QStringLiteral("a");
        // Only the exact text "false" ends a listing. "False" counts as more to come, so page 2 is
        // asked for.
        QTest::newRow("False is not the last page")
            << "/sd" << QList<FakeReply>{filesPage("False", {a}), filesPage("false", {QStringLiteral("b")})}
            << QStringList{listed(a), listed(QStringLiteral("b"))} << 2;
        // With any folder on the page, the file "a" is left out of the answer.
        QTest::newRow("folders hide the files")
            << "/sd"
            << QList<FakeReply>{page("false", catalogBody({QStringLiteral("/sd/x"), QStringLiteral("/sd/y")}, {a}))}
            << QStringList{listed(QStringLiteral("/sd/x, /sd/y"))} << 1;
        // Percent codes in file names are decoded; the next row shows that folder names stay as
        // sent.
        QTest::newRow("a file is decoded") << "/sd" << QList<FakeReply>{filesPage("false", {QStringLiteral("a%20b")})}
                                           << QStringList{listed(QStringLiteral("a b"))} << 1;
        QTest::newRow("a folder is kept")
            << "/sd" << QList<FakeReply>{page("false", catalogBody({QStringLiteral("a%20b")}, {}))}
            << QStringList{listed(QStringLiteral("a%20b"))} << 1;
        // A body that cannot be read still ends the request with an answer, an empty listing, so
        // the caller is not left waiting.
        QTest::newRow("not JSON") << "/sd" << QList<FakeReply>{page("false", "<html>busy</html>")}
                                  << QStringList{listed(QString())} << 1;
        FakeReply refused;
        refused.status = 401;
        // The page already delivered stays valid. The refusal ends the listing, and no page 3 is
        // asked for.
        QTest::newRow("401 on page 2") << "/sd" << QList<FakeReply>{filesPage("true", {a}), refused}
                                       << QStringList{listed(a), transferLine("160000")} << 2;
        // Without the header the page is not delivered even though its body is well formed, and no
        // further page is asked for.
        QTest::newRow("no isGetData") << "/sd" << QList<FakeReply>{filesPage(QByteArray(), {a})} << QStringList{} << 1;
        // The path travels in a request header, where a line break would start a new one. No
        // request goes out, and the caller gets an empty listing.
        QTest::newRow("control bytes in the path")
            << "a\r\nX-Evil: 1" << QList<FakeReply>{filesPage("false", {a})} << QStringList{listed(QString())} << 0;
    }

    void listingTable()
    {
        QFETCH(QString, folder);
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QStringList, answers);
        QFETCH(int, requests);
        m_harness->phone().setRoute({"GET", "/listcatalog", replies, QString()});

        m_harness->service().listCatalog(folder, kContext);

        QVERIFY(m_harness->waitIdle(3));
        QCOMPARE(m_harness->events().eventsOf(kAnswers), answers);
        // The count shows that the listing stopped where it should, which the answers alone would
        // not show.
        QCOMPARE(requestsTo(m_harness->phone(), "/listcatalog"), requests);
    }

    // A listing of "/" asks the phone for nothing and gives no answer. Its effect is on the
    // thumbnails: queued jobs of the same context are dropped, those of other contexts stay.
    void rootListingSendsNothing()
    {
        RoTransService& thumbnails = m_harness->transport(2);
        const QString target = QDir::homePath() + QStringLiteral("/t.png");
        // Every worker waits at the gate with a job of another view; the next jobs stay queued.
        for (int i = 0; i < 10; ++i) {
            m_harness->service().thumbnail(QStringLiteral("/sd/running%1.jpg").arg(i), target, 9);
        }
        // An empty queue means that workers have taken all ten jobs, so whatever is added now
        // cannot start before the gate opens.
        QTRY_VERIFY(thumbnails.queue().queuedTasks().isEmpty());
        m_harness->service().thumbnail(QStringLiteral("/sd/0.jpg"), target, kContext);
        m_harness->service().thumbnail(QStringLiteral("/sd/other.jpg"), target, 8);
        m_harness->service().thumbnail(QStringLiteral("/sd/1.jpg"), target, kContext);
        // Two jobs belong to context 5 and one to context 8; only the latter may survive the
        // listing.
        QCOMPARE(thumbnails.queue().queuedTasks().size(), 3);

        m_harness->service().listCatalog(QStringLiteral("/"), kContext);

        QVERIFY(m_harness->waitIdle(3));
        QVERIFY(m_harness->phone().requests().isEmpty());
        QVERIFY(m_harness->events().eventsOf(kAnswers).isEmpty());
        const QList<FileTask> queued = thumbnails.queue().queuedTasks();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().context, 8ULL);
        // The paths asked for before are fetched again.
        m_harness->service().thumbnail(QStringLiteral("/sd/0.jpg"), target, kContext);
        // This path is asked for again although its first job is still held at the gate. With the
        // survivor and the repeated "0.jpg" that makes three queued jobs.
        m_harness->service().thumbnail(QStringLiteral("/sd/running0.jpg"), target, 9);
        QCOMPARE(thumbnails.queue().queuedTasks().size(), 3);
    }

    // Page 2 is silent once. The retry must ask for page 2 again and go on from there, so page 1
    // is not delivered twice.
    void retriedPageIsResumed()
    {
        m_harness->phone().setRoute(
            {"GET",
             "/listcatalog",
             {filesPage("true", {QStringLiteral("a")}), FakeReply::silence(), filesPage("true", {QStringLiteral("b")}),
              filesPage("false", {QStringLiteral("c")})},
             QString()});

        m_harness->service().listCatalog(QStringLiteral("/sd"), kContext);

        QVERIFY(m_harness->events().waitFor(listed(QStringLiteral("c"))));
        // A single failed try brings no failure report, only the notice "00002" before the page
        // that arrived at last.
        QCOMPARE(m_harness->events().eventsOf(kAnswers),
                 (QStringList{listed(QStringLiteral("a")), transferLine("00002"), listed(QStringLiteral("b")),
                              listed(QStringLiteral("c"))}));
        QCOMPARE(headersOf(m_harness->phone(), "filePageIndex"), (QList<QByteArray>{"1", "2", "2", "3"}));
    }

    // Page 1 arrives and page 2 never does. It is tried eleven times, once at first and ten times
    // by the reconnect loop.
    void silentPageGivesUp()
    {
        m_harness->phone().setRoute(
            {"GET", "/listcatalog", {filesPage("true", {QStringLiteral("a")}), FakeReply::silence()}, QString()});

        m_harness->service().listCatalog(QStringLiteral("/sd"), kContext);

        // Eleven timeouts of 1000 ms plus 5 seconds of reserve, 16000 ms in all.
        QVERIFY(m_harness->events().waitFor(QStringLiteral("SigInterrupt(0, , 0)"), 11 * kRequestTimeoutMs + 5000));
        QVERIFY(m_harness->waitIdle(3));
        QStringList expected{listed(QStringLiteral("a"))};
        // The first five retries fail silently and the last five are reported, before the code
        // that ends it all.
        for (int i = 0; i < 5; ++i) {
            expected << transferLine("40001");
        }
        expected << transferLine("00003");
        QCOMPARE(m_harness->events().eventsOf(kAnswers), expected);
        QCOMPARE(m_harness->events().count(QStringLiteral("SigInterrupt(0, , 0)")), 1);
        QCOMPARE(headersOf(m_harness->phone(), "filePageIndex").count("2"), 11);
    }

    // The scripted answer names the paired phone but gives port 0, with which it cannot be
    // reached. It must not replace the known address, and the retry there succeeds.
    void portZeroAnswerIsSkipped()
    {
        // A recorder of its own on the listing's transport, to see whether that answer is passed
        // on.
        SignalRecorder listingEvents(&m_harness->transport(3));
        m_harness->mdns().setDevices({{QStringLiteral("127.0.0.1"), 0, SessionHarness::kPhoneHostId}});
        m_harness->phone().setRoute(
            {"GET", "/listcatalog", {FakeReply::silence(), filesPage("false", {QStringLiteral("a")})}, QString()});

        m_harness->service().listCatalog(QStringLiteral("/sd"), kContext);

        QVERIFY(m_harness->events().waitFor(listed(QStringLiteral("a"))));
        // Shows that the search did take place; without it the checks below would pass with
        // nothing to skip.
        QVERIFY(m_harness->mdns().queryCount() > 0);
        QCOMPARE(listingEvents.eventsOf({QStringLiteral("sigMdnsQuery")}), QStringList());
        QCOMPARE(m_harness->service().phoneUrl(), m_harness->phone().baseUrl());
        QCOMPARE(m_harness->events().eventsOf(kAnswers),
                 (QStringList{transferLine("00002"), listed(QStringLiteral("a"))}));
    }

private:
    std::unique_ptr<SessionHarness> m_harness;
    // Starts with nothing available, so the first job already waits. The workers use it, so it has
    // to outlive the harness; cleanup sees to that by resetting the harness itself.
    QSemaphore m_thumbnailGate;
};

QTEST_MAIN(TestPhoneListing)
#include "tst_phone_listing.moc"
