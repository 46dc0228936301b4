// PhoneServer: socket options, time-outs, the bare 500 of a failing route and the listener's close.
#include "phoneserver.h"

#include "httpstatus.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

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
    qInfo().noquote() << "route failed:" << logText(request.path) << logText(describe(error));
    response.headers.clear();
    response.body.clear();
    response.content_length_ = 0;
    response.content_provider_ = nullptr;
    response.status = HttpStatus::ServerError;
}

// Methods whose body the library reads whole when no route reads it itself.
bool carriesBody(const httplib::Request& request)
{
    return request.method != "GET" && request.method != "HEAD" && request.method != "OPTIONS";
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
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (!carriesBody(request) || m_bodyRoutes.count(request.path) != 0) {
            return HandlerResponse::Unhandled;
        }
        response.status = HttpStatus::NotFound;
        return HandlerResponse::Handled;
    });
}

void PhoneServer::acceptBodiesOn(const std::string& path)
{
    m_bodyRoutes.insert(path);
}

bool PhoneServer::readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                           std::string& body)
{
    const bool announcedTooLong =
        request.has_header("Content-Length") && request.get_header_value<uint64_t>("Content-Length") > limit;
    if (request.is_multipart_form_data() || announcedTooLong) {
        qInfo().noquote() << "request body of" << logText(request.path) << "refused unread";
        return false;
    }
    bool withinLimit = true;
    const bool complete = reader([&](const char* data, size_t length) {
        withinLimit = body.size() + length <= limit;
        if (withinLimit) {
            body.append(data, length);
        }
        return withinLimit;
    });
    if (!withinLimit) {
        qInfo().noquote() << "request body of" << logText(request.path) << "passed" << limit << "bytes";
    }
    return complete && withinLimit;
}

void PhoneServer::closeListener()
{
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        shutdown(sock, SHUT_RDWR);
        close(sock);
    }
}
