// FakeScreenshotService: the name, object, delayed reply and pictures of the fake screenshot service.
#include "fakescreenshotservice.h"

#include "fakescreenshot.h"

#include <QDBusMessage>
#include <QImage>
#include <QTimer>

namespace {
// Turns one D-Bus call into a reply and a later signal: handleMessage records the folder and
// obtains the delay, a timer sends the reply, and takePicture then saves the file, records it and
// emits Done. All of this runs on the service's thread, so m_taken needs no lock, while the shared
// lists are reached through the locking methods of FakeScreenshot.
const QString kPath = QStringLiteral("/com/vorlen/Screenshot");
// Also the bus name that the constructor registers.
const QString kInterface = QStringLiteral("com.vorlen.Screenshot");
} // namespace

FakeScreenshotService::FakeScreenshotService(FakeScreenshot& state) : BusFakeObject({kInterface}, kPath), m_state(state)
{
}

QDBusMessage FakeScreenshotService::done(const QString& path)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Done"));
    signal << path;
    return signal;
}

QString FakeScreenshotService::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"com.vorlen.Screenshot\">"
                          "<method name=\"StartScreenshotFor3rd\"><arg direction=\"in\" type=\"s\"/></method>"
                          "<signal name=\"Done\"><arg type=\"s\"/></signal>"
                          "</interface>");
}

bool FakeScreenshotService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != kInterface || message.member() != QLatin1String("StartScreenshotFor3rd") ||
        message.signature() != QLatin1String("s")) {
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }
    // The signature check above ensures that there is exactly one argument and that it is a text.
    const QString folder = message.arguments().at(0).toString();
    const int delayMs = m_state.recordRequest(folder);
    const QDBusMessage reply = message.createReply();
    // The timer belongs to this object, so a stop before it fires drops the reply and the picture.
    QTimer::singleShot(delayMs, this, [this, connection, reply, folder] {
        // The captures are copies because handleMessage has returned by now, even with a delay of
        // 0.
        connection.send(reply);
        takePicture(folder, connection);
    });
    return true;
}

void FakeScreenshotService::takePicture(const QString& folder, const QDBusConnection& connection)
{
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The number counts attempts across folders: requests for a and then b give a/shot-1.png and
    // b/shot-2.png. A restart creates a new service, which begins at 1 again and overwrites an
    // equally named file.
    const QString path = folder + QStringLiteral("/shot-%1.png").arg(++m_taken);
    // If the folder does not exist, the caller has had its reply, but no picture is recorded and
    // no Done follows.
    if (!picture.save(path, "PNG")) {
        return;
    }
    // Recorded before the signal, so a test that has received Done finds the path in pictures().
    m_state.recordPicture(path);
    connection.send(done(path));
}
