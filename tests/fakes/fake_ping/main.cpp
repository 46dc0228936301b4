// fake_ping: answers like the system's ping from a script, so tests choose what a reachability check sees.
//
// FAKE_PING_SCRIPT names a file: its first line is the exit status, optionally followed by the milliseconds the run
// takes before it answers; the rest is written to standard output.
// Without it the run prints nothing and exits 1. FAKE_PING_LOG, when set, names a file that receives one line per
// run: the arguments separated by blanks.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

void logArguments(int argc, char** argv)
{
    const QByteArray logPath = qgetenv("FAKE_PING_LOG");
    if (logPath.isEmpty()) {
        return;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    QFile log(QString::fromLocal8Bit(logPath));
    if (log.open(QIODevice::Append)) {
        log.write(arguments.join(QLatin1Char(' ')).toLocal8Bit() + '\n');
    }
}

} // namespace

int main(int argc, char** argv)
{
    logArguments(argc, argv);
    QFile script(QString::fromLocal8Bit(qgetenv("FAKE_PING_SCRIPT")));
    if (script.fileName().isEmpty() || !script.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const QStringList first =
        QString::fromLocal8Bit(script.readLine()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int status = first.value(0).toInt();
    QThread::msleep(first.value(1).toULong());
    const QByteArray output = script.readAll();
    fwrite(output.constData(), 1, size_t(output.size()), stdout);
    return status;
}
