// Listings on a fake link: the pages of a folder asked one by one and handed on as they come, the endings of a
// listing (the last page, a refusal, no reply, a stop, a phone no longer matched, a folder path that is not sent)
// and a retry that goes on from the page that got no reply.
#include "fakejoblink.h"
#include "fakephone.h"
#include "fixturefiles.h"
#include "phonelink/catalogjob.h"
#include "phonelink/catalogpaging.h"
#include "resultcodes.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// Each test runs a CatalogJob over a fake link to an in-process phone, then compares what the job
// signalled with the requests the phone recorded. The test, not the job, owns the CatalogPaging,
// so the page reached outlives a job and a second job can go on from it. A fresh listing calls
// start() before run(), while a retry calls run() alone. The phone is shared by all tests, and
// each test sets its own replies before it runs a job.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(CatalogJob::End)

namespace {

constexpr quint64 kTaskId = 51;
// The key under which CatalogPaging keeps the page reached, and also the second argument of
// sigFileCatalog.
constexpr quint64 kContext = 9;

// The isGetData header decides whether the listing goes on: "true" makes the job ask for the next
// page, "false" ends it. The items stand percent-encoded in fileList, so "c%20d.jpg" is signalled
// as "c d.jpg".
FakeReply filesPage(const QByteArray& isGetData, const QStringList& files)
{
    const QJsonObject data{{QStringLiteral("dirList"), QJsonArray()},
                           {QStringLiteral("fileList"), QJsonArray::fromStringList(files)}};
    FakeReply reply;
    reply.headers = {{"isGetData", isGetData}};
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("rtnData"), data}}).toJson(QJsonDocument::Compact);
    return reply;
}

FakeReply status(int code)
{
    FakeReply reply;
    reply.status = code;
    return reply;
}

// The pages a spy of sigFileCatalog recorded, each as its items joined by commas.
QStringList pages(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& arguments : spy) {
        // A signal without items adds one empty string, so a list holding an empty string means an
        // empty page was handed on, while an empty list means no signal came.
        list.append(arguments.at(0).toStringList().join(QLatin1Char(',')));
    }
    return list;
}

QList<QByteArray> pageIndexes(const FakePhone& phone)
{
    QList<QByteArray> indexes;
    for (const FakeRequest& request : phone.requests()) {
        indexes.append(request.header("filePageIndex"));
    }
    return indexes;
}

} // namespace

class TestCatalogJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A spy can record only arguments whose types the meta-type system knows, so this comes
        // before the first spy.
        registerDaemonRecordTypes();
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=2000\n")));
        QVERIFY(m_phone.start());
    }

    void init()
    {
        // The tests compare the whole request record, so requests left by an earlier test would
        // shift the page indexes and counts. The new link also drops the interrupted and matched
        // values that endings() sets.
        m_phone.clearRequests();
        m_link = std::make_unique<FakeJobLink>(m_phone.baseUrl());
    }

    void pagesComeOneByOne()
    {
        // One reply answers each request in order: page 1 gives a.jpg, page 2 b.jpg and page 3 "c
        // d.jpg", whose "false" keeps a fourth request from being made.
        m_phone.setRoute({"GET",
                          "/listcatalog",
                          {filesPage("true", {QStringLiteral("a.jpg")}), filesPage("true", {QStringLiteral("b.jpg")}),
                           filesPage("false", {QStringLiteral("c%20d.jpg")})},
                          QString()});
        CatalogPaging paging;
        CatalogJob job(*m_link, task(QStringLiteral("/DCIM")), paging);
        QSignalSpy listed(&job, &CatalogJob::sigFileCatalog);

        job.start();
        QCOMPARE(job.run([] {}), CatalogJob::End::Listed);
        QCOMPARE(pages(listed), QStringList({"a.jpg", "b.jpg", "c d.jpg"}));
        for (const QList<QVariant>& arguments : listed) {
            QCOMPARE(arguments.at(1).toULongLong(), kContext);
        }
        QCOMPARE(pageIndexes(m_phone), QList<QByteArray>({"1", "2", "3"}));
        QCOMPARE(m_phone.requests().first().header("filepath"), QByteArray("/DCIM"));
        // Page 0 means that no listing is held for the context.
        QCOMPARE(paging.page(kContext), 0);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("how");
        QTest::addColumn<CatalogJob::End>("end");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<int>("requests");
        using End = CatalogJob::End;
        const QString dcim = QStringLiteral("/DCIM");
        // This reply promises another page, so when a row ends after one request, its own
        // condition ended it.
        const FakeReply more = filesPage("true", {QStringLiteral("a.jpg")});
        // Listed does not mean success: a refusal ends the same way and is told apart only by the
        // CatalogRefused result.
        QTest::newRow("refused") << dcim << status(401) << QString() << End::Listed << QStringList()
                                 << QStringList{ResultCode::CatalogRefused} << 1;
        QTest::newRow("no isGetData") << dcim << status(200) << QString() << End::Listed << QStringList()
                                      << QStringList() << 1;
        QTest::newRow("no reply") << dcim << FakeReply::dropped() << QString() << End::NoReply << QStringList()
                                  << QStringList() << 1;
        // The request still goes out, but its page is not handed on. An unmatched phone differs:
        // the page that came is handed on and no further one is asked for.
        QTest::newRow("session interrupted")
            << dcim << more << QStringLiteral("interrupt") << End::Dropped << QStringList() << QStringList() << 1;
        QTest::newRow("transport stops") << dcim << more << QStringLiteral("stop") << End::Dropped << QStringList()
                                         << QStringList() << 1;
        QTest::newRow("phone no longer matched")
            << dcim << more << QStringLiteral("unmatch") << End::Listed << QStringList{"a.jpg"} << QStringList() << 1;
        // A line break in the filepath header would begin another header line, so the job sends
        // nothing and signals one empty page instead.
        QTest::newRow("control characters in the folder")
            << QStringLiteral("/DCIM\r\nX-Evil: 1") << more << QString() << End::Listed << QStringList{QString()}
            << QStringList() << 0;
    }

    void endings()
    {
        QFETCH(QString, folder);
        QFETCH(FakeReply, reply);
        QFETCH(QString, how);
        QFETCH(CatalogJob::End, end);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, results);
        QFETCH(int, requests);
        m_phone.setReply("GET", "/listcatalog", reply);
        CatalogPaging paging;
        CatalogJob job(*m_link, task(folder), paging);
        QSignalSpy catalogs(&job, &CatalogJob::sigFileCatalog);
        QSignalSpy transferResults(&job, &CatalogJob::sigTransferResult);
        if (how == QLatin1String("interrupt")) {
            m_link->interrupted = true;
        } else if (how == QLatin1String("stop")) {
            // Stopping comes before start(), which must not undo it: the row expects Dropped.
            job.stop();
        } else if (how == QLatin1String("unmatch")) {
            m_link->matched = false;
        }

        job.start();
        QCOMPARE(job.run([] {}), end);
        QCOMPARE(pages(catalogs), listed);
        QStringList codes;
        for (const QList<QVariant>& arguments : transferResults) {
            codes.append(arguments.at(0).value<TransferResult>().code);
        }
        QCOMPARE(codes, results);
        QCOMPARE(m_phone.requests().size(), requests);
        if (end == CatalogJob::End::NoReply) {
            QCOMPARE(job.failedPage(), 1);
        }
        // A dropped listing is forgotten, unlike one without a reply, whose page is kept for a
        // retry.
        if (end == CatalogJob::End::Dropped) {
            QCOMPARE(paging.page(kContext), 0);
        }
    }

    void retryGoesOnFromTheFailedPage()
    {
        m_phone.setRoute(
            {"GET", "/listcatalog", {filesPage("true", {QStringLiteral("a.jpg")}), FakeReply::dropped()}, QString()});
        CatalogPaging paging;
        CatalogJob first(*m_link, task(QStringLiteral("/DCIM")), paging);
        QSignalSpy firstPages(&first, &CatalogJob::sigFileCatalog);
        first.start();
        QCOMPARE(first.run([] {}), CatalogJob::End::NoReply);
        QCOMPARE(first.failedPage(), 2);
        QCOMPARE(pages(firstPages), QStringList({"a.jpg"}));

        m_phone.setReply("GET", "/listcatalog", filesPage("false", {QStringLiteral("b.jpg")}));
        CatalogJob retry(*m_link, task(QStringLiteral("/DCIM")), paging);
        QSignalSpy retryPages(&retry, &CatalogJob::sigFileCatalog);
        int notices = 0;
        // There is no start() here, as it would begin the listing at page 1 again. The shared
        // paging still stands at page 2, which is asked first.
        QCOMPARE(retry.run([&] { ++notices; }), CatalogJob::End::Listed);
        QCOMPARE(pages(retryPages), QStringList({"b.jpg"}));
        QVERIFY(notices > 0);
        // The record covers both jobs: 1 and 2 from the first, then 2 again from the retry.
        QCOMPARE(pageIndexes(m_phone), QList<QByteArray>({"1", "2", "2"}));

        // The loop got past the failed page: the listing that ended stays ended, and one that did not is forgotten.
        first.forgetUnlessPast(2);
        QCOMPARE(paging.page(kContext), 0);
        paging.start(kContext);
        first.forgetUnlessPast(2);
        // A listing begun anew stands at page 1 and survives the call for failed page 2, so an
        // older job's cleanup does not lose it.
        QCOMPARE(paging.page(kContext), 1);
        paging.finishPage(kContext, false);
        first.forgetUnlessPast(2);
        QCOMPARE(paging.page(kContext), 0);
    }

private:
    // Every task has the same context, so jobs given the same paging share one position.
    static FileTask task(const QString& folder)
    {
        return {kTaskId, ETT_ListCatalog, folder, QString(), kContext, false};
    }

    FakePhone m_phone;
    std::unique_ptr<FakeJobLink> m_link;
};

QTEST_GUILESS_MAIN(TestCatalogJob)
#include "tst_catalog_job.moc"
