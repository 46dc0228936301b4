// The daemon's paths: configuration file, cache folder of opened phone files and the receive folder.
#include "logcapture.h"
#include "phonenametable.h"
#include "utils/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

namespace {

QString downloads()
{
    return QDir::homePath() + QStringLiteral("/Downloads");
}

} // namespace

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The daemon sets no application name of its own: its folders carry the program's name.
        QCoreApplication::setApplicationName(QStringLiteral("pairdesk-daemon"));
    }

    // Runs first: no phone name has been stored yet.
    void receiveFolderWithoutPhoneName() { QCOMPARE(downloadPath(), downloads()); }

    void receiveFolderOfPhoneName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("folder");
        const QString surrogatePairs = QStringLiteral("a") + QString::fromUtf8("😀").repeated(50);
        QTest::newRow("slashes") << QStringLiteral("my/phone") << QString() << QStringLiteral("myphone");
        QTest::newRow("100 letters") << QStringLiteral("a").repeated(100) << QString()
                                     << QStringLiteral("a").repeated(90);
        // 90 of them would take 270 bytes: a file name holds at most 255.
        QTest::newRow("95 ideographs") << QString::fromUtf8("文").repeated(95) << QString()
                                       << QString::fromUtf8("文").repeated(85);
        QTest::newRow("surrogate pair at the cut") << surrogatePairs << QString() << surrogatePairs.left(89);
        QTest::newRow("leading dot") << QStringLiteral(".profile") << QString() << QStringLiteral("_profile");
        QTest::newRow("dot dot with fallback") << QStringLiteral("..") << QStringLiteral("H1") << QStringLiteral("H1");
        QTest::newRow("dot dot") << QStringLiteral("..") << QString() << QStringLiteral("Phone");
        QTest::newRow("dot") << QStringLiteral(".") << QString() << QStringLiteral("Phone");
        QTest::newRow("empty") << QString() << QString() << QStringLiteral("Phone");
        QTest::newRow("only slashes") << QStringLiteral("/../") << QStringLiteral("H1") << QStringLiteral("H1");
        QTest::newRow("unsafe fallback") << QString() << QStringLiteral("../x") << QStringLiteral("_.x");
        QTest::newRow("control") << QStringLiteral("a\x01"
                                                   "b")
                                 << QString() << QStringLiteral("ab");
        QTest::newRow("nul") << QStringLiteral("a") + QChar::Null + QStringLiteral("b") << QString()
                             << QStringLiteral("ab");
    }

    void receiveFolderOfPhoneName()
    {
        QFETCH(QString, name);
        QFETCH(QString, fallback);
        QFETCH(QString, folder);
        setPhoneName(name, fallback);
        const QString path = downloadPath();
        QCOMPARE(path, downloads() + QLatin1Char('/') + folder);
        const QFileInfo info(path);
        QVERIFY(info.isDir());
        QVERIFY(info.canonicalFilePath().startsWith(QFileInfo(downloads()).canonicalFilePath() + QLatin1Char('/')));
    }

    // The names the plug-ins' filter is tested with give the same folders here.
    void receiveFolderOfSharedNameTable_data() { addPhoneNameRows(); }

    void receiveFolderOfSharedNameTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        setPhoneName(name);
        QCOMPARE(downloadPath(), downloads() + QLatin1Char('/') + folder);
        setPhoneName(folder);
        QCOMPARE(downloadPath(), downloads() + QLatin1Char('/') + folder);
    }

    void cachePathRefusesSpecialNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("a/b");
    }

    void cachePathRefusesSpecialNames()
    {
        QFETCH(QString, name);
        LogCapture log;
        QCOMPARE(cachePath(name), QString());
        QVERIFY(log.contains(QStringLiteral("cachePath")));
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.cache/pairdesk-daemon/a")));
    }

    void cachePathOfHostId()
    {
        const QString hostId = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString path = cachePath(hostId);
        QCOMPARE(path, QDir::homePath() + QStringLiteral("/.cache/pairdesk-daemon/") + hostId);
        QVERIFY(QFileInfo(path).isDir());
    }

    void configFileInItsFolder()
    {
        const QString path = configFilePath();
        QCOMPARE(path, QDir::homePath() + QStringLiteral("/.config/pairdesk-daemon/qorv-config.conf"));
        QVERIFY(QFileInfo(QFileInfo(path).path()).isDir());
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
