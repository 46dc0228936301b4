// logText: a text from outside (a phone, a peer, a LAN host) as the log may show it.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <string>

// The daemon's failures, logged at warning level: qCWarning(daemonLog).
Q_DECLARE_LOGGING_CATEGORY(daemonLog)

// Texts longer than this reach the log cut, with their length.
constexpr int kMaxLoggedChars = 256;

// The text itself when it is short; otherwise its first kMaxLoggedChars characters and its length.
QString logText(const QString& text);
// Bytes as UTF-8 text, cut the same way.
QString logText(const QByteArray& bytes);
QString logText(const std::string& bytes);
// What an exception says, for the log: its what(), or "unknown error".
QString exceptionText(const std::exception_ptr& error);
