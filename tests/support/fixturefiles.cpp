// Fixture writers.
#include "fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <atomic>

bool writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

QString connectSettingPath()
{
    return QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk/connect_setting.conf");
}

void writeConnectSetting(const QString& lan, const QString& wan)
{
    writeConnectSettingText(QStringLiteral("lan_discovered=%1\nwan_discovered=%2\n").arg(lan, wan));
}

void writeConnectSettingText(const QString& iniText)
{
    writeFile(connectSettingPath(), iniText.toUtf8());
}

QString pluginConfigPath()
{
    return QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk/plugin-config.conf");
}

void createPluginConfig()
{
    writeFile(pluginConfigPath(), QByteArray());
}

QString pluginConfigValue(const QString& key)
{
    return QSettings(pluginConfigPath(), QSettings::IniFormat).value(key).toString();
}

bool createPairdeskRecordTable(const QString& databasePath)
{
    QDir().mkpath(QFileInfo(databasePath).absolutePath());
    return !sqlite3Output(databasePath, pairdeskRecordCreateText()).isNull();
}

QString pairdeskRecordCreateText()
{
    return QStringLiteral(
        "CREATE TABLE pairdesk_record(TaskId VARCHAR PRIMARY KEY NOT NULL,TesselId VARCHAR NULL,Sender VARCHAR "
        "NULL,Type VARCHAR NOT NULL,Info VARCHAR NOT NULL,Size TINYINT NULL,Time VARCHAR NOT NULL,Percent TINYINT "
        "NULL,Status VARCHAR NULL);");
}

namespace {

// sql run by the sqlite3 tool, which waits up to lockWaitMs for another connection's lock; its output as
// sqlite3Output gives it.
QString sqlite3Run(const QString& databasePath, const QString& sql, int lockWaitMs)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
               {QStringLiteral("-cmd"), QStringLiteral(".timeout %1").arg(lockWaitMs), databasePath, sql});
    if (!tool.waitForFinished(lockWaitMs + 30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return QString();
    }
    QString output = QString::fromUtf8(tool.readAllStandardOutput());
    if (output.endsWith(QLatin1Char('\n'))) {
        output.chop(1);
    }
    return output.isNull() ? QStringLiteral("") : output;
}

} // namespace

QString sqlite3Output(const QString& databasePath, const QString& sql)
{
    // The daemon and the plug-ins may be writing the file: the tool waits for their lock, as their own connections
    // do, instead of failing at once with "database is locked".
    constexpr int kLockWaitMs = 10000;
    return sqlite3Run(databasePath, sql, kLockWaitMs);
}

bool sqliteReadersKeptOut(const QString& databasePath)
{
    return sqlite3Run(databasePath, QStringLiteral("select count(*) from sqlite_master"), 0).isNull();
}

namespace {

// Each call writes a new file: QSettings caches a file by path, size and time stamp within the process, so a
// quick rewrite of the same size under the same path could read back the old values.
QString writeSettingsFile(const QString& prefix, const QString& iniText)
{
    static std::atomic_int serial{0};
    const QString path = QDir::homePath() + QStringLiteral("/%1-%2.conf").arg(prefix).arg(++serial);
    writeFile(path, iniText.toUtf8());
    return path;
}

} // namespace

QString writeDaemonSettings(const QString& iniText)
{
    return writeSettingsFile(QStringLiteral("pairdesk-daemon-test"), iniText);
}

QString loopbackDaemonIni()
{
    const QString folder = QDir::homePath() + QStringLiteral("/certificates");
    QDir().mkpath(folder);
    return QStringLiteral("[paths]\ndesktopCertificate=%1/desktop.crt\ndesktopKey=%1/desktop.key\n"
                          "[phoneLink]\nbindAddress=127.0.0.1\n")
        .arg(folder);
}

QString writeClientSettings(const QString& iniText)
{
    return writeSettingsFile(QStringLiteral("pairdesk-client-test"), iniText);
}

bool makeSysfsNetTree(const QString& root, const QList<QPair<QString, QString>>& links)
{
    for (const auto& link : links) {
        if (!QFile::link(link.second, QDir(root).filePath(link.first))) {
            return false;
        }
    }
    return true;
}
