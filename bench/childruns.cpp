// Bench cases that run three times, each in a process of their own: the child's run and the median of the runs.
#include "childruns.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Prepares the environment that child processes inherit, starts a program again with --once and
// reads its result from standard output. Only the last output line counts, so a child may print
// other lines before it.
void defaultBuildDir(const QCoreApplication& app)
{
    if (!qEnvironmentVariableIsSet("PAIRDESK_BUILD_DIR")) {
        qputenv("PAIRDESK_BUILD_DIR",
                QFileInfo(app.applicationDirPath() + QStringLiteral("/..")).canonicalFilePath().toLocal8Bit());
    }
    if (!qEnvironmentVariableIsSet("PAIRDESK_PICTURE_DECODER")) {
        // Built from PAIRDESK_BUILD_DIR, so that variable has to be settled first; a build folder
        // set by the caller moves the helper's path too.
        qputenv("PAIRDESK_PICTURE_DECODER",
                qgetenv("PAIRDESK_BUILD_DIR") + QByteArrayLiteral("/records/pairdesk-picture-decoder"));
    }
}

QString childRunLine(const QString& program, const QString& name, int timeoutMs)
{
    QProcess child;
    child.start(program, {QStringLiteral("--once"), name});
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(name),
                     child.readAllStandardError().right(2000).constData());
        return QString();
    }
    // Without trimmed() the final newline would leave an empty last element: "a\nb\n" gives "b".
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).constLast();
}

qint64 medianOfThree(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    // Needs at least two values, as at() throws otherwise. One failed run does not decide: -1, 40,
    // 50 gives 40.
    return values.at(1);
}
