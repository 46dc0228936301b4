// The fake phone that the phone-link tests talk to: reply sequences, delays, slow and big bodies both ways, the
// record of requests, scripts, and a stop that ends silent connections.
#include "fakephone.h"
#include "fixturefiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <thread>

namespace {

// 5 MiB, which the upload providers hand out in 80 blocks of 64 KiB. It is a multiple of 4, as
// randomBytes needs.
constexpr int kBigBytes = 5 * 1024 * 1024;

// Makes a new client, and so a new connection, for each call. The read timeout decides how long a
// test waits for a late or silent reply.
std::unique_ptr<httplib::SSLClient> clientOf(const FakePhone& phone, int readTimeoutMs = 2000)
{
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", phone.port());
    // Verification would refuse a certificate that leads to no authority the client knows, and the
    // request would fail before it reached the phone.
    client->enable_server_certificate_verification(false);
    client->set_read_timeout(std::chrono::milliseconds(readTimeoutMs));
    return client;
}

// The size must be a multiple of 4, because the buffer is filled in 32-bit words: a size of 6
// would fill four bytes and leave two uninitialised.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A file that cannot be opened gives an empty array, so the caller's hash comparison fails.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hands the bytes out in blocks; sizedProvider for a body with Content-Length, chunkedProvider for a chunked one.
constexpr size_t kBlock = 64 * 1024;

// The lambda keeps a reference, so the bytes must outlive the request. The client calls it again
// with a new offset until the announced length is sent; each call writes at most one block.
httplib::ContentProvider sizedProvider(const QByteArray& bytes)
{
    return [&bytes](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(bytes.constData() + offset, qMin(length, kBlock));
    };
}

// Also holds a reference to the bytes. With no length announced, the provider finds the end
// itself: 150000 bytes go out from offsets 0, 65536 and 131072, the last block being 18928 bytes.
httplib::ContentProviderWithoutLength chunkedProvider(const QByteArray& bytes)
{
    return [&bytes](size_t offset, httplib::DataSink& sink) {
        const size_t length = qMin(size_t(bytes.size()) - offset, kBlock);
        const bool written = sink.write(bytes.constData() + offset, length);
        if (offset + length == size_t(bytes.size())) {
            // Ends the chunked body; without it the client would go on asking for data past the
            // end.
            sink.done();
        }
        return written;
    };
}

} // namespace

// QtTest runs init and cleanup around each test function and each data row, so every case gets a
// newly started phone, with no routes or recorded requests left from the one before.
class TestFakePhone : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_phone.reset(new FakePhone);
        QVERIFY(m_phone->start());
    }

    void cleanup() { m_phone.reset(); }

    void repliesFollowTheirSequence()
    {
        FakeReply missing;
        missing.status = 404;
        FakeReply found;
        found.headers = {{"isGetData", "false"}};
        found.body = "page";
        // The replies are given in order and the last one repeats: the first request gets 404, the
        // second and third get the page.
        m_phone->setRoute(FakeRoute{"GET", "/listcatalog", {missing, found}, QString()});
        const auto client = clientOf(*m_phone);

        QCOMPARE(client->Get("/listcatalog")->status, 404);
        // The second pass is the third request, one more than the route has replies.
        for (int i = 0; i < 2; ++i) {
            const auto result = client->Get("/listcatalog");
            QCOMPARE(result->status, 200);
            QCOMPARE(result->body, std::string("page"));
            QCOMPARE(result->get_header_value("isGetData"), std::string("false"));
        }
        // A path without a route is answered with 404 as well.
        QCOMPARE(client->Get("/unscripted")->status, 404);
    }

    void recordsEveryRequest()
    {
        m_phone->setReply("POST", "/grant", FakeReply());
        const auto client = clientOf(*m_phone);
        client->Post("/grant?x=1", httplib::Headers{{"X-KESH-Version", "13"}}, "{\"a\":1}", "text/json");

        // The phone records requests on its own side, so the test waits for the record before it
        // reads the list.
        QVERIFY(m_phone->waitForRequests(1));
        const FakeRequest request = m_phone->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/grant"));
        QCOMPARE(request.query, QByteArray("x=1"));
        // Sent as X-KESH-Version and looked up in lower case, since header names do not depend on
        // case.
        QCOMPARE(request.header("x-kesh-version"), QByteArray("13"));
        QCOMPARE(request.body, QByteArray("{\"a\":1}"));
        QCOMPARE(request.bodySize, 7);
        QCOMPARE(request.bodySha256, sha256Hex("{\"a\":1}"));
    }

    void delayOutlastsAShortReadTimeout()
    {
        FakeReply late;
        // Lies between the two read timeouts below: 100 ms gives up before the reply, 3000 ms
        // outlasts it.
        late.delayMs = 800;
        m_phone->setReply("GET", "/late", late);
        QCOMPARE(clientOf(*m_phone, 100)->Get("/late").error(), httplib::Error::Read);
        QCOMPARE(clientOf(*m_phone, 3000)->Get("/late")->status, 200);
    }

    void slowBodyArrivesWhole()
    {
        FakeReply slow;
        slow.body = "0123456789abcdefghij";
        slow.chunkBytes = 4;
        slow.chunkIntervalMs = 50;
        m_phone->setReply("GET", "/slow", slow);
        QElapsedTimer timer;
        timer.start();
        const auto result = clientOf(*m_phone)->Get("/slow");
        QCOMPARE(result->body, std::string("0123456789abcdefghij"));
        // 20 bytes in pieces of 4 make five pieces with four pauses between them, so at least 200
        // ms. There is no upper bound, as a busy machine may take longer.
        QVERIFY(timer.elapsed() >= 4 * 50);
    }

    void bigBodyFromDisk()
    {
        QTemporaryDir folder;
        const QByteArray bytes = randomBytes(kBigBytes);
        const QString path = folder.filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(path, bytes));
        FakeReply download;
        download.bodyFile = path;
        m_phone->setReply("GET", "/downloadfile", download);

        const auto result = clientOf(*m_phone)->Get("/downloadfile");

        // The size is compared first, so a truncated body shows up as a plain number before the
        // hashes are compared.
        QCOMPARE(result->body.size(), size_t(kBigBytes));
        QCOMPARE(sha256Hex(QByteArray::fromStdString(result->body)), sha256Hex(bytes));
    }

    void bigBodiesToDisk_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("content length") << false;
        QTest::newRow("chunked") << true;
    }

    void bigBodiesToDisk()
    {
        QFETCH(bool, chunked);
        QTemporaryDir folder;
        const QString saved = folder.filePath(QStringLiteral("upload.bin"));
        m_phone->setRoute(FakeRoute{"POST", "/uploadfile", {FakeReply()}, saved});
        const QByteArray bytes = randomBytes(kBigBytes);
        const auto client = clientOf(*m_phone);
        // The overload with a size sends Content-Length, the one without it sends a chunked body.
        // Both read from the bytes above until Post returns.
        const auto result = chunked ? client->Post("/uploadfile", chunkedProvider(bytes), "application/octet-stream")
                                    : client->Post("/uploadfile", size_t(bytes.size()), sizedProvider(bytes),
                                                   "application/octet-stream");

        QCOMPARE(result->status, 200);
        QVERIFY(m_phone->waitForRequests(1));
        const FakeRequest request = m_phone->requests().first();
        QCOMPARE(request.bodySize, qint64(kBigBytes));
        QCOMPARE(request.bodySha256, sha256Hex(bytes));
        // With a file to save to, the record leaves the body out but still has its size and hash.
        QVERIFY(request.body.isEmpty());
        QCOMPARE(sha256Hex(fileContent(saved)), sha256Hex(bytes));
    }

    void stopEndsASilentConnection()
    {
        FakeReply silence;
        silence.action = FakeReply::Action::Silence;
        m_phone->setReply("GET", "/silent", silence);
        httplib::Error error = httplib::Error::Success;
        // Get blocks until the connection ends, so it runs on a thread of its own. Its 30 s
        // timeout is far above the 5 s limit below, so an early return must come from stop().
        std::thread waiting([this, &error] { error = clientOf(*m_phone, 30000)->Get("/silent").error(); });
        // Makes sure the phone holds the request before it is stopped; otherwise the client might
        // fail while still connecting.
        QVERIFY(m_phone->waitForRequests(1));
        QElapsedTimer timer;
        timer.start();
        m_phone->stop();
        // Joined before the checks: the thread writes the error, and the elapsed time has to
        // include the client's return.
        waiting.join();
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(error, httplib::Error::Read);
    }

    void scriptDescribesRoutes()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("script.json"));
        QVERIFY(writeFile(path, R"({"routes": [
            {"method": "GET", "path": "/heartbeat", "replies": [{"status": 404, "times": 2}, {"status": 200}]},
            {"method": "POST", "path": "/uploadfile", "saveBodyTo": "/tmp/x",
             "replies": [{"action": "close"}, {"action": "silence", "delayMs": 5},
                         {"headers": {"etag": "e1"}, "body": "ok", "chunkBytes": 1, "chunkIntervalMs": 2}]}
        ]})"));
        QList<FakeRoute> routes;
        QString error;
        QVERIFY2(FakePhone::loadScript(path, routes, &error), qPrintable(error));
        QCOMPARE(routes.size(), 2);
        // A reply with "times": 2 is expanded into two entries, so the 404 fills indexes 0 and 1
        // and the 200 is at index 2.
        QCOMPARE(routes.at(0).replies.size(), 3);
        QCOMPARE(routes.at(0).replies.at(1).status, 404);
        QCOMPARE(routes.at(0).replies.at(2).status, 200);
        const FakeRoute& upload = routes.at(1);
        QCOMPARE(upload.method, QByteArray("POST"));
        QCOMPARE(upload.saveBodyTo, QStringLiteral("/tmp/x"));
        QCOMPARE(upload.replies.at(0).action, FakeReply::Action::Close);
        QCOMPARE(upload.replies.at(1).action, FakeReply::Action::Silence);
        QCOMPARE(upload.replies.at(1).delayMs, 5);
        QCOMPARE(upload.replies.at(2).headers, (FakeHeaders{{"etag", "e1"}}));
        QCOMPARE(upload.replies.at(2).chunkBytes, 1);

        QVERIFY(writeFile(path, R"({"routes": [{"path": "/x", "replies": [{"action": "shout"}]}]})"));
        // One unknown action makes the whole script fail to load, and the error quotes the word.
        QVERIFY(!FakePhone::loadScript(path, routes, &error));
        QCOMPARE(error, QStringLiteral("unknown action \"shout\""));
    }

private:
    std::unique_ptr<FakePhone> m_phone;
};

QTEST_MAIN(TestFakePhone)
#include "tst_fake_phone.moc"
