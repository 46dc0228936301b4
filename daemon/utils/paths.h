// The daemon's file paths; each function creates its folder when missing.
#pragma once

#include <QString>

// Whether name stays one entry of the folder it is joined to: not "", "." or "..", without "/" or NUL.
bool isPlainFileName(const QString& name);
// The last path component of name without NUL and control characters; "file" when "", "." or ".." is left.
QString plainFileName(const QString& name);
// The same component, but "" when "", "." or ".." is left: a name from a peer that must be refused.
QString receivedFileName(const QString& name);
// Whether anything is at path, a dangling symbolic link included.
bool entryExists(const QString& path);
// Whether the system could take path: shorter than PATH_MAX and no component longer than NAME_MAX, in bytes of its
// file name encoding.
bool withinPathLimits(const QString& path);
// Whether name is no longer than NAME_MAX bytes in the file name encoding.
bool withinNameLimit(const QString& name);

// "<per-application configuration folder>/qorv-config.conf"
QString configFilePath();
// "$HOME/.local/share/vorlen/vorlen-pairdesk/": the stores' databases and the account's key file.
QString dataFolderPath();
// "<per-application cache folder>/<name>"; empty, with a log line, for "", ".", ".." or a name holding "/".
QString cachePath(const QString& name);
// The receive folder: the download folder + "/" + the phone name, or the download folder itself without one.
QString downloadPath();
// Stores the phone's host name as a safe folder name (filterPhoneName) and creates the receive folder. A
// name with nothing usable left takes fallback (filtered the same way), else "Phone". False, with the stored name
// unchanged, when the folder resolves (links followed) outside the download folder or cannot be made.
bool setPhoneName(const QString& name, const QString& fallback = QString());
