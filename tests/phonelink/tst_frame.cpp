// The frame of the phone protocol: the check of a phone request, tickets, percent-encoding, and the desktop's client
// against the fake phone (closed port, silence, 404, the certificate pin).
#include "fakephone.h"
#include "faketranshost.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phonelink/liveclients.h"
#include "phonelink/phoneclient.h"
#include "phonelink/phonejoblink.h"
#include "phonelink/phoneprotocol.h"
#include "phonelink/reusedclient.h"
#include "utils/crypto.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"

#include <QDateTime>
#include <QTcpServer>
#include <QtTest>

namespace {

// Phone and desktop get different keys and host ids, so a check that mixes the two sides up fails
// instead of passing by chance.
const QString kPhoneKey = QStringLiteral("Ph0neKeyPh0neKey");
const QString kPhoneHostId = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kDesktopKey = QStringLiteral("DeskKeyDeskKey12");
const QString kDesktopHostId = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr qint64 kDaySeconds = 24 * 3600;

// Listening without a port number lets the system pick a free one. The server is destroyed on
// return, so nothing listens there when the caller connects.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Kept to a second or two because the silent phone in clientOutcomes is waited for until a
// time-out ends the request.
ClientTimeouts shortTimeouts()
{
    using std::chrono::seconds;
    return ClientTimeouts{seconds(2), seconds(1), seconds(2)};
}

} // namespace

// Lets a test table hold httplib headers as a column, which checkRequest_data and its QFETCH need.
Q_DECLARE_METATYPE(httplib::Headers)

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the tests. The phone started here serves most of them and keeps its
    // recorded requests from test to test.
    void initTestCase()
    {
        registerDaemonRecordTypes();
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[phoneLink]\nbindAddress=127.0.0.1\n")));
        QVERIFY(m_phone.start());
    }

    // Each row changes one thing about an acceptable request. A wrong or absent version gives 400;
    // a bad ticket, a missing phone key or a host that waits for a phone gives 401.
    void checkRequest_data()
    {
        QTest::addColumn<httplib::Headers>("headers");
        QTest::addColumn<QString>("phoneKey");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expected");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const std::string right = requestTicket(kPhoneKey, kPhoneHostId, now).toStdString();
        const std::string dayOld = requestTicket(kPhoneKey, kPhoneHostId, now - kDaySeconds).toStdString();
        // Same host id and second as the right ticket, so the key alone makes the difference.
        const std::string otherKey = requestTicket(kDesktopKey, kPhoneHostId, now).toStdString();
        // Cuts at the last colon: "a:b:c" becomes "a:b", which leaves the first two parts intact.
        const std::string twoParts = right.substr(0, right.rfind(':'));
        // A null version leaves the header out altogether, which is not the same as sending an
        // empty one.
        const auto signedAs = [](const std::string& ticket, const char* version) {
            httplib::Headers headers{{"X-KESH-Ticket", ticket}};
            if (version) {
                headers.emplace("X-KESH-Version", version);
            }
            return headers;
        };
        // An int, not the enumerator: the value streamed into a row must have exactly the type of
        // its column.
        constexpr int matched = TransServiceHost::StatusMatched;
        QTest::newRow("version 14") << signedAs(right, "14") << kPhoneKey << matched << 400;
        // As a number 013 would equal 13; the refusal shows that the version has to match as text.
        QTest::newRow("version 013") << signedAs(right, "013") << kPhoneKey << matched << 400;
        QTest::newRow("no version") << signedAs(right, nullptr) << kPhoneKey << matched << 400;
        QTest::newRow("two-part ticket") << signedAs(twoParts, "13") << kPhoneKey << matched << 401;
        QTest::newRow("no ticket") << httplib::Headers{{"X-KESH-Version", "13"}} << kPhoneKey << matched << 401;
        QTest::newRow("no phone key") << signedAs(right, "13") << QString() << matched << 401;
        QTest::newRow("waiting for a phone")
            << signedAs(right, "13") << kPhoneKey << int(TransServiceHost::StatusWaiting) << 401;
        QTest::newRow("other key") << signedAs(otherKey, "13") << kPhoneKey << matched << 401;
        QTest::newRow("right ticket") << signedAs(right, "13") << kPhoneKey << matched << 200;
        QTest::newRow("right ticket while connecting")
            << signedAs(right, "13") << kPhoneKey << int(TransServiceHost::StatusConnecting) << 200;
        // The age of a ticket does not count against it here: one made 86400 seconds earlier still
        // passes.
        QTest::newRow("right ticket a day old") << signedAs(dayOld, "13") << kPhoneKey << matched << 200;
    }

    // No connection is made: the headers go straight to the link, and the answer depends on them
    // and on the key and status of the fake host.
    void checkRequest()
    {
        QFETCH(httplib::Headers, headers);
        QFETCH(QString, phoneKey);
        QFETCH(int, status);
        QFETCH(int, expected);
        FakeTransHost host;
        host.setPhoneKey(phoneKey);
        host.status = status;
        LiveClients live;
        const PhoneJobLink link(host, host.cancels, live);
        QCOMPARE(link.checkRequest(headers), expected);
    }

    void percentEncodeUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        // The space and the slash are escaped, ü becomes its two UTF-8 bytes C3 and BC, and the
        // tilde stays as it is.
        QTest::newRow("mixed") << QStringLiteral("a b/ü~") << QStringLiteral("a%20b%2F%C3%BC~");
        QTest::newRow("unreserved") << QStringLiteral("Az09-._~") << QStringLiteral("Az09-._~");
        QTest::newRow("empty") << QString() << QString();
    }

    void percentEncodeUtf8()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(PhoneProtocol::percentEncodeUtf8(text), encoded);
    }

    // The time is read once and passed in, so a clock tick between the calls cannot matter. Equal
    // input has to give an equal ticket, and one second more a different one.
    void ticketsChangeEachSecond()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(requestTicket(kDesktopKey, kDesktopHostId, now), requestTicket(kDesktopKey, kDesktopHostId, now));
        QVERIFY(requestTicket(kDesktopKey, kDesktopHostId, now) != requestTicket(kDesktopKey, kDesktopHostId, now + 1));
    }

    // The factory takes the phone's address from the host and the request carries the desktop's fresh ticket.
    void clientSendsTicketHeaders()
    {
        FakeTransHost host;
        host.setHostId(kDesktopHostId);
        host.setAuthKey(kDesktopKey);
        host.setPhoneHostId(kPhoneHostId);
        host.setPhoneUrl(m_phone.baseUrl());
        LiveClients live;
        const PhoneJobLink link(host, host.cancels, live);
        // The phone is shared with other tests; without this, first() below could return a request
        // of an earlier one.
        m_phone.clearRequests();
        m_phone.setReply("GET", "/echo", FakeReply());

        const std::unique_ptr<PhoneClient> client = link.phoneClient(shortTimeouts());
        httplib::Headers headers;
        // The second may change while the headers are made, so the time in the ticket is checked
        // against a range and not against one value.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        link.setTicketHeaders(headers);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const RequestOutcome outcome = client->outcome(client->http().Get("/echo", headers));

        QCOMPARE(outcome.code, 0);
        QVERIFY(outcome.info.isEmpty());
        QVERIFY(m_phone.waitForRequests(1));
        const FakeRequest request = m_phone.requests().first();
        QCOMPARE(request.header("X-KESH-Version"), QByteArray("13"));
        // The host header names the phone, the receiver, while the first part of the ticket names
        // the desktop, the sender.
        QCOMPARE(request.header("X-KESH-Host"), kPhoneHostId.toUtf8());
        const QList<QByteArray> ticket = request.header("X-KESH-Ticket").split(':');
        QCOMPARE(ticket.size(), 3);
        QCOMPARE(ticket.at(0), kDesktopHostId.toUtf8());
        QVERIFY(ticket.at(1).toLongLong() >= before && ticket.at(1).toLongLong() <= after);
        // Recomputed from the second that the ticket itself carries, so the comparison holds
        // whatever the clock did meanwhile.
        QCOMPARE(ticket.at(2), makeTicket(kDesktopKey, kDesktopHostId, QString::fromLatin1(ticket.at(1))).toUtf8());
    }

    // A 200 becomes code 0 with empty info, other HTTP answers keep their status as the code, and
    // a request without an answer gets a code from 3000 up with the name of the httplib error.
    void clientOutcomes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("info");
        QTest::newRow("200") << "/ok" << int(FakeReply::Action::Answer) << 200 << 0 << QString();
        QTest::newRow("404") << "/missing" << int(FakeReply::Action::Answer) << 404 << 404 << "Not Found";
        QTest::newRow("500") << "/broken" << int(FakeReply::Action::Answer) << 500 << 500 << "Internal Server Error";
        QTest::newRow("silence") << "/silent" << int(FakeReply::Action::Silence) << 200 << 3004 << "Read";
        // Silence and a close without a reply end in the same code, so a caller cannot tell them
        // apart by the outcome.
        QTest::newRow("closed without reply") << "/closed" << int(FakeReply::Action::Close) << 200 << 3004 << "Read";
    }

    void clientOutcomes()
    {
        QFETCH(QString, path);
        QFETCH(int, action);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, info);
        FakeReply reply;
        reply.action = FakeReply::Action(action);
        reply.status = status;
        // No reply is set for this path, so the 404 is the phone's own answer to a path it does
        // not know.
        if (path != QLatin1String("/missing")) {
            m_phone.setReply("GET", path.toUtf8(), reply);
        }
        // Has to exist before the request is made, or the line logged for a failure would be
        // missed.
        LogCapture log;
        PhoneClient client(m_phone.baseUrl(), shortTimeouts());

        const RequestOutcome outcome = client.outcome(client.http().Get(path.toStdString()));

        QCOMPARE(outcome.code, code);
        QCOMPARE(outcome.info, info);
        // Checks both directions: codes from 3000 up must be logged as httplib errors, while a
        // plain 404 or 500 must not be.
        QCOMPARE(log.contains(QStringLiteral("httplib error: %1").arg(code)), code >= 3000);
    }

    // A refused connection is reported as 3002, apart from the 3004 of a phone that accepted the
    // connection but never answered.
    void closedPortIsConnectionError()
    {
        PhoneClient client(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()), shortTimeouts());
        const RequestOutcome outcome = client.outcome(client.http().Get("/heartbeat"));
        QCOMPARE(outcome.code, 3002);
        QCOMPARE(outcome.info, QStringLiteral("Connection"));
    }

    void pin_data()
    {
        QTest::addColumn<bool>("rightPin");
        QTest::addColumn<int>("code");
        QTest::newRow("the phone's certificate") << true << 0;
        QTest::newRow("another certificate") << false << 3010;
    }

    void pin()
    {
        QFETCH(bool, rightPin);
        QFETCH(int, code);
        m_phone.setReply("GET", "/pinned", FakeReply());
        // The wrong pin is a SHA-256 hash too, so it has the right length of 32 bytes and is
        // refused for its content alone.
        const QByteArray pin = rightPin ? m_phone.pin() : QCryptographicHash::hash("other", QCryptographicHash::Sha256);
        QCOMPARE(pin.size(), 32);
        PhoneClient client(m_phone.baseUrl(), shortTimeouts(), pin);
        const RequestOutcome outcome = client.outcome(client.http().Get("/pinned"));
        QCOMPARE(outcome.code, code);
    }

    // A connection offers a session kept from an earlier one to the same address with the same pin; a session is
    // never a way past the pin, and a phone that cannot resume it gets the full check.
    void resumedSessions_data()
    {
        QTest::addColumn<bool>("firstPinned");
        QTest::addColumn<int>("secondPin");
        QTest::addColumn<bool>("otherPhone");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("pinned twice") << true << int(PhonePin) << false << 0 << true;
        QTest::newRow("unpinned twice") << false << int(NoPin) << false << 0 << true;
        // The request succeeds, but with a full handshake: a session made without a pin is not
        // used for a pinned connection.
        QTest::newRow("unpinned, then pinned") << false << int(PhonePin) << false << 0 << false;
        QTest::newRow("pinned, then another pin") << true << int(OtherPin) << false << 3010 << false;
        // The address and pin match the first connection, but the other phone has a different
        // certificate, so the full check refuses it.
        QTest::newRow("pinned, then another phone at the address") << true << int(PhonePin) << true << 3010 << false;
        QTest::newRow("unpinned, then another phone at the address") << false << int(NoPin) << true << 0 << false;
    }

    void resumedSessions()
    {
        QFETCH(bool, firstPinned);
        QFETCH(int, secondPin);
        QFETCH(bool, otherPhone);
        QFETCH(int, code);
        QFETCH(bool, resumed);
        // A phone of its own for each row, because some rows stop it and its request count is
        // checked exactly.
        FakePhone first;
        QVERIFY(first.start());
        first.setReply("GET", "/r", FakeReply());
        PhoneClient firstClient(first.baseUrl(), shortTimeouts(), firstPinned ? first.pin() : QByteArray());
        QCOMPARE(firstClient.outcome(firstClient.http().Get("/r")).code, 0);
        QCOMPARE(first.requests().size(), 1);
        // The starting point of every row: the first connection is a full handshake, so a later
        // resumption can only come from the session it left.
        QVERIFY(!first.requests().at(0).resumedSession);

        std::unique_ptr<FakePhone> other;
        if (otherPhone) {
            // The first phone must give up its port before the other one can start on it; the
            // second client then finds a different phone at an unchanged address.
            first.stop();
            other = std::make_unique<FakePhone>(otherCertificate(), otherKey());
            QVERIFY(other->start(first.port()));
            other->setReply("GET", "/r", FakeReply());
        }
        FakePhone& second = otherPhone ? *other : first;
        // PhonePin means the first phone's pin even when the other phone is the one that answers.
        const QByteArray pin = secondPin == PhonePin   ? first.pin()
                               : secondPin == OtherPin ? QCryptographicHash::hash("other", QCryptographicHash::Sha256)
                                                       : QByteArray();
        // A new client object, so a resumed session shows that sessions outlive the single client
        // and are shared between clients.
        PhoneClient secondClient(first.baseUrl(), shortTimeouts(), pin);
        QCOMPARE(secondClient.outcome(secondClient.http().Get("/r")).code, code);

        // The first phone already recorded one request, the other none. Pinned twice gives 1 + 1 =
        // 2; another pin gives 1 + 0 = 1, because a refused connection ends before its request
        // reaches the phone.
        const int before = otherPhone ? 0 : 1;
        QCOMPARE(second.requests().size(), before + (code == 0 ? 1 : 0));
        if (code == 0) {
            QCOMPARE(second.requests().last().resumedSession, resumed);
            // Must hold for a resumed session too, although the phone does not send its
            // certificate again in that case.
            QCOMPARE(secondClient.presentedPin(), second.pin());
        }
    }

    // A client kept for several requests reports each request's own outcome.
    void reusedClientOutcomes()
    {
        // Not the shared phone, since this one is stopped halfway through.
        FakePhone phone;
        QVERIFY(phone.start());
        phone.setReply("POST", "/r", FakeReply());
        const QByteArray otherPin = QCryptographicHash::hash("other", QCryptographicHash::Sha256);
        ReusedClient client;
        QCOMPARE(client.to(phone.baseUrl(), phone.pin(), shortTimeouts()).post("/r", {}, "", "text/plain")->status,
                 200);
        // Same address but another pin: the connection that the first request opened must not
        // carry this one past the check.
        PhoneClient& refused = client.to(phone.baseUrl(), otherPin, shortTimeouts());
        QCOMPARE(refused.outcome(refused.post("/r", {}, "", "text/plain")).code, 3010);
        phone.stop();
        // Address and pin are those of the refused request, so a leftover 3010 would show up here;
        // the outcome has to be the new connection error.
        PhoneClient& closed = client.to(phone.baseUrl(), otherPin, shortTimeouts());
        QCOMPARE(closed.outcome(closed.post("/r", {}, "", "text/plain")).code, 3002);
        // Only the first request arrived; neither the refused one nor the one after the stop
        // reached the phone.
        QCOMPARE(phone.requests().size(), 1);
    }

private:
    // Rows store these as int, and resumedSessions turns them into the actual pin once the first
    // phone runs.
    enum SecondPin
    {
        NoPin,
        PhonePin, // the pin of the first phone
        OtherPin, // a pin no phone has
    };

    // Made at the first call; a phone started with a missing one does not start.
    QString otherCertificate()
    {
        const QString path = m_otherCertificate.filePath(QStringLiteral("other.crt"));
        if (!QFileInfo::exists(path)) {
            ensureDesktopCertificate(path, otherKey());
        }
        return path;
    }
    // Gives the path only; the key file is there once otherCertificate() has run. Both are
    // arguments of the same constructor call, so their order does not matter.
    QString otherKey() const { return m_otherCertificate.filePath(QStringLiteral("other.key")); }

    FakePhone m_phone;
    // Holds the certificate and key of the other phone for all rows, and deletes them with the
    // test object.
    QTemporaryDir m_otherCertificate;
};

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
