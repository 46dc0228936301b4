// fake_video_tool: stands in for the file manager's video thumbnail tool. Called with a size and a path, it acts as
// PAIRDESK_FAKE_VIDEO_TOOL says: "png" (default) prints a base64 PNG, "junk" prints lines of junk before it, "fail"
// exits with 3 and a message, "sleep" sleeps past any time-out, "empty" prints nothing, "file" prints in base64 the
// file that PAIRDESK_FAKE_VIDEO_TOOL_OUTPUT names (a crafted picture, say). With
// PAIRDESK_FAKE_VIDEO_TOOL_LOG naming a file, each run appends a line of its pid and arguments,
// separated by tabs.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kFailCode = 3;
constexpr unsigned long kSleepSeconds = 60;

QByteArray pngBase64(int edge)
{
    QImage image(edge, edge, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return buffer.data().toBase64();
}

// Before the application object is made, so that a run killed early on a loaded machine is still recorded.
void logRun(int argc, char** argv)
{
    const QByteArray logPath = qgetenv("PAIRDESK_FAKE_VIDEO_TOOL_LOG");
    QFile log(QString::fromLocal8Bit(logPath));
    if (logPath.isEmpty() || !log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    QByteArray line = QByteArray::number(QCoreApplication::applicationPid());
    for (int i = 1; i < argc; ++i) {
        line += '\t' + QByteArray(argv[i]);
    }
    log.write(line + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    logRun(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        fprintf(stderr, "usage: fake_video_tool SIZE PATH\n");
        return 2;
    }
    const QByteArray mode = qgetenv("PAIRDESK_FAKE_VIDEO_TOOL");
    const int edge = qMin(arguments.at(1).toInt(), 64);
    if (mode == "fail") {
        fprintf(stderr, "cannot decode %s\n", qPrintable(arguments.at(2)));
        return kFailCode;
    }
    if (mode == "sleep") {
        QThread::sleep(kSleepSeconds);
        return 0;
    }
    if (mode == "empty") {
        return 0;
    }
    if (mode == "file") {
        QFile output(QString::fromLocal8Bit(qgetenv("PAIRDESK_FAKE_VIDEO_TOOL_OUTPUT")));
        if (!output.open(QIODevice::ReadOnly)) {
            return kFailCode;
        }
        printf("%s\n", output.readAll().toBase64().constData());
        return 0;
    }
    if (mode == "junk") {
        printf("decoder: opening stream\n\nframe 12 chosen\n");
    }
    printf("%s\n", pngBase64(edge).constData());
    return 0;
}
