// The pair the HTTPS server serves with: the configured one when the session's user can read it, otherwise one of
// the user's own in the data folder (a system install's root-owned key, a missing pair in a folder the user cannot
// write).
#include "faketranshost.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phonelink/phoneclient.h"
#include "phonelink/rotransservice.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/randomids.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// Runs as the user nobody with a home of its own until destroyed, as a desktop session of another user than the
// one that installed the certificate.
class AsSessionUser
{
public:
    AsSessionUser() : m_home(QStringLiteral("/tmp/pairdesk-session-XXXXXX")), m_savedHome(qgetenv("HOME"))
    {
        if (!m_home.isValid() || chown(QFile::encodeName(m_home.path()).constData(), kNobody, kNobody) != 0) {
            return;
        }
        qputenv("HOME", QFile::encodeName(m_home.path()));
        m_active = setegid(kNobody) == 0 && seteuid(kNobody) == 0;
    }
    ~AsSessionUser()
    {
        if (seteuid(0) != 0 || setegid(0) != 0) {
            qFatal("could not return to root");
        }
        qputenv("HOME", m_savedHome);
    }
    bool isActive() const { return m_active; }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    bool m_active = false;
};

QString fingerprint(const QString& certificate)
{
    return QString::fromLatin1(certificateFileSha256(certificate).toHex());
}

} // namespace

// Where the configured pair is, as the tests install it.
enum class Installed
{
    RootOwnedKey,    // a system install: certificate 0644, key 0600, both root's
    EmptyRootFolder, // missing, in a folder only root may write
    MissingFolder,   // missing, in a folder that does not exist
};
Q_DECLARE_METATYPE(Installed)

class TestDesktopCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerDaemonRecordTypes();
        QVERIFY(m_installed.isValid());
        QVERIFY(QFile::setPermissions(m_installed.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                              QFile::ReadOther | QFile::ExeOther));
        QVERIFY(ensureDesktopCertificate(installedFile("desktop.crt"), installedFile("desktop.key")));
    }

    void readablePairIsServed()
    {
        LogCapture log;
        const CertificateFiles files =
            usableDesktopCertificate(installedFile("desktop.crt"), installedFile("desktop.key"));
        QCOMPARE(files.certificate, installedFile("desktop.crt"));
        QCOMPARE(files.key, installedFile("desktop.key"));
        QVERIFY(!log.contains(QStringLiteral("is not usable by this user")));
    }

    void unusablePairGivesTheUsersOwn_data()
    {
        QTest::addColumn<Installed>("installed");
        QTest::newRow("root-owned key of mode 0600") << Installed::RootOwnedKey;
        QTest::newRow("missing in a folder only root may write") << Installed::EmptyRootFolder;
        QTest::newRow("missing in a missing folder") << Installed::MissingFolder;
    }

    void unusablePairGivesTheUsersOwn()
    {
        QFETCH(Installed, installed);
        const bool asOtherUser = installed != Installed::MissingFolder;
        if (asOtherUser && geteuid() != 0) {
            QSKIP("needs root to act as another user");
        }
        QTemporaryDir emptyRootFolder(QStringLiteral("/tmp/pairdesk-root-XXXXXX"));
        QString folder = m_installed.path();
        if (installed == Installed::EmptyRootFolder) {
            folder = emptyRootFolder.path();
            QVERIFY(QFile::setPermissions(folder, QFile::permissions(m_installed.path())));
        } else if (installed == Installed::MissingFolder) {
            folder = QDir::homePath() + QStringLiteral("/gone");
        }
        LogCapture log;
        std::optional<AsSessionUser> user;
        if (asOtherUser) {
            user.emplace();
            QVERIFY(user->isActive());
        }
        const QString ownFolder = QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/");
        const CertificateFiles first =
            usableDesktopCertificate(folder + QStringLiteral("/desktop.crt"), folder + QStringLiteral("/desktop.key"));
        const CertificateFiles second =
            usableDesktopCertificate(folder + QStringLiteral("/desktop.crt"), folder + QStringLiteral("/desktop.key"));

        QCOMPARE(first.certificate, ownFolder + QStringLiteral("desktop.crt"));
        QCOMPARE(first.key, ownFolder + QStringLiteral("desktop.key"));
        QVERIFY(log.contains(QStringLiteral("is not usable by this user")));
        const QFileInfo key(first.key);
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFile(first.key).open(QIODevice::ReadOnly));
        QVERIFY(!fingerprint(first.certificate).isEmpty());
        QCOMPARE(fingerprint(second.certificate), fingerprint(first.certificate));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/desktop.key")) || installed == Installed::RootOwnedKey);
        if (user) {
            QCOMPARE(key.ownerId(), kNobody);
        }
    }

    // The listener serves with the user's own pair when the configured one is missing in a missing folder.
    void serverPresentsTheUsersOwn()
    {
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\ndesktopCertificate=%1/desktop.crt\n"
                                                                "desktopKey=%1/desktop.key\n"
                                                                "[phoneLink]\nbindAddress=127.0.0.1\n")
                                                     .arg(QDir::homePath() + QStringLiteral("/absent"))));
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = drawServicePort();
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        const QString own = QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/desktop.crt");
        PhoneClient client(QStringLiteral("https://127.0.0.1:%1").arg(port), {}, certificateFileSha256(own));
        QCOMPARE(client.outcome(client.http().Get("/hello")).code, 0);
        service.stopService();
    }

private:
    QString installedFile(const char* name) const
    {
        return m_installed.path() + QLatin1Char('/') + QLatin1String(name);
    }

    QTemporaryDir m_installed{QStringLiteral("/tmp/pairdesk-installed-XXXXXX")};
};

QTEST_MAIN(TestDesktopCertificate)
#include "tst_desktop_certificate.moc"
