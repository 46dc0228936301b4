// PhoneMimesAppsManager and GIO's application registry, checked with the gio tool. GIO reads its folders once per
// process, so each function runs in a process of its own.
#include "applicationsfixture.h"
#include "clientsettings.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phonemimesappsmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

// GIO's system folders for this process: our applications and the machine's MIME database.
QString systemDataFolder()
{
    // Needs HOME alone and no application object, so main can call it before creating one.
    return QDir::homePath() + QStringLiteral("/system-data");
}

QString userApplications()
{
    return QDir::homePath() + QStringLiteral("/.local/share/applications");
}

// The file in which GIO keeps the user's defaults. The tests read it directly to see what was
// written, apart from what GIO answers.
QString mimeAppsList()
{
    return QDir::homePath() + QStringLiteral("/.config/mimeapps.list");
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs in a child process, so the change reaches this process through the file on disk. A tool
// that cannot be started or crashes gives a negative code and so counts as a failure.
bool gioSetDefault(const QString& type, const QString& id)
{
    return QProcess::execute(QStringLiteral("gio"), {QStringLiteral("mime"), type, id}) == 0;
}

} // namespace

class TestGio : public QObject
{
    Q_OBJECT

private:
    QString m_xmlEditor;
    QString m_viewer;

private slots:
    void initTestCase()
    {
        // Confirms that main set the folder; otherwise GIO would also see the machine's own
        // applications.
        QCOMPARE(qgetenv("XDG_DATA_DIRS"), systemDataFolder().toLocal8Bit());
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), userApplications());
        const QString systemApplications = systemDataFolder() + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(systemApplications));
        // Fails if the link already exists, so each process has to start with a home folder of its
        // own.
        QVERIFY(QFile::link(QStringLiteral("/usr/share/mime"), systemDataFolder() + QStringLiteral("/mime")));

        // GIO keeps only entries whose command exists.
        m_xmlEditor = ApplicationsFixture::writeEntry(
            userApplications(), QStringLiteral("xmledit.desktop"),
            ApplicationsFixture::application("XML Editor", "sh -c 'edit,xml' %f", "application/xml;text/xml;"));
        // Handles application/xml as well, so that type has two candidates from two folders, while
        // text/xml belongs to the editor alone.
        m_viewer = ApplicationsFixture::writeEntry(
            systemApplications, QStringLiteral("viewer.desktop"),
            ApplicationsFixture::application("Viewer", "cat %f", "text/plain;application/xml;"));
        // GIO finds the applications for a type through the mimeinfo.cache beside the entries.
        // These lines have to agree with the MimeType keys written above.
        QVERIFY(ApplicationsFixture::writeFile(userApplications() + QStringLiteral("/mimeinfo.cache"),
                                               "[MIME Cache]\napplication/xml=xmledit.desktop;\n"
                                               "text/xml=xmledit.desktop;\n"));
        QVERIFY(ApplicationsFixture::writeFile(systemApplications + QStringLiteral("/mimeinfo.cache"),
                                               "[MIME Cache]\napplication/xml=viewer.desktop;\n"
                                               "text/plain=viewer.desktop;\n"));
        // The settings come before the first use of the manager below. The arg() call with two
        // values fills %1, used twice, and %2 in a single pass.
        ClientSettings::load(writeClientSettings(
            QStringLiteral("[openwith]\napplicationsFolders=%1,%2\nmimeInfoCacheFile=%1/mimeinfo.cache\n")
                .arg(systemApplications, userApplications())));
        PhoneMimesAppsManager::instance();
        PhoneMimesAppsManager::initMimeTypeApps();
    }

    void setDefaultForXmlAlsoSetsTextXml()
    {
        QVERIFY(PhoneMimesAppsManager::setDefautlAppForTypeByGio(QStringLiteral("application/xml"), m_xmlEditor));
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("application/xml")), QStringLiteral("xmledit.desktop"));
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("text/xml")), QStringLiteral("xmledit.desktop"));
        // GIO answers for text/xml through its alias application/xml; the list shows that both were set.
        const QSettings list(mimeAppsList(), QSettings::IniFormat);
        // QSettings joins section and key with a slash: this reads the key text/xml in the section
        // "Default Applications".
        QCOMPARE(list.value(QStringLiteral("Default Applications/text/xml")).toString(),
                 QStringLiteral("xmledit.desktop"));
        QCOMPARE(list.value(QStringLiteral("Default Applications/application/xml")).toString(),
                 QStringLiteral("xmledit.desktop"));
    }

    void setDefaultForOtherTypeTouchesOnlyIt()
    {
        // A path elsewhere whose end is the application's id names it too.
        QVERIFY(PhoneMimesAppsManager::setDefautlAppForTypeByGio(QStringLiteral("text/plain"),
                                                                 QStringLiteral("/elsewhere/viewer.desktop")));
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("text/plain")), QStringLiteral("viewer.desktop"));
        // Setting text/plain must not bring in the second type that application/xml does. The
        // check relies on a list in which no earlier function has set text/xml.
        QVERIFY(!contentOf(mimeAppsList()).contains("text/xml"));
    }

    void unknownPathChangesNothing()
    {
        // Gives the list some content first, so the comparison below is made on a real file and
        // not on "<missing>" twice.
        QVERIFY(gioSetDefault(QStringLiteral("text/plain"), QStringLiteral("viewer.desktop")));
        const QByteArray before = contentOf(mimeAppsList());
        const QString defaultBefore = ApplicationsFixture::gioDefault(QStringLiteral("application/xml"));

        LogCapture log;
        // No ghost.desktop is ever written, so no application matches the path. The call has to
        // return false, and the file and the default must stay as they were.
        QVERIFY(!PhoneMimesAppsManager::setDefautlAppForTypeByGio(QStringLiteral("application/xml"),
                                                                  userApplications() + "/ghost.desktop"));
        QVERIFY(log.contains(QStringLiteral("no app found name as:")));
        QCOMPARE(contentOf(mimeAppsList()), before);
        QCOMPARE(ApplicationsFixture::gioDefault(QStringLiteral("application/xml")), defaultBefore);
    }

    void defaultAppIsTheId()
    {
        // No entry here names this type, and the answer for a type without a default is an empty
        // string.
        QCOMPARE(PhoneMimesAppsManager::getDefaultAppByMimeType(QStringLiteral("application/x-zerosize")), QString());
        QVERIFY(gioSetDefault(QStringLiteral("text/plain"), QStringLiteral("viewer.desktop")));
        QCOMPARE(PhoneMimesAppsManager::getDefaultAppByMimeType(QMimeDatabase().mimeTypeForName("text/plain")),
                 QStringLiteral("viewer.desktop"));
        // Unlike the call before it, which gives the bare id, this one gives the full path of the
        // entry.
        QCOMPARE(PhoneMimesAppsManager::getDefaultAppDesktopFileByMimeType(QStringLiteral("text/plain")), m_viewer);
        QCOMPARE(PhoneMimesAppsManager::getDefaultAppDisplayNameByGio(QStringLiteral("text/plain")),
                 QStringLiteral("Viewer"));
        // The viewer handles this type too, so the test asks whether the editor is contained and
        // does not fix the whole list.
        QVERIFY(
            PhoneMimesAppsManager::getRecommendedAppsByGio(QStringLiteral("application/xml")).contains(m_xmlEditor));
    }
};

int main(int argc, char* argv[])
{
    // Before the first GLib call, which fixes the folders for the process.
    qputenv("XDG_DATA_DIRS", systemDataFolder().toLocal8Bit());
    // These tests open no window, so the application object without a GUI is enough.
    QCoreApplication application(argc, argv);
    TestGio test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_openwith_gio.moc"
