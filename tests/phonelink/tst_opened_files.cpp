// Opened phone files end to end: the copy opened over the bus, with the default application or a chosen one, is
// watched, its saves go back to the fake phone with the phone's tag, and a conflicting save asks the user through
// the prompt.
#include "core/rofileservice.h"
#include "fakestartmanager.h"
#include "phonelink/promptwidget.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRemote = QStringLiteral("/sd/n.txt");
// The application of "Open with"; empty for "Open".
const QString kEditor = QStringLiteral("org.example.editor.desktop");

// Gives the lower-case hex digest that the tests use both as the ETag of the fake phone's download
// and as the If-Match they expect of an upload.
QByteArray sha1Of(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
}

// Stands for a save by an application. An empty text still opens the copy for writing and closes
// it, without changing its content.
void append(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(text);
}

QString toText(const QList<qint64>& numbers)
{
    QStringList texts;
    for (qint64 number : numbers) {
        texts.append(QString::number(number));
    }
    return texts.join(QStringLiteral(", "));
}

// Gives the first visible prompt among the top-level windows, or null. A prompt that exists but is
// hidden does not count, so callers can poll this for both its appearance and its end.
PromptWidget* shownPrompt()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* prompt = qobject_cast<PromptWidget*>(widget); prompt && prompt->isVisible()) {
            return prompt;
        }
    }
    return nullptr;
}

// Compares the whole label, so the texts in the test table must match the prompt's buttons
// exactly; null when none does.
QPushButton* buttonOf(PromptWidget* prompt, const QString& text)
{
    for (QPushButton* button : prompt->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// Each test opens a copy through openOverTheBus, changes it with append as an editor would, and
// reads from uploadTag what reached the fake phone. Harness and start manager are new for each
// test, so upload numbers start again at 0.
class TestOpenedFiles : public QObject
{
    Q_OBJECT

private:
    // Opens kRemote over the bus with app (empty: the default application); the copy's path, empty when it was not
    // watched or, with app, not handed to the start manager.
    QString openOverTheBus(const QString& app = QString())
    {
        FakePhone& phone = m_harness->phone();
        // The replies are in place before the call, as the download follows from it. The ETag is
        // the digest of "hello", which the first upload must give back.
        phone.setReply("GET", "/downloadfile", phoneReply(200, "hello", {{"ETag", sha1Of("hello")}}));
        phone.setReply("POST", "/uploadfile", phoneReply(200));
        // Replaces the step that would open the copy on the desktop, so no real application
        // starts.
        RoFileServiceTestAccess::setUrlOpener(m_harness->service(), [](const QUrl&) { return true; });
        if (gdbusCall(QStringLiteral("openFile"), {kRemote, app, QStringLiteral("3")}).isEmpty() ||
            !QTest::qWaitFor(
                [this] { return !m_harness->monitor().calls.filter(QStringLiteral("addWatch")).isEmpty(); }, 5000)) {
            return QString();
        }
        const QString call = m_harness->monitor().calls.filter(QStringLiteral("addWatch")).first();
        // "addWatch(" has 9 characters, so mid(9) starts at the first argument and section ends it
        // at the first ", ". From "addWatch(/tmp/n.txt, 5)" comes "/tmp/n.txt". The path itself
        // must not contain ", ".
        const QString copy = call.mid(9).section(QStringLiteral(", "), 0, 0);
        if (!app.isEmpty() && !launchedWith(app, copy)) {
            return QString();
        }
        return copy;
    }
    bool launchedWith(const QString& app, const QString& copy)
    {
        if (!QTest::qWaitFor([this] { return !m_startManager->launches().isEmpty(); }, 5000)) {
            return false;
        }
        // Looks at the first launch alone, which is enough because a test opens one file with a
        // fresh start manager. The copy must be the one file handed over.
        const FakeStartManager::Launch launch = m_startManager->launches().constFirst();
        return launch.appName == app && launch.files == QStringList{copy};
    }
    // Waits for the n-th upload request and returns its If-Match header, or "none".
    QByteArray uploadTag(int n)
    {
        FakePhone& phone = m_harness->phone();
        // n counts from 0, so more than n requests means that the n-th is there. On a timeout the
        // answer is "none", which keeps a request that never came apart from one that came without
        // a tag.
        if (!QTest::qWaitFor([&] { return requestsTo(phone, "/uploadfile") > n; }, 5000)) {
            return "none";
        }
        QList<FakeRequest> uploads;
        for (const FakeRequest& request : phone.requests()) {
            if (request.path == "/uploadfile") {
                uploads.append(request);
            }
        }
        return uploads.at(n).header("If-Match");
    }

    std::unique_ptr<SessionHarness> m_harness;
    std::unique_ptr<FakeStartManager> m_startManager;

private slots:
    void initTestCase()
    {
        // The fake lsof comes from the build folder named in the environment, so the tests decide
        // when the check for open files ends. The short timers keep the wait between a save and
        // its upload small.
        const QString lsof =
            QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/tests/fakes/fake_lsof/fake_lsof");
        SessionHarness::loadSettings(
            QStringLiteral("[timers]\nmonitorGraceMs=300\nmonitorUploadDelayMs=20\n[paths]\nlsofProgram=%1\n")
                .arg(lsof));
    }

    void init()
    {
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->startPaired());
        m_harness->monitor().forward = true;
        m_startManager = std::make_unique<FakeStartManager>();
        QVERIFY(m_startManager->start());
    }

    void cleanup()
    {
        // The session ends first, while the start manager it may have called still exists.
        m_harness.reset();
        m_startManager.reset();
    }

    void savesGoBackWithThePhonesTag_data()
    {
        QTest::addColumn<QString>("app");
        QTest::newRow("open") << QString();
        QTest::newRow("open with") << kEditor;
    }

    void savesGoBackWithThePhonesTag()
    {
        QFETCH(QString, app);
        const QString copy = openOverTheBus(app);
        QVERIFY(!copy.isEmpty());
        append(copy, "x");
        QCOMPARE(uploadTag(0), sha1Of("hello"));
        // The first upload must be finished before the next save, because the tag expected below
        // is that of the content it sent.
        QVERIFY(m_harness->waitIdle(3));
        append(copy, "y");
        // The tag moves on with each accepted upload: after "hello" and the appended "x" the phone
        // holds "hellox", so the save of "helloxy" must name the digest of "hellox".
        QCOMPARE(uploadTag(1), sha1Of("hellox"));
    }

    void busAnswersWhileHoldersAreChecked()
    {
        const QString copy = openOverTheBus();
        QVERIFY(!copy.isEmpty());
        QProcess holder;
        // The copy is the standard input of sleep, so a real process holds it open for the whole
        // test.
        holder.setStandardInputFile(copy);
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        QTemporaryDir gate;
        // Set before interrupt so that the lsof run it causes finds the gate. The fake reports
        // itself with the file "started" and goes on when "release" appears.
        qputenv("PAIRDESK_FAKE_LSOF_GATE", QFile::encodeName(gate.path()));
        m_harness->service().interrupt(false, 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gate.filePath(QStringLiteral("started"))), 5000);
        QCOMPARE(gdbusCall(QStringLiteral("checkMatched")), QStringLiteral("(true,)"));
        // The median of a few calls, so that one slow turn on a loaded machine does not decide.
        QList<qint64> answerMs;
        for (int i = 0; i < 5; ++i) {
            answerMs.append(timedDaemonCall(QStringLiteral("checkMatched")));
        }
        std::sort(answerMs.begin(), answerMs.end());
        // After sorting, at(2) is the middle of the five times and at(0) the smallest, which must
        // not be negative. Times of 3, 4, 6, 250 and 900 ms pass, as the middle one is 6.
        QVERIFY2(answerMs.at(0) >= 0 && answerMs.at(2) < 200,
                 qPrintable(QStringLiteral("answers after %1 ms").arg(toText(answerMs))));
        const QString inUse = transferLine(ResultCode::OpenFilesInUse);
        // The result is not there yet, which proves that the check was still held while the bus
        // calls were answered.
        QVERIFY(!m_harness->events().events().contains(inUse));
        QVERIFY(QFile(gate.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly));
        QVERIFY(m_harness->events().waitFor(inUse));
        // Later tests must not find a gate whose folder is deleted when this one ends.
        qunsetenv("PAIRDESK_FAKE_LSOF_GATE");
        holder.kill();
        QVERIFY(holder.waitForFinished());
    }

    void conflictAsksTheUser_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("answer");
        QTest::newRow("replace") << QString() << QStringLiteral("Replace");
        QTest::newRow("keep both") << QString() << QStringLiteral("Keep Both");
        QTest::newRow("cancel") << QString() << QStringLiteral("Cancel");
        // The empty answer stands for the Escape key, which must act like the Cancel button.
        QTest::newRow("escape") << QString() << QString();
        QTest::newRow("open with, replace") << kEditor << QStringLiteral("Replace");
        QTest::newRow("open with, keep both") << kEditor << QStringLiteral("Keep Both");
    }

    void conflictAsksTheUser()
    {
        QFETCH(QString, app);
        QFETCH(QString, answer);
        const QString copy = openOverTheBus(app);
        QVERIFY(!copy.isEmpty());
        // Replaces the 200 set by openOverTheBus, so the first save meets a conflict.
        m_harness->phone().setReply("POST", "/uploadfile", phoneReply(409));
        append(copy, "x");
        QCOMPARE(uploadTag(0), sha1Of("hello"));
        QTRY_VERIFY_WITH_TIMEOUT(shownPrompt() != nullptr, 5000);
        PromptWidget* prompt = shownPrompt();
        QSignalSpy cancels(prompt, &PromptWidget::sigCancel);
        // Set before the prompt is answered, as the answer can start the next upload at once and
        // that one must be accepted.
        m_harness->phone().setReply("POST", "/uploadfile", phoneReply(200));
        if (answer.isEmpty()) {
            QTest::keyClick(prompt, Qt::Key_Escape);
        } else {
            QPushButton* button = buttonOf(prompt, answer);
            QVERIFY(button);
            button->click();
        }
        if (answer == QLatin1String("Replace")) {
            // Replace sends the file again without If-Match, so the phone has nothing to compare
            // and overwrites. An upload that never came would give "none" and fail here.
            QCOMPARE(uploadTag(1), QByteArray());
            QCOMPARE(lastRequestTo(m_harness->phone(), "/uploadfile").header("zhongguo"), kRemote.toUtf8());
        } else if (answer == QLatin1String("Keep Both")) {
            QVERIFY(uploadTag(1) != "none");
            QVERIFY(m_harness->waitIdle(1));
        } else {
            QCOMPARE(cancels.count(), 1);
            QTRY_VERIFY(shownPrompt() == nullptr);
            // Counted again once the prompt is gone: closing it must not send a second cancel.
            QCOMPARE(cancels.count(), 1);
            // A cancel leaves the file watched. Closing the copy again without a new byte brings
            // another upload, still with the tag of "hello", since the phone never accepted the
            // "x".
            append(copy, "");
            QCOMPARE(uploadTag(1), sha1Of("hello"));
        }
    }
};

// The prompt is a widget, so this test needs the full application object, not the one without a
// GUI.
QTEST_MAIN(TestOpenedFiles)
#include "tst_opened_files.moc"
