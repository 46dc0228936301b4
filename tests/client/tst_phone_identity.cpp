// The connected phone's identity in Utils, and the receive-folder name shared with the daemon.
#include "logcapture.h"
#include "phonename.h"
#include "phonenametable.h"
#include "utils.h"

#include <QtTest>

// Checks how a phone name becomes a folder name, first through filterPhoneName() alone and then
// through the name kept in the Utils singleton. The shared rows from addPhoneNameRows() drive
// both, so the two paths have to agree. Since the singleton lives for the whole run, what one test
// sets is still there in the next.
class TestPhoneIdentity : public QObject
{
    Q_OBJECT

private slots:
    void sharedFilter_data() { addPhoneNameRows(); }

    void sharedFilter()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(filterPhoneName(name), folder);
        // Filtering a folder name again must leave it unchanged.
        QCOMPARE(filterPhoneName(folder), folder);
    }

    void unusableNameTakesTheFallback_data()
    {
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("folder");
        QTest::newRow("usable") << QStringLiteral("host-1") << QStringLiteral("host-1");
        // The fallback is filtered too: the leading dot becomes an underscore and the slash is
        // dropped, so ".a/b" gives "_ab".
        QTest::newRow("filtered") << QStringLiteral(".a/b") << QStringLiteral("_ab");
        QTest::newRow("unusable too") << QStringLiteral("..") << QStringLiteral("Phone");
    }

    void unusableNameTakesTheFallback()
    {
        QFETCH(QString, fallback);
        QFETCH(QString, folder);
        QCOMPARE(filterPhoneName(QStringLiteral("/"), fallback), folder);
    }

    void filteredMobileName_data() { addPhoneNameRows(); }

    void filteredMobileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        Utils* utils = Utils::instance();
        utils->setMobileName(name);

        QCOMPARE(utils->getFilterMobileName(), folder);
        // A repeated read must give the same folder.
        QCOMPARE(utils->getFilterMobileName(), folder);
        QCOMPARE(utils->getRealMobileName(), name);
    }

    void setMobileNameResetsTheFilteredName()
    {
        Utils* utils = Utils::instance();
        utils->setMobileName(QStringLiteral("a/b"));
        QCOMPARE(utils->getFilterMobileName(), QStringLiteral("ab"));

        // The first filtered name has been read by now, so one kept across the setter would show
        // up here as "ab".
        utils->setMobileName(QStringLiteral("c\\d"));
        QCOMPARE(utils->getRealMobileName(), QStringLiteral("c\\d"));
        QCOMPARE(utils->getFilterMobileName(), QStringLiteral("cd"));
    }

    void accountId()
    {
        LogCapture log;
        Utils* utils = Utils::instance();
        // Holds only while no earlier test has set an account id on the singleton.
        QCOMPARE(utils->getRealMobileTesselId(), QString());

        utils->setMobileTesselId(QStringLiteral("anna"));

        QCOMPARE(utils->getRealMobileTesselId(), QStringLiteral("anna"));
        QVERIFY(log.contains(QStringLiteral("Utils::setMobileTesselId")));
    }
};

QTEST_GUILESS_MAIN(TestPhoneIdentity)
#include "tst_phone_identity.moc"
