// AskerWatch: the close of a request's connection, as poll tells it without reading.
#include "askerwatch.h"

#include <httplib.h>

#include <openssl/ssl.h>

#include <poll.h>

AskerWatch::AskerWatch(const httplib::Request& request) : AskerWatch(request.ssl ? SSL_get_fd(request.ssl) : -1) {}

bool AskerWatch::gone() const
{
    if (m_fd < 0) {
        return false;
    }
    pollfd polled{m_fd, POLLRDHUP, 0};
    return ::poll(&polled, 1, 0) == 1 && (polled.revents & (POLLRDHUP | POLLERR | POLLHUP));
}
