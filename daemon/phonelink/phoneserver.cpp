// PhoneServer: socket options, time-outs, the bare 500 of a failing route and the listener's close.
#include "phoneserver.h"

#include "httpstatus.h"
#include "utils/daemonsettings.h"

#include <QDebug>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SO_REUSEADDR alone: the library's SO_REUSEPORT would let a second server bind a port that is taken.
void reuseAddressOnly(socket_t sock)
{
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What a handler wrote before it raised is dropped: the reply is a bare 500.
void answerFailure(const httplib::Request& request, httplib::Response& response, std::exception_ptr error)
{
    qInfo().noquote() << "route failed:" << QString::fromStdString(request.path) << describe(error);
    response.headers.clear();
    response.body.clear();
    response.content_length_ = 0;
    response.content_provider_ = nullptr;
    response.status = HttpStatus::ServerError;
}

} // namespace

PhoneServer::PhoneServer(const QString& certificateFile, const QString& keyFile)
    : httplib::SSLServer(certificateFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData())
{
    const DaemonSettings& settings = DaemonSettings::instance();
    set_socket_options(&reuseAddressOnly);
    set_read_timeout(std::chrono::milliseconds(settings.serverReadTimeoutMs()));
    set_write_timeout(std::chrono::milliseconds(settings.serverWriteTimeoutMs()));
    set_exception_handler(&answerFailure);
}

void PhoneServer::closeListener()
{
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        shutdown(sock, SHUT_RDWR);
        close(sock);
    }
}
