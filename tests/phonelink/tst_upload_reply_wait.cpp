// The wait for the phone's answer after the body of a large upload: a phone that answers at once is read at once,
// and one that answers only after the read time-out still gets through within the pause. The pause is set to one second
// per 300,000 bytes, so a 3,000,000-byte body allows the phone 10 s on top of the 1 s read time-out: each row's answer
// lies seconds away from the bound that tells it, which a loaded machine's lag does not cross.
#include "core/rofileservice.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "sessionharness.h"
#include "signalrecorder.h"

#include <QtTest>

#include <atomic>

namespace {

constexpr int kReadTimeoutMs = 1000;
constexpr qint64 kBodyBytes = 3000000;
constexpr int kPauseMs = 10000;

QString writeFile(const QString& name, qint64 size)
{
    const QString path = QDir::home().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size)) {
        return QString();
    }
    return path;
}

} // namespace

class TestUploadReplyWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings(
            QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\nuploadEndPauseBytesPerSecond=%2\n")
                .arg(kReadTimeoutMs)
                .arg(kBodyBytes * 1000 / kPauseMs));
    }

    void replyAfterTheBody_data()
    {
        QTest::addColumn<int>("replyDelayMs");
        QTest::addColumn<int>("withinMs");

        // Within half the pause: no wait of its own before the reply is read.
        QTest::newRow("phone answers at once") << 0 << kPauseMs / 2;
        // Past the read time-out, halfway through the pause that the body gives the phone.
        QTest::newRow("phone answers within the pause")
            << kReadTimeoutMs + kPauseMs / 2 << kReadTimeoutMs + kPauseMs + 20000;
    }

    void replyAfterTheBody()
    {
        QFETCH(int, replyDelayMs);
        QFETCH(int, withinMs);
        SessionHarness harness;
        QVERIFY(harness.startPaired());
        SignalRecorder results(&harness.transport(1), &RoTransService::sigTransferResult);
        harness.phone().setReply("POST", "/breakpointTransmission",
                                 phoneReply(200, QByteArray(), {{"offSet", "0"}, {"fileNameTemp", "wait.temp"}}));
        FakeReply answer = phoneReply(200);
        answer.delayMs = replyDelayMs;
        harness.phone().setReply("POST", "/uploadfile", answer);
        std::atomic_bool bodyRead{false};
        harness.phone().setObserver([&bodyRead](const FakeRequest& request) {
            if (request.path == "/uploadfile") {
                bodyRead = true;
            }
        });
        const QString path = writeFile(QStringLiteral("wait.bin"), kBodyBytes);

        harness.service().uploadFile(path, 1);

        QTRY_VERIFY_WITH_TIMEOUT(bodyRead, 10000);
        const auto done = [&results] {
            for (const QList<QVariant>& arguments : results.emissions()) {
                const QString code = arguments.at(0).value<TransferResult>().code;
                if (code == QLatin1String(ResultCode::UploadDone) || code == QLatin1String(ResultCode::UploadFailed)) {
                    return code;
                }
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!done().isEmpty(), withinMs);
        QCOMPARE(done(), QLatin1String(ResultCode::UploadDone));
        QCOMPARE(requestsTo(harness.phone(), "/uploadfile"), 1);
        harness.phone().setObserver(nullptr);
    }
};

QTEST_MAIN(TestUploadReplyWait)
#include "tst_upload_reply_wait.moc"
