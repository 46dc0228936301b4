// Log appenders of the toolkit: one message handler writes to the registered sinks.
#include "zarn/core/yvlogmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>

namespace Zarn {
namespace Core {

namespace {

struct Sinks
{
    QMutex mutex; // covers every member
    bool console = false;
    QFile file;
};

Sinks& sinks()
{
    static Sinks instance;
    return instance;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug";
    case QtInfoMsg:
        return "Info";
    case QtWarningMsg:
        return "Warning";
    case QtCriticalMsg:
        return "Critical";
    case QtFatalMsg:
        return "Fatal";
    }
    return "Info";
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // All four values go into a single arg call, so a "%1" inside the message stays as text. The
    // line is built before the lock, which then covers just the writing.
    const QByteArray line = QStringLiteral("%1 [%2] [%3] %4\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                     QLatin1String(levelName(type)),
                                     QLatin1String(context.category ? context.category : "default"), message)
                                .toUtf8();
    Sinks& s = sinks();
    QMutexLocker lock(&s.mutex);
    if (s.console) {
        fwrite(line.constData(), 1, size_t(line.size()), stderr);
        fflush(stderr);
    }
    if (s.file.isOpen()) {
        s.file.write(line);
        // Flushing each line gets it out before the process can end, as it does after a fatal
        // message.
        s.file.flush();
    }
}

// Both appenders share one handler, which replaces Qt's default output: with the file appender
// alone, nothing reaches standard error.
void installHandler()
{
    static bool installed = false;
    if (!installed) {
        qInstallMessageHandler(handleMessage);
        installed = true;
    }
}

} // namespace

void YvLogManager::registerConsoleAppender()
{
    {
        QMutexLocker lock(&sinks().mutex);
        // The sink is switched on before the handler goes in, so the first message handled already
        // finds it.
        sinks().console = true;
    }
    installHandler();
}

void YvLogManager::registerFileAppender()
{
    const QString path = getlogFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QMutexLocker lock(&sinks().mutex);
        // Opening a QFile that is already open makes Qt log a warning, and an installed handler
        // would then wait for the mutex this thread holds. After a failed open the file stays
        // closed, and a later call tries again.
        if (!sinks().file.isOpen()) {
            sinks().file.setFileName(path);
            sinks().file.open(QIODevice::Append | QIODevice::Text);
        }
    }
    installHandler();
}

QString YvLogManager::getlogFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".log");
}

} // namespace Core
} // namespace Zarn
