// curlHttps: one request to a local HTTPS server with the curl tool, its status, head and body apart.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CurlReply
{
    int exitCode = -1; // curl's own: 0, or why the transfer failed
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// curl -sk -i --max-time 10 -H <header>... <arguments> https://127.0.0.1:<port><path>
CurlReply curlHttps(int port, const QString& path, const QStringList& headers = {}, const QStringList& arguments = {});
// "-H <header>" for each header.
QStringList headerArguments(const QStringList& headers);
// The arguments that POST body as it is.
QStringList postBody(const QByteArray& body);
