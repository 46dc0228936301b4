// runTool: standard input written whole, then closed; output and errors kept apart.
#include "toolrun.h"

#include <QProcess>

// Runs a program directly, without a shell, and returns its exit code and both streams; the time
// limit applies to the start and again to the run. runIp reduces such a result to success or
// failure.
ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(timeoutMs)) {
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // The result keeps its -1 and empty streams, as after a failed start.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool runIp(const QStringList& arguments)
{
    return runTool(QStringLiteral("ip"), arguments).exitCode == 0;
}
