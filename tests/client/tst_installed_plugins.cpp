// The plug-ins installed under a prefix other than /usr (tests/e2e/plugins_install.sh installs them and names the
// prefix and the helper that the prefix's settings file names): each, loaded by its host from the prefix with no
// setting by hand, reads that settings file and decodes a picture from the phone through that helper, and reads its
// translations from the prefix.
#include "fakedaemon.h"
#include "fakedockhost.h"
#include "fakefilemanagerhost.h"
#include "resultcodes.h"

#include "qelu_file_manager/yvfmbaseview.h"
#include "qelu_file_manager/yvfmsidebaritem.h"
#include "qelu_file_manager/yvurl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

#include <unistd.h>

namespace {

// The programs of this process's children.
QStringList childPrograms()
{
    QStringList programs;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The parent's pid is the second field after the command, which ends with the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == self.toLatin1()) {
            programs << QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        }
    }
    return programs;
}

// The translation files that this process has mapped.
QStringList mappedTranslations()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.endsWith(".qm")) {
            files << QString::fromLocal8Bit(line.mid(path));
        }
    }
    files.removeDuplicates();
    return files;
}

QStringList buttonTexts(const QWidgetList& windows)
{
    QStringList texts;
    for (QWidget* window : windows) {
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            texts << button->text();
        }
    }
    return texts;
}

} // namespace

class TestInstalledPlugins : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;

private slots:
    void initTestCase() { QVERIFY(m_fake.start()); }

    void decodesThroughThePrefixHelper_data()
    {
        QTest::addColumn<bool>("dock");
        QTest::newRow("dock") << true;
        QTest::newRow("file manager") << false;
    }

    void decodesThroughThePrefixHelper()
    {
        QFETCH(bool, dock);
        const QString prefix = qEnvironmentVariable("PAIRDESK_INSTALL_PREFIX");
        const QString helper = qEnvironmentVariable("PAIRDESK_SETTINGS_DECODER");
        QVERIFY(QFile::exists(prefix) && QFile::exists(helper));

        FakeDockHost dockHost;
        FakeFileManagerHost fileManagerHost;
        if (dock) {
            QVERIFY(dockHost.load(prefix + QStringLiteral("/lib/dock/plugins")));
            dockHost.init();
        } else {
            QVERIFY(fileManagerHost.load(prefix + QStringLiteral("/lib/qelu-file-manager/plugins")));
            fileManagerHost.openView(YvUrl(QStringLiteral("phone:///")));
        }
        QVERIFY(!childPrograms().contains(helper));

        const QString picture = QDir::homePath() + QStringLiteral("/from-phone.png");
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        QVERIFY(m_fake.emitTransferResult(0, picture, QString::fromLatin1(ResultCode::FileReceived),
                                          quint64(QFileInfo(picture).size()), 7, 100, 0));
        const bool started = QTest::qWaitFor([&helper] { return childPrograms().contains(helper); }, 60000);
        QVERIFY2(
            started,
            qPrintable(
                QStringLiteral("no child runs %1, only: %2").arg(helper, childPrograms().join(QLatin1String(", ")))));
    }

    // In a Chinese session whose data folders hold nothing of pairdesk, or copies of its translations that come after
    // the prefix (plugins_install.sh names the folder, and an empty one as the system's data folder in the prefix's
    // settings file): every translation file read is the prefix's.
    void readsThePrefixTranslations_data()
    {
        QTest::addColumn<bool>("dock");
        QTest::addColumn<QString>("name");
        QTest::newRow("dock") << true << "pairdesk";
        QTest::newRow("file manager") << false << "pairdesk-plugin";
    }

    void readsThePrefixTranslations()
    {
        QFETCH(bool, dock);
        QFETCH(QString, name);
        QCOMPARE(QLocale::system().name(), QStringLiteral("zh_CN"));
        const QString prefix = qEnvironmentVariable("PAIRDESK_INSTALL_PREFIX");
        QVERIFY(QFile::exists(prefix));
        QVERIFY(mappedTranslations().isEmpty());

        FakeDockHost dockHost;
        FakeFileManagerHost fileManagerHost;
        if (dock) {
            QVERIFY(dockHost.load(prefix + QStringLiteral("/lib/dock/plugins")));
            dockHost.init();
            QVERIFY(m_fake.emitDifferentTesselIdConnectionRequest(QStringLiteral("Test Phone"), QStringLiteral("b")));
            const QRegularExpression decline(QStringLiteral("^拒绝（\\d+秒）$"));
            QTRY_VERIFY_WITH_TIMEOUT(!buttonTexts(QApplication::topLevelWidgets()).filter(decline).isEmpty(), 10000);
            QVERIFY(buttonTexts(QApplication::topLevelWidgets()).contains(QStringLiteral("允许")));
        } else {
            QVERIFY(fileManagerHost.load(prefix + QStringLiteral("/lib/qelu-file-manager/plugins")));
            QCOMPARE(fileManagerHost.sideBarItem()->text(), QStringLiteral("我的手机"));
            qelu_file_manager::YvfmBaseView* view = fileManagerHost.openView(YvUrl(QStringLiteral("phone:///")));
            QVERIFY(buttonTexts({view->widget()}).contains(QStringLiteral("扫码连接")));
        }
        const QString folder = prefix + QStringLiteral("/share/%1/translations/").arg(name);
        const QStringList mapped = mappedTranslations();
        QVERIFY2(mapped.contains(folder + name + QStringLiteral("_zh_CN.qm")), qPrintable(mapped.join(", ")));
        for (const QString& file : mapped) {
            QVERIFY2(file.startsWith(folder), qPrintable(file));
        }
    }
};

QTEST_MAIN(TestInstalledPlugins)
#include "tst_installed_plugins.moc"
