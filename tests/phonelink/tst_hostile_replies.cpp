// A hostile phone's replies and pushes that would not fit in memory or on the bus: a listing page or a text reply
// far past the reply limit, a listing that never ends, reply heads and chunk lines far past their bounds, a pushed
// text past the text limit. Each ends with the task's failure, memory stays small and the daemon keeps its bus name.
#include "core/rofileservice.h"
#include "phonelink/phoneclient.h"
#include "processmemory.h"
#include "resultcodes.h"
#include "sessionharness.h"
#include "utils/crypto.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Lets a reply be a column of the test tables, for addColumn and QFETCH.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Handed to each task and expected back in its answer, which ties the answer to the request.
constexpr quint64 kContext = 5;
constexpr int kPageLimit = 4;
// Lies between two and three pages of 15 MiB, and the table below counts on that: 30 MiB stays
// under it, 45 MiB does not.
constexpr qint64 kListingBytes = 40LL << 20;
// Only these signals are compared with the expected answers; others may come without failing a
// test.
const QStringList kAnswers{QStringLiteral("sigListCatalog"), QStringLiteral("sigTransferResult")};

FakeReply listingPage(const QByteArray& isGetData, const QByteArray& body)
{
    FakeReply reply;
    reply.headers = {{"isGetData", isGetData}};
    reply.body = body;
    return reply;
}

QByteArray onePage()
{
    // Holds one file, "a", and no folders, so each page read shows up as one listing of "a".
    const QJsonObject data{{QStringLiteral("dirList"), QJsonArray{}},
                           {QStringLiteral("fileList"), QJsonArray{QStringLiteral("a")}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("rtnData"), data}}).toJson(QJsonDocument::Compact);
}

// A body of size bytes that is valid JSON text all along: one long string.
QByteArray longJsonText(qint64 size)
{
    // The quotes count towards size: 4 gives two letters between quotes. size must be at least 2
    // and fit an int.
    QByteArray text(int(size), 'x');
    text[0] = '"';
    text[int(size) - 1] = '"';
    return text;
}

// A reply of prefix, then unit repeated to about fillBytes, then suffix, handed out a MiB at a time.
FakeReply hugeReply(const QByteArray& prefix, const QByteArray& unit, qint64 fillBytes, const QByteArray& suffix)
{
    // The block is as many whole units as fit in a MiB: "a: b\r\n" has 6 bytes, so 174,762 of them
    // make 1,048,572 bytes. unit must not be empty nor longer than a MiB, or the division or the
    // clamp has no valid result.
    const QByteArray block = unit.repeated(int(std::clamp<qint64>(fillBytes / unit.size(), 1, (1 << 20) / unit.size())));
    // Shared, so that copies of the reply go on from the same count; such a reply can be handed
    // out only once. -1 means that the prefix is still to come.
    auto filled = std::make_shared<qint64>(-1);
    return FakeReply::stream([=]() -> QByteArray {
        if (*filled < 0) {
            *filled = 0;
            return prefix;
        }
        if (*filled < fillBytes) {
            *filled += block.size();
            return block;
        }
        // The last block may overshoot fillBytes, but by less than one block: 66,000,000 bytes of
        // 6-byte units end at 66,060,036 after 63 blocks. Moving the count to fillBytes plus a
        // block makes the suffix go out once.
        if (*filled == fillBytes || *filled < fillBytes + block.size()) {
            *filled = fillBytes + block.size();
            return suffix;
        }
        return QByteArray();
    });
}

// The text of one expected answer: listed("a") is "sigListCatalog([a], 5)", and an empty list
// gives "sigListCatalog([], 5)".
QString listed(const QString& items)
{
    return QStringLiteral("sigListCatalog([%1], %2)").arg(items).arg(kContext);
}

bool daemonOwnsItsName()
{
    // A message bus disconnects a client that sends a message past its limits, and the client's
    // names go with it. A name still registered shows that no such message was sent.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.vorlen.daemon"));
}

} // namespace

// The settings are loaded once, before the first session starts; each row then gets a paired
// session of its own, so that no answer or request count carries over.
class TestHostileReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings(
            QStringLiteral("[phoneLink]\nlistingPageLimit=%1\nlistingBytes=%2\n").arg(kPageLimit).arg(kListingBytes));
    }

    void init()
    {
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->startPaired());
    }

    // QtTest also runs this after a failed check, so the next row does not meet a session left
    // over.
    void cleanup() { m_harness.reset(); }

    void phoneReplies_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("answers");
        // How many requests the phone must have seen; this tells a listing that stopped asking
        // from one that went on unheard.
        QTest::addColumn<int>("requests");

        const qint64 tooLarge = qint64(PhoneClient::kMaxReplyBytes) * 4;
        QTest::newRow("listing page of 64 MiB")
            << QByteArray("/listcatalog") << listingPage("false", longJsonText(tooLarge)) << QStringList{listed({})}
            << 1;
        QStringList pages;
        // Each page is announced by a signal of its own, so the page limit shows as that many
        // equal answers.
        for (int i = 0; i < kPageLimit; ++i) {
            pages << listed(QStringLiteral("a"));
        }
        QTest::newRow("listing that always goes on")
            << QByteArray("/listcatalog") << listingPage("true", onePage()) << pages << kPageLimit;
        // The body is a string and not an object, so each page lists nothing. The third page
        // brings the total to 45 MiB, past listingBytes, and the listing ends before the page
        // limit of 4 is reached.
        QTest::newRow("listing of pages of 15 MiB that always goes on")
            << QByteArray("/listcatalog") << listingPage("true", longJsonText(15LL << 20))
            << QStringList{listed({}), listed({}), listed({})} << 3;
        FakeReply hugeText;
        hugeText.body = QByteArray(20 * 1024 * 1024, 'x');
        QTest::newRow("shared text answered with 20 MiB")
            << QByteArray("/sharetext") << hugeText << QStringList{transferLine(ResultCode::TextNotSent, kContext)}
            << 1;
    }

    void phoneReplies()
    {
        QFETCH(QByteArray, path);
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, answers);
        QFETCH(int, requests);
        const bool listing = path == "/listcatalog";
        // Set before the task starts, so that its first request already meets this reply.
        m_harness->phone().setReply(listing ? "GET" : "POST", path, reply);
        // The peak is reset before it is read, so the difference is the growth during this task
        // and not an earlier row's peak.
        resetPeakResident();
        const qint64 before = peakResidentKb();

        if (listing) {
            m_harness->service().listCatalog(QStringLiteral("/sd"), kContext);
        } else {
            m_harness->service().shareText(QStringLiteral("hello"), kContext, 77);
        }

        QVERIFY(m_harness->waitIdle(listing ? 3 : 1, 30000));
        const qint64 grownKb = peakResidentKb() - before;
        // The whole list is compared, so an extra answer fails the test as a missing one does.
        QCOMPARE(m_harness->events().eventsOf(kAnswers), answers);
        QCOMPARE(requestsTo(m_harness->phone(), path), requests);
        // Both sides are in kB: the bound is 300 MiB.
        QVERIFY2(grownKb < 300 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        QVERIFY(daemonOwnsItsName());
    }

    // A thumbnail far larger than any: the task stops at the thumbnail bound with its failure, and no target is
    // left.
    void hugeThumbnail()
    {
        constexpr qint64 k2GiB = 2LL << 30;
        // The announced length is true and the body is made block by block, so the test itself
        // does not hold 2 GiB, and only a bound in the daemon can end the transfer early.
        m_harness->phone().setReply(
            "GET", "/downloadfile",
            hugeReply("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(k2GiB) + "\r\n\r\n", "p", k2GiB, ""));
        const QString target = QDir::home().filePath(QStringLiteral("thumb.png"));
        resetPeakResident();
        const qint64 before = peakResidentKb();

        m_harness->service().thumbnail(QStringLiteral("/sd/big.png"), target, kContext);

        QVERIFY(m_harness->waitIdle(2, 30000));
        const qint64 grownKb = peakResidentKb() - before;
        QCOMPARE(m_harness->events().eventsOf(kAnswers), QStringList{transferLine(ResultCode::ThumbnailTargetUnwritable)});
        QVERIFY(!QFile::exists(target));
        // The partial file beside the target must be gone as well.
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QVERIFY2(grownKb < 300 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
    }

    // The phone's reply passes a bound of its head or of a chunked body's framing: the text task fails with its
    // code, and the daemon read no more of it than the bounds allow.
    void oversizedHeads_data()
    {
        QTest::addColumn<FakeReply>("reply");

        constexpr qint64 k256MiB = 256LL << 20;
        // The rows build on these beginnings and endings. Each reply is well formed once its
        // suffix is out, so it is the length that has to make the task fail, not the syntax.
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
        const QByteArray noBody = "Content-Length: 0\r\n\r\n";
        QTest::newRow("header line of 256 MiB") << hugeReply(ok + "X-Long: ", "a", k256MiB, "\r\n" + noBody);
        // 66,000,000 bytes at 6 a line: each header is tiny, and only their number or sum is too
        // large.
        QTest::newRow("11 million small headers") << hugeReply(ok, "a: b\r\n", 66000000, noBody);
        QTest::newRow("reason phrase of 256 MiB") << hugeReply("HTTP/1.1 200 ", "O", k256MiB, "\r\n" + noBody);
        // An informational head is followed by the real one, so the bounds have to hold for the
        // heads that come after it too.
        QTest::newRow("informational heads, then 11 million headers")
            << hugeReply("HTTP/1.1 100 Continue\r\n\r\n" + ok, "a: b\r\n", 66000000, noBody);
        // The chunk itself is just "ok", 2 bytes; the excess lies in the extension between its
        // size and the line's end.
        QTest::newRow("chunk extension of 256 MiB")
            << hugeReply(chunked + "2;", "e", k256MiB, "\r\nok\r\n0\r\n\r\n");
        // Leading zeros leave the size at 2, so the number never grows large while its line does.
        QTest::newRow("chunk size line of 128 MiB") << hugeReply(chunked, "0", 128LL << 20, "2\r\nok\r\n0\r\n\r\n");
        // The trailer comes after the closing chunk of size 0, when the body is already complete.
        QTest::newRow("trailer of 256 MiB")
            << hugeReply(chunked + "2\r\nok\r\n0\r\nX-Trailer: ", "t", k256MiB, "\r\n\r\n");
    }

    void oversizedHeads()
    {
        QFETCH(FakeReply, reply);
        m_harness->phone().setReply("POST", "/sharetext", reply);
        resetPeakResident();
        const qint64 before = peakResidentKb();

        m_harness->service().shareText(QStringLiteral("hello"), kContext, 77);

        QVERIFY(m_harness->waitIdle(1, 30000));
        const qint64 grownKb = peakResidentKb() - before;
        QCOMPARE(m_harness->events().eventsOf(kAnswers),
                 QStringList{transferLine(ResultCode::TextNotSent, kContext)});
        // Tighter than the bound for bodies: a line of 128 or 256 MiB held in memory would pass
        // it.
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        QVERIFY(daemonOwnsItsName());
    }

    void phonePushes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        // The JSON is complete and valid, so its size is what the route has to refuse.
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("text"), QString(20 * 1024 * 1024, 'x')},
                                                          {QStringLiteral("id"), 7}})
                                    .toJson(QJsonDocument::Compact);
        QTest::newRow("shared text of 20 MiB") << QByteArray("/sharetext") << text << 500;
        const QByteArray listing =
            QJsonDocument(QJsonObject{{QStringLiteral("filePath"), QString(2 * 1024 * 1024, 'x')},
                                      {QStringLiteral("filePageIndex"), QStringLiteral("0")}})
                .toJson(QJsonDocument::Compact);
        QTest::newRow("listing request of 2 MiB") << QByteArray("/cataloglist") << listing << 500;
        // An empty array padded with blanks: valid JSON that asks for nothing. Its refusal comes
        // as status 200 with a code in the body, which phonePushes checks apart.
        QTest::newRow("resume query of 2 MiB")
            << QByteArray("/breakpointTransmission") << QByteArray("[") + QByteArray(2 * 1024 * 1024, ' ') + "]" << 200;
    }

    void phonePushes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // The ticket is made from the paired phone's key and host id and the current time, so that
        // the request is judged as the phone's own.
        const QStringList headers{QStringLiteral("X-KESH-Version: 13"), QStringLiteral("Content-Type: text/json"),
                                  QStringLiteral("X-KESH-Ticket: ") +
                                      requestTicket(SessionHarness::kPhoneKey, SessionHarness::kPhoneHostId,
                                                    QDateTime::currentSecsSinceEpoch())};

        HttpsCall call(m_harness->port(), "POST", QString::fromLatin1(path), headers, body);

        QVERIFY(call.wait(20000));
        QCOMPARE(call.reply().status, status);
        if (status == 200) {
            QCOMPARE(call.reply().json().value(QStringLiteral("rtnCode")).toString(), QStringLiteral("-1"));
        }
        // Not even a shortened text may be announced.
        QVERIFY(m_harness->events().eventsOf({QStringLiteral("sigShareText")}).isEmpty());
        QVERIFY(daemonOwnsItsName());
    }

private:
    std::unique_ptr<SessionHarness> m_harness;
};

QTEST_GUILESS_MAIN(TestHostileReplies)
#include "tst_hostile_replies.moc"
