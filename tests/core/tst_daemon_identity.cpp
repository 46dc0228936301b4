// The desktop's identity: host id, pairing text, secrets and the service port draw.
#include "core/desktopidentity.h"
#include "utils/randomids.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Anchored at both ends and limited to lowercase hex, so 31 digits, uppercase digits or a path all
// fail.
const QRegularExpression kHostIdPattern(QStringLiteral("^[0-9a-f]{32}$"));
}

// Host ids are checked against an INI file in a temporary folder, the port draw once with its own
// random source and once with a scripted one, and the daemon's sources by a text search.
class TestDaemonIdentity : public QObject
{
    Q_OBJECT

private slots:
    void hostIdReplacesInvalidValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("path") << QStringLiteral("../x") << false;
        QTest::newRow("31 digits") << QStringLiteral("0123456789abcdef0123456789abcde") << false;
        QTest::newRow("uppercase") << QStringLiteral("0123456789ABCDEF0123456789ABCDEF") << false;
        QTest::newRow("valid") << QStringLiteral("0123456789abcdef0123456789abcdef") << true;
    }

    void hostIdReplacesInvalidValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qorv-config.conf"));
        {
            // The scope ends this object, and its destructor writes the value out, so ensureHostId
            // meets it as a value left by an earlier start.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("hostid"), stored);
        }
        QSettings settings(path, QSettings::IniFormat);
        const QString id = ensureHostId(settings);
        QVERIFY(kHostIdPattern.match(id).hasMatch());
        // One comparison serves both kinds of row: a valid id must come back unchanged, any other
        // stored text must be replaced.
        QCOMPARE(id == stored, kept);
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("hostid")).toString(), id);
        QCOMPARE(ensureHostId(settings), id);
    }

    void pairingText_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("ending");
        QTest::newRow("two") << QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7")}
                             << QStringLiteral("&ip=192.168.1.5;10.0.0.7");
        // Without addresses the ip field stays, with an empty value.
        QTest::newRow("none") << QStringList{} << QStringLiteral("&ip=");
    }

    void pairingText()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, ending);
        const QString text = makePairingText(QStringLiteral("h"), QStringLiteral("c"), addresses);
        QVERIFY(text.startsWith(QStringLiteral("pv=13&host=h&code=c&ip=")));
        QVERIFY(text.endsWith(ending));
    }

    void portDrawsAvoidTheEdgePort()
    {
        // Over the 64512 ports from 1024 to 65535, a uniform draw would hit 20000 about 1.6 times
        // in 100000 tries, so roughly one run in five would miss it. The scripted draw below does
        // not depend on chance.
        for (int i = 0; i < 100000; ++i) {
            const int port = drawServicePort();
            QVERIFY(port >= 1024 && port <= 65535);
            QVERIFY(port != 20000);
        }
    }

    void portDrawRetriesOnTheEdgePort()
    {
        // 20000 is the excluded port and 80 lies below the range, so both are drawn again and the
        // third candidate, 30000, is returned after three calls.
        QList<int> candidates{20000, 80, 30000};
        int calls = 0;
        const int port = drawServicePort([&](int low, int high) {
            Q_ASSERT(low == 1024 && high == 65536);
            return candidates.at(calls++);
        });
        QCOMPARE(port, 30000);
        QCOMPARE(calls, 3);
    }

    void noUnseededRandomInTheDaemon()
    {
        const QString root = QString::fromLocal8Bit(qgetenv("PAIRDESK_SOURCE_DIR")) + QStringLiteral("/daemon");
        // The word boundary keeps names such as operand( from matching. The whole text of a file
        // is searched, so a call written in a comment counts too.
        const QRegularExpression call(QStringLiteral("\\b(rand|srand|qrand)\\s*\\("));
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!call.match(QString::fromUtf8(file.readAll())).hasMatch(), qPrintable(file.fileName()));
            ++files;
        }
        // A wrong or unset source folder would leave the loop without files, and the test would
        // pass without having looked at anything.
        QVERIFY(files > 0);
    }
};

QTEST_GUILESS_MAIN(TestDaemonIdentity)
#include "tst_daemon_identity.moc"
