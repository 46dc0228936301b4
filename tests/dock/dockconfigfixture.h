// The dock's configuration files in the test's HOME: written, removed, read back through jq, and their inodes.
#pragma once

#include <QByteArray>
#include <QString>

namespace DockConfigFixture {

// "$HOME/.config/vorlen/vorlen-pairdesk" and "daemon-config.conf" in it, for the HOME of the moment
// (connectSettingPath() of fixturefiles.h names the other file).
QString folder();
QString daemonConfigPath();

// Removes the folder (or a plain file in its place) with everything in it.
bool clear();
// Makes the folder and writes bytes into the file at path; false when that failed.
bool write(const QString& path, const QByteArray& bytes);
QByteArray read(const QString& path);
// jq's compact output of filter over the file at path, without the final newline; empty when jq failed.
QString jq(const QString& filter, const QString& path);
// The text after "key=" on the file's last line for key, read from the disk (QSettings would answer from its
// per-process cache); "<absent>" when there is none.
QString iniValue(const QString& path, const QString& key);
// The file's inode, 0 when it does not exist: a file replaced by rename has a new one.
quint64 inode(const QString& path);

} // namespace DockConfigFixture
