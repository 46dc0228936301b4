// FakePhone: listening, accepting, the routes' reply sequences, the record of requests and the stop.
#include "fakephone.h"

#include "fakephone_p.h"
#include "utils/crypto.h"

#include <QDir>
#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a TLS server that answers by method and path. start opens the listening socket and the
// accept thread, which gives each connection a thread of its own; that thread takes its reply from
// nextReply and passes the request to record. Routes, requests, observer, workers and open sockets
// are shared between these threads and the test under m_mutex. stop wakes threads waiting in poll
// through the stop pipe, shuts the open sockets down so that blocked TLS calls return, and then
// joins the threads.
constexpr int kBacklog = 64;

// A certificate and key made once for the whole test process, in a folder removed at exit.
struct TestCertificate
{
    TestCertificate()
    {
        certificate = folder.filePath(QStringLiteral("fake-phone.crt"));
        key = folder.filePath(QStringLiteral("fake-phone.key"));
        ensureDesktopCertificate(certificate, key);
    }
    QTemporaryDir folder;
    QString certificate;
    QString key;
};

const TestCertificate& testCertificate()
{
    // Built on first use and kept until exit, so the phones made without files share one
    // certificate and one pin.
    static const TestCertificate made;
    return made;
}

SSL_CTX* makeContext(const QString& certificateFile, const QString& keyFile)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context && SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(certificateFile).constData()) == 1 &&
        SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_check_private_key(context) == 1) {
        return context;
    }
    SSL_CTX_free(context);
    return nullptr;
}

int listenOn(const QString& host, quint16 port, quint16& bound)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes dotted IPv4 only; a host name such as "localhost" ends here with -1.
    if (inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    socklen_t length = sizeof(address);
    // getsockname overwrites address with what was really bound, so a request for port 0 still
    // gives the caller the port the system picked.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, kBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

} // namespace

QByteArray FakeRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

FakePhone::FakePhone() : FakePhone(testCertificate().certificate, testCertificate().key) {}

FakePhone::FakePhone(const QString& certificateFile, const QString& keyFile)
    : m_certificateFile(certificateFile), m_keyFile(keyFile)
{
}

FakePhone::~FakePhone()
{
    stop();
}

bool FakePhone::start(quint16 port, const QString& address)
{
    if (m_listenFd >= 0) {
        return false;
    }
    // A client that leaves early must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    m_context = makeContext(m_certificateFile, m_keyFile);
    if (!m_context || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        // stop doubles as the cleanup of a half-done start: it skips descriptors still at -1 and a
        // thread that never ran.
        stop();
        return false;
    }
    m_address = address;
    m_listenFd = listenOn(address, port, m_port);
    if (m_listenFd < 0) {
        stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An earlier stop leaves this true, and acceptLoop would then close the first connection
        // and return.
        m_stopping = false;
    }
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void FakePhone::stop()
{
    if (m_stopPipe[1] >= 0) {
        // The byte is never read back, so the pipe stays readable and wakes every later poll as
        // well as the current ones.
        const char byte = 0;
        (void)!write(m_stopPipe[1], &byte, 1);
    }
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (const int fd : m_openFds) {
            // Only shut down here, since serveConnection closes the descriptor itself; a blocked
            // read or write on it returns.
            shutdown(fd, SHUT_RDWR);
        }
    }
    if (m_acceptThread.joinable()) {
        // Joined before the workers are taken, so that no new worker can join the list afterwards.
        m_acceptThread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    // Joined without the lock, because a worker needs m_mutex in nextReply, record and
    // serveConnection before it can end.
    for (const auto& worker : workers) {
        worker->thread.join();
    }
    // Closed only after the joins, as the threads poll these descriptors until they end. The reset
    // to -1 and null makes a second stop harmless and lets start run again.
    for (int* fd : {&m_listenFd, &m_stopPipe[0], &m_stopPipe[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    SSL_CTX_free(m_context);
    m_context = nullptr;
}

QString FakePhone::baseUrl() const
{
    return QStringLiteral("https://%1:%2").arg(m_address).arg(m_port);
}

QByteArray FakePhone::pin() const
{
    return certificateFileSha256(m_certificateFile);
}

void FakePhone::setRoute(const FakeRoute& route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[qMakePair(route.method, route.path)] = RouteState{route, 0};
}

void FakePhone::setReply(const QByteArray& method, const QByteArray& path, const FakeReply& reply)
{
    setRoute(FakeRoute{method, path, {reply}, QString()});
}

void FakePhone::clearRoutes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes.clear();
}

QList<FakeRequest> FakePhone::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool FakePhone::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before waiting, so requests recorded earlier count too, while
    // clearRequests takes them out of the count.
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this, count] { return m_requests.size() >= count; });
}

void FakePhone::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

void FakePhone::setObserver(std::function<void(const FakeRequest&)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

void FakePhone::acceptLoop()
{
    while (waitReadable(m_listenFd, -1)) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Called before m_mutex is taken, because reapFinished locks the same non-recursive mutex.
        reapFinished();
        std::lock_guard<std::mutex> lock(m_mutex);
        // stop may have gone through m_openFds since the wait ended; a socket added now would miss
        // its shutdown and could keep stop waiting.
        if (m_stopping) {
            close(fd);
            return;
        }
        m_openFds.insert(fd);
        m_workers.push_back(std::make_unique<Worker>());
        Worker* worker = m_workers.back().get();
        worker->thread = std::thread([this, fd, worker] { serveConnection(fd, worker); });
    }
}

void FakePhone::serveConnection(int fd, Worker* worker)
{
    {
        // The inner scope frees the SSL object before its descriptor is closed below.
        Connection connection(*this, fd);
        connection.serve();
    }
    {
        // Forgotten before it is closed, so that stop never shuts down a number the system gave out again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openFds.erase(fd);
    }
    close(fd);
    worker->done = true;
}

void FakePhone::reapFinished()
{
    std::list<std::unique_ptr<Worker>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto worker = m_workers.begin(); worker != m_workers.end();) {
            if ((*worker)->done) {
                finished.push_back(std::move(*worker));
                worker = m_workers.erase(worker);
            } else {
                ++worker;
            }
        }
    }
    for (const auto& worker : finished) {
        worker->thread.join();
    }
}

FakeReply FakePhone::nextReply(const QByteArray& method, const QByteArray& path, FakeRoute* route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_routes.find(qMakePair(method, path));
    if (found == m_routes.end() || found->second.route.replies.isEmpty()) {
        FakeReply notFound;
        notFound.status = 404;
        // *route stays untouched here, so the body of an unrouted request is read at full speed
        // and not saved.
        return notFound;
    }
    RouteState& state = found->second;
    *route = state.route;
    // With three replies, served values 0, 1, 2, 3 pick replies 0, 1, 2, 2.
    const int index = qMin(state.served++, state.route.replies.size() - 1);
    return state.route.replies.at(index);
}

void FakePhone::record(const FakeRequest& request)
{
    std::function<void(const FakeRequest&)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(request);
        observer = m_observer;
    }
    m_recorded.notify_all();
    // The observer is called on a copy and without the lock, so it may itself call requests or
    // setRoute.
    if (observer) {
        observer(request);
    }
}

bool FakePhone::waitReadable(int fd, int timeoutMs) const
{
    pollfd fds[] = {{m_stopPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    while (poll(fds, 2, timeoutMs) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // The stop pipe wins when both are ready. Both callers wait without limit, so true tells them
    // that fd has data, a hang-up or an error to read.
    return fds[0].revents == 0;
}

bool FakePhone::pause(int ms) const
{
    // Polling only the stop pipe makes a sleep that stop can cut short: a timeout leaves revents
    // at 0 and gives true.
    pollfd stop = {m_stopPipe[0], POLLIN, 0};
    while (poll(&stop, 1, ms) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return stop.revents == 0;
}
