// runTool: runs a command-line peer (openssl, sha1sum, ip, ...) to completion.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ToolResult
{
    int exitCode = -1; // -1 when the program could not start or crashed
    QByteArray output;
    QByteArray errors;
};

ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray(),
                   int timeoutMs = 30000);
// Runs ip with the arguments; whether it succeeded.
bool runIp(const QStringList& arguments);
