// fake_ping: answers like the system's ping from a script, so tests choose what a reachability check sees.
//
// FAKE_PING_SCRIPT names a file: its first line is the exit status, the rest is written to standard output.
// Without it the run prints nothing and exits 1. FAKE_PING_LOG, when set, names a file that receives one line per
// run: the arguments separated by blanks.
#include <QFile>
#include <QString>
#include <QStringList>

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
    const int status = script.readLine().trimmed().toInt();
    const QByteArray output = script.readAll();
    fwrite(output.constData(), 1, size_t(output.size()), stdout);
    return status;
}
