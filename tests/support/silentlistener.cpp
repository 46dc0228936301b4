// SilentListener: a listening socket that is never accepted from.
#include "silentlistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds and listens without calling accept, and sets the port only after every step has succeeded,
// so a failure leaves it 0.
SilentListener::SilentListener()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The address still has port 0 here, so bind picks a free one and getsockname reads it back.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_socket, 16) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}
