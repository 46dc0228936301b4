// Files that other parts of the system write and the daemon reads, made for tests.
#pragma once

#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>

// Writes bytes to path, making its folders; true when all of them were written.
bool writeFile(const QString& path, const QByteArray& bytes,
               QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate);
// "$HOME/.config/vorlen/vorlen-pairdesk/connect_setting.conf"
QString connectSettingPath();
// connect_setting.conf with the two top-level keys.
void writeConnectSetting(const QString& lan, const QString& wan);
// connect_setting.conf holding exactly iniText.
void writeConnectSettingText(const QString& iniText);
// "$HOME/.config/vorlen/vorlen-pairdesk/plugin-config.conf", which the file-manager plug-in creates.
QString pluginConfigPath();
// An empty plugin-config.conf.
void createPluginConfig();
// The text stored under key in plugin-config.conf; "" when absent.
QString pluginConfigValue(const QString& key);
// The plug-ins' record table, created with the sqlite3 command-line tool; false when it failed.
bool createPairdeskRecordTable(const QString& databasePath);
// The statement that creates the plug-ins' record table, as the sqlite3 tool's .schema prints it.
QString pairdeskRecordCreateText();
// Runs sql with the sqlite3 command-line tool on the file, waiting for a writer's lock; its standard output without
// the last line break, or a null string when the tool failed.
QString sqlite3Output(const QString& databasePath, const QString& sql);
// Whether another connection cannot start to read the file now: a writer holds its pending or exclusive lock.
bool sqliteReadersKeptOut(const QString& databasePath);
// A daemon settings file in the test's HOME with the given INI lines; returns its path.
QString writeDaemonSettings(const QString& iniText);
// The INI lines of a daemon whose server binds loopback, with its certificate folder in HOME (made here).
QString loopbackDaemonIni();
// A plug-in client settings file in the test's HOME with the given INI lines; returns its path.
QString writeClientSettings(const QString& iniText);
// Interface links under root as sysfs has them, each (interface name, link target); false when one failed.
bool makeSysfsNetTree(const QString& root, const QList<QPair<QString, QString>>& links);
