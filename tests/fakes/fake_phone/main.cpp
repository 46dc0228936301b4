// fake-phone: serves a JSON script over HTTPS on loopback, or another address, until SIGINT or SIGTERM.
// Prints "port <n>" and "pin <sha-256 hex>" first, then one JSON line per request received.
#include "fakephone.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace {

// Runs a FakePhone from the command line. main parses the options, loads the script, sets the
// routes and the observer, starts the phone and prints its port and pin, then sleeps until a
// signal ends it. The request lines are printed by the observer on the connection threads, so
// printLine takes a lock. A wrong command line or script exits with this status, a failed start
// with 1.
constexpr int kUsageStatus = 2;

struct Options
{
    QString script;
    quint16 port = 0;
    QString address = QStringLiteral("127.0.0.1");
    QString certificate;
    QString key;
};

bool parseOptions(const QStringList& arguments, Options& options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments.at(i);
        // value gives an empty string past the end, so an option without its value is refused just
        // like one with an empty value.
        const QString value = arguments.value(i + 1);
        if (value.isEmpty()) {
            return false;
        }
        if (name == QLatin1String("--script")) {
            options.script = value;
        } else if (name == QLatin1String("--port")) {
            options.port = quint16(value.toUInt());
        } else if (name == QLatin1String("--address")) {
            options.address = value;
        } else if (name == QLatin1String("--cert")) {
            options.certificate = value;
        } else if (name == QLatin1String("--key")) {
            options.key = value;
        } else {
            return false;
        }
        // Skips the value just used; together with the loop's own step, i moves on by two.
        ++i;
    }
    // Certificate and key come together or not at all: with only --cert the two isEmpty results
    // differ and the options are refused.
    return !options.script.isEmpty() && options.certificate.isEmpty() == options.key.isEmpty();
}

void printLine(const QByteArray& line)
{
    static std::mutex printing;
    std::lock_guard<std::mutex> lock(printing);
    fprintf(stdout, "%s\n", line.constData());
    // Output to a pipe is normally held back in a buffer; the flush lets a program that started
    // this one read the port at once.
    fflush(stdout);
}

QByteArray describe(const FakeRequest& request)
{
    QJsonObject headers;
    for (const auto& header : request.headers) {
        // The object holds one value per name, so of headers repeated with the same spelling the
        // last one is shown.
        headers.insert(QString::fromLatin1(header.first), QString::fromUtf8(header.second));
    }
    const QJsonObject line{
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), QString::fromLatin1(request.path)},
        {QStringLiteral("query"), QString::fromLatin1(request.query)},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("bodySize"), double(request.bodySize)},
        {QStringLiteral("bodySha256"), QString::fromLatin1(request.bodySha256)},
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    Options options;
    QList<FakeRoute> routes;
    QString error;
    if (!parseOptions(arguments, options)) {
        fprintf(stderr, "usage: fake-phone --script FILE [--address IPV4] [--port N] [--cert FILE --key FILE]\n");
        return kUsageStatus;
    }
    if (!FakePhone::loadScript(options.script, routes, &error)) {
        fprintf(stderr, "fake-phone: %s\n", qPrintable(error));
        return kUsageStatus;
    }
    // The threads inherit the blocked signals; only sigwait below takes them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    auto phone = options.certificate.isEmpty() ? std::make_unique<FakePhone>()
                                               : std::make_unique<FakePhone>(options.certificate, options.key);
    for (const FakeRoute& route : qAsConst(routes)) {
        phone->setRoute(route);
    }
    // Set before start, so that the first request is printed too.
    phone->setObserver([](const FakeRequest& request) { printLine(describe(request)); });
    if (!phone->start(options.port, options.address)) {
        fprintf(stderr, "fake-phone: cannot listen on %s port %u\n", qPrintable(options.address),
                unsigned(options.port));
        return 1;
    }
    // Asks the phone for the port, because options.port may be 0 for a free one.
    printLine("port " + QByteArray::number(phone->port()));
    printLine("pin " + phone->pin().toHex());
    int received = 0;
    // A signal that came in after the block above stays pending and is taken here at once, so an
    // early one is not lost.
    sigwait(&ending, &received);
    phone->stop();
    return 0;
}
