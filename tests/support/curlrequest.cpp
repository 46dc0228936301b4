// curlHttps: runs curl through runTool and splits the reply at the end of its last head.
#include "curlrequest.h"

#include "toolrun.h"

CurlReply curlHttps(int port, const QString& path, const QStringList& headers, const QStringList& arguments)
{
    QStringList all = {QStringLiteral("-sk"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("10")};
    all << headerArguments(headers) << arguments << QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path);
    const ToolResult result = runTool(QStringLiteral("curl"), all);
    CurlReply reply;
    reply.exitCode = result.exitCode;
    QByteArray output = result.output;
    // "100 Continue" comes before the final head of a large body.
    while (output.startsWith("HTTP/1.1 100")) {
        output = output.mid(output.indexOf("\r\n\r\n") + 4);
    }
    const int split = output.indexOf("\r\n\r\n");
    reply.head = output.left(split);
    reply.body = split < 0 ? QByteArray() : output.mid(split + 4);
    reply.status = reply.head.split(' ').value(1).toInt();
    return reply;
}

QStringList headerArguments(const QStringList& headers)
{
    QStringList arguments;
    for (const QString& header : headers) {
        arguments << QStringLiteral("-H") << header;
    }
    return arguments;
}

QStringList postBody(const QByteArray& body)
{
    return {QStringLiteral("--data-binary"), QString::fromUtf8(body)};
}
