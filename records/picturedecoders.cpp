// PictureDecoders: a pool of helper processes, each spoken to over a socket pair, served in lanes and turns.
#include "picturedecoders.h"

#include "picturedecoderwire.h"
#include "socketspin.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace PictureDecoderWire;

namespace {

// Pictures whose outcome is remembered; the oldest is forgotten first.
constexpr int kRememberedPictures = 4096;
// Requesters whose turns are remembered while pictures wait.
constexpr int kRememberedTurns = 1024;

std::mutex settingsMutex; // covers settingsSource
std::function<PictureDecoderSettings()> settingsSource;

PictureDecoderSettings currentSettings()
{
    std::function<PictureDecoderSettings()> source;
    {
        const std::lock_guard<std::mutex> lock(settingsMutex);
        source = settingsSource;
    }
    if (source) {
        return source();
    }
    PictureDecoderSettings defaults;
    defaults.program = pictureDecoderProgram(installedPictureDecoder());
    return defaults;
}

// The process descriptor calls, made directly: the C library's declarations of them are not usable from C++ here.
int openProcess(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0U));
}

void killProcess(int process)
{
    syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0U);
}

ScaledPicture refused()
{
    ScaledPicture picture;
    picture.tooLarge = true;
    return picture;
}

ScaledPicture repeated(ScaledPicture picture)
{
    picture.repeated = true;
    return picture;
}

// How long a transfer may wait: a short spin, then a sleep until the deadline or, while a helper decodes, for as
// long as the helper does not stall.
struct Wait
{
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    int spinMicroseconds = 0;
    // Asked every stallMs: whether the helper stalled since it was last asked, which ends the wait.
    std::function<bool()> stalled;
    int stallMs = 0;
};

bool ready(int socket, short events, const Wait& wait)
{
    if (spunUntilReady(socket, events, wait.spinMicroseconds)) {
        return true;
    }
    for (;;) {
        qint64 sleepMs = std::max<qint64>(0, wait.deadline.remainingTime());
        if (wait.stalled && (wait.deadline.isForever() || sleepMs > wait.stallMs)) {
            sleepMs = wait.stallMs;
        }
        pollfd watched{socket, events, 0};
        const int result = poll(&watched, 1, int(sleepMs));
        if (result > 0) {
            return true;
        }
        if (result < 0 && errno != EINTR) {
            return false;
        }
        if (result == 0 && wait.deadline.hasExpired()) {
            return false;
        }
        if (result == 0 && wait.stalled && wait.stalled()) {
            qInfo() << "PictureDecoders: a helper stopped working; it is ended";
            return false;
        }
    }
}

// Each transfer is tried first and waited for only when the socket cannot take or give more.
bool sendAll(int socket, const char* data, size_t size, const Wait& wait)
{
    while (size > 0) {
        const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= size_t(sent);
        } else if ((errno != EAGAIN && errno != EINTR) || !ready(socket, POLLOUT, wait)) {
            return false;
        }
    }
    return true;
}

bool receiveAll(int socket, char* data, size_t size, const Wait& wait)
{
    while (size > 0) {
        const ssize_t got = recv(socket, data, size, 0);
        if (got > 0) {
            data += got;
            size -= size_t(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR) || !ready(socket, POLLIN, wait)) {
            return false;
        }
    }
    return true;
}

// The request, with the picture's descriptor when it is a file.
bool sendRequest(int socket, const Request& request, int descriptor)
{
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{const_cast<Request*>(&request), sizeof(request)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    // The socket is empty between pictures: the request goes whole or not at all.
    return sendmsg(socket, &message, MSG_NOSIGNAL) == ssize_t(sizeof(request));
}

bool knownFormat(qint32 format)
{
    return format > QImage::Format_Indexed8 && format < QImage::NImageFormats;
}

// The answer's picture, checked against what was asked before anything is allocated for it.
std::optional<ScaledPicture> receiveAnswer(int socket, int edge, const Wait& wait)
{
    Answer answer;
    if (!receiveAll(socket, reinterpret_cast<char*>(&answer), sizeof(answer), wait) || answer.magic != kAnswerMagic ||
        answer.outcome == Outcome::Alive) {
        return std::nullopt;
    }
    ScaledPicture picture;
    if (answer.outcome != Outcome::Shown) {
        picture.tooLarge = answer.outcome == Outcome::TooLarge;
        return picture;
    }
    if (answer.width < 1 || answer.width > edge || answer.height < 1 || answer.height > edge ||
        !knownFormat(answer.format) || answer.sourceWidth < 1 || answer.sourceHeight < 1) {
        return std::nullopt;
    }
    QImage image(answer.width, answer.height, QImage::Format(answer.format));
    if (image.isNull() || image.bytesPerLine() != answer.bytesPerLine ||
        !receiveAll(socket, reinterpret_cast<char*>(image.bits()), size_t(image.sizeInBytes()), wait)) {
        return std::nullopt;
    }
    picture.image = image;
    picture.sourceSize = QSize(answer.sourceWidth, answer.sourceHeight);
    return picture;
}

// A helper that ended itself at a limit of the picture's making: the CPU time (SIGPROF, SIGXCPU) or the address
// space, where a library that does not check its allocations crashes. A helper killed from outside tells nothing.
bool endedAtLimit(const siginfo_t& ended)
{
    if (ended.si_code != CLD_KILLED && ended.si_code != CLD_DUMPED) {
        return false;
    }
    switch (ended.si_status) {
    case SIGPROF:
    case SIGXCPU:
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
        return true;
    default:
        return false;
    }
}

// What tells a picture from every other: its file's device, inode, size and times, or its bytes' digest; with the
// bound and the time limit it was decoded under. Empty when the file cannot be told.
QByteArray pictureKey(int descriptor, const QByteArray& bytes, qint64 bound, int timeLimitMs)
{
    QByteArray key;
    if (descriptor >= 0) {
        struct stat status
        {
        };
        if (fstat(descriptor, &status) != 0) {
            return QByteArray();
        }
        for (const qint64 part :
             {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size), qint64(status.st_mtim.tv_sec),
              qint64(status.st_mtim.tv_nsec), qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)}) {
            key += QByteArray::number(part) + ':';
        }
    } else {
        key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) + ':';
    }
    return key + QByteArray::number(bound) + ':' + QByteArray::number(timeLimitMs);
}

QByteArray flightKey(const QByteArray& key, int edge)
{
    return key + '@' + QByteArray::number(edge);
}

} // namespace

QString installedPictureDecoder()
{
    return QStringLiteral("/usr/libexec/pairdesk/pairdesk-picture-decoder");
}

QString pictureDecoderProgram(const QString& configured)
{
    const QString standIn = qEnvironmentVariable("PAIRDESK_PICTURE_DECODER");
    return configured == installedPictureDecoder() && !standIn.isEmpty() ? standIn : configured;
}

PictureDecoderSettings pictureDecoderSettingsOf(const std::function<QVariant(const QString& key)>& value,
                                                const QString& helpersKey)
{
    PictureDecoderSettings settings;
    settings.program = pictureDecoderProgram(value(QStringLiteral("paths/pictureDecoder")).toString());
    settings.timeLimitMs = value(QStringLiteral("timers/pictureDecodeTimeoutMs")).toInt();
    settings.spinMicroseconds = value(QStringLiteral("timers/pictureDecodeSpinUs")).toInt();
    settings.firstTryMs = value(QStringLiteral("timers/pictureFirstTryMs")).toInt();
    settings.waitLimitMs = value(QStringLiteral("timers/pictureHelperWaitMs")).toInt();
    settings.livenessMs = value(QStringLiteral("timers/pictureHelperCheckMs")).toInt();
    settings.stallMs = value(QStringLiteral("timers/pictureHelperStallMs")).toInt();
    settings.helpers = value(helpersKey).toInt();
    return settings;
}

void setPictureDecoderSettings(std::function<PictureDecoderSettings()> source)
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settingsSource = std::move(source);
}

// A running helper, known by a process descriptor, and the end of its socket pair. Ending it kills and reaps the
// process.
class PictureDecoders::Helper
{
public:
    const QString program;
    const qint64 bound;

    Helper(const QString& helperProgram, qint64 helperBound) : program(helperProgram), bound(helperBound) {}
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    ~Helper()
    {
        if (m_socket >= 0) {
            close(m_socket);
        }
        if (m_process >= 0) {
            killProcess(m_process);
            siginfo_t info{};
            reap(0, &info);
            close(m_process);
        }
    }

    int socket() const { return m_socket; }
    int process() const { return m_process; }
    // Whether the helper answered a picture already, and so started.
    bool answered() const { return m_answered; }
    void setAnswered() { m_answered = true; }

    // Started from the thread that lives as long as the pool: the helper's parent-death signal follows that thread.
    static std::unique_ptr<Helper> start(const QString& program, qint64 bound)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return nullptr;
        }
        auto helper = std::make_unique<Helper>(program, bound);
        helper->m_socket = ends[0];
        fcntl(helper->m_socket, F_SETFL, O_NONBLOCK);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signalSet;
        sigemptyset(&signalSet);
        posix_spawnattr_setsigmask(&attributes, &signalSet);
        sigfillset(&signalSet);
        posix_spawnattr_setsigdefault(&attributes, &signalSet);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const QByteArray path = QFile::encodeName(program);
        QByteArray boundText = QByteArray::number(bound);
        QByteArray clientText = QByteArray::number(getpid());
        char* arguments[] = {const_cast<char*>(path.constData()), boundText.data(), clientText.data(), nullptr};
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (failed != 0) {
            qWarning().noquote() << "PictureDecoders: cannot start" << program << strerror(failed);
            return nullptr;
        }
        helper->m_pid = pid;
        helper->m_process = openProcess(pid);
        if (helper->m_process < 0 || clock_getcpuclockid(pid, &helper->m_cpuClock) != 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return nullptr;
        }
        return helper;
    }

    // The helper's CPU time so far.
    qint64 cpuMicroseconds() const
    {
        timespec used{};
        clock_gettime(m_cpuClock, &used);
        return qint64(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
    }

    // Whether a thread of the process runs or waits for a core or for the disk: a process that uses no CPU time
    // may be starved on a busy machine, or reading its libraries, and not stopped or asleep.
    bool runnable() const
    {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray line = stat.readAll();
            const char state = line.mid(line.lastIndexOf(')') + 2, 1).at(0);
            if (state == 'R' || state == 'D') {
                return true;
            }
        }
        return false;
    }

    // How the process ended, waiting at most waitMs for it; killed when it still runs then. Reaped either way.
    siginfo_t end(int waitMs)
    {
        pollfd exited{m_process, POLLIN, 0};
        if (poll(&exited, 1, waitMs) <= 0) {
            killProcess(m_process);
        }
        siginfo_t info{};
        reap(0, &info);
        return info;
    }

    // Whether the process ended; one that did is reaped.
    bool ended()
    {
        siginfo_t info{};
        return !reap(WNOHANG, &info) || info.si_pid != 0;
    }

private:
    // False when there is nothing to wait for: a host that reaps its children itself may have reaped this one.
    bool reap(int options, siginfo_t* info)
    {
        int result = 0;
        while ((result = waitid(P_PIDFD, id_t(m_process), info, WEXITED | options)) != 0 && errno == EINTR) {
        }
        return result == 0;
    }

    int m_socket = -1;
    int m_process = -1;
    clockid_t m_cpuClock = CLOCK_MONOTONIC;
    pid_t m_pid = -1;
    bool m_answered = false;
};

// The thread that starts the helpers, so that their parent-death signal follows the pool and not the caller's
// thread, and that reaps the idle helpers that end.
class PictureDecoders::Keeper
{
public:
    explicit Keeper(PictureDecoders& decoders) : m_decoders(decoders), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Keeper()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
        close(m_wake);
    }

    std::unique_ptr<Helper> start(const QString& program, qint64 bound)
    {
        auto started = std::make_shared<std::promise<std::unique_ptr<Helper>>>();
        std::future<std::unique_ptr<Helper>> helper = started->get_future();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                return nullptr;
            }
            m_starts.push_back([started, program, bound](bool start) {
                started->set_value(start ? Helper::start(program, bound) : nullptr);
            });
        }
        wake();
        return helper.get();
    }

    // The idle helpers changed: their descriptors are watched anew.
    void wake()
    {
        const quint64 one = 1;
        while (write(m_wake, &one, sizeof(one)) < 0 && errno == EINTR) {
        }
    }

private:
    void run()
    {
        for (;;) {
            std::vector<pollfd> watched{{m_wake, POLLIN, 0}};
            {
                const std::lock_guard<std::mutex> lock(m_decoders.m_mutex);
                for (const auto& helper : m_decoders.m_idle) {
                    watched.push_back({helper->process(), POLLIN, 0});
                }
            }
            if (poll(watched.data(), nfds_t(watched.size()), -1) < 0 && errno != EINTR) {
                continue;
            }
            if (watched.front().revents != 0 && !startHelpers()) {
                return;
            }
            for (size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents != 0) {
                    reapIdle(watched[i].fd);
                }
            }
        }
    }

    // Runs the starts asked for; false once the pool ends.
    bool startHelpers()
    {
        quint64 count = 0;
        while (read(m_wake, &count, sizeof(count)) < 0 && errno == EINTR) {
        }
        std::vector<std::function<void(bool start)>> starts;
        bool stopping = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            stopping = m_stopping;
            starts.swap(m_starts);
        }
        // Once the pool ends, those who asked are answered without a helper.
        for (const auto& start : starts) {
            start(!stopping);
        }
        return !stopping;
    }

    void reapIdle(int process)
    {
        std::unique_ptr<Helper> ended;
        const std::lock_guard<std::mutex> lock(m_decoders.m_mutex);
        auto& idle = m_decoders.m_idle;
        const auto found = std::find_if(idle.begin(), idle.end(), [process](const std::unique_ptr<Helper>& helper) {
            return helper->process() == process;
        });
        if (found != idle.end() && (*found)->ended()) {
            ended = std::move(*found);
            idle.erase(found);
        }
    }

    PictureDecoders& m_decoders;
    const int m_wake;
    std::mutex m_mutex; // covers m_starts and m_stopping
    std::vector<std::function<void(bool start)>> m_starts;
    bool m_stopping = false;
    std::thread m_thread;
};

struct PictureDecoders::Source
{
    int descriptor = -1;
    QByteArray bytes;
};

// One decode of a picture at an edge, which other callers asking for the same may wait for.
struct PictureDecoders::Flight
{
    bool done = false;
    // Past its first try: callers that come now are refused at once.
    bool slow = false;
    ScaledPicture picture;
};

// A caller waiting for a slot of a lane.
struct PictureDecoders::Waiter
{
    Lane lane = Lane::FirstTry;
    QString requester;
    quint64 arrival = 0;
    bool granted = false;
};

// What one try in a lane gave.
struct PictureDecoders::Run
{
    ScaledPicture picture;
    // The picture needs more than a first try.
    bool slow = false;
    // The outcome comes from the picture itself, not from a wait or a helper gone: it holds when asked again.
    bool lasting = false;
};

// A lane's slot, waited for in turn and given back, whatever happens, when it ends.
class PictureDecoders::Slot
{
public:
    Slot(PictureDecoders& decoders, Lane lane, const QString& requester, const PictureDecoderSettings& settings)
        : m_decoders(decoders), m_lane(lane)
    {
        std::unique_lock<std::mutex> lock(decoders.m_mutex);
        decoders.m_laneSlots[int(Lane::FirstTry)] = std::max(1, settings.helpers);
        Waiter waiter{lane, requester, ++decoders.m_arrivals, false};
        decoders.m_waiting.push_back(&waiter);
        decoders.grantSlots();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.waitLimitMs);
        decoders.m_changed.wait_until(lock, deadline, [&waiter] { return waiter.granted; });
        decoders.m_waiting.remove(&waiter);
        m_held = waiter.granted;
    }

    ~Slot()
    {
        if (!m_held) {
            return;
        }
        const std::lock_guard<std::mutex> lock(m_decoders.m_mutex);
        --m_decoders.m_busy[int(m_lane)];
        m_decoders.grantSlots();
    }

    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    bool held() const { return m_held; }

private:
    PictureDecoders& m_decoders;
    const Lane m_lane;
    bool m_held = false;
};

PictureDecoders& PictureDecoders::instance()
{
    static PictureDecoders decoders;
    return decoders;
}

PictureDecoders::PictureDecoders() : m_keeper(std::make_unique<Keeper>(*this)) {}

PictureDecoders::~PictureDecoders()
{
    m_keeper.reset();
}

ScaledPicture PictureDecoders::decodeFile(int descriptor, int edge, qint64 bound, const QString& requester)
{
    Source input;
    input.descriptor = descriptor;
    const ScaledPicture picture = decode(input, edge, bound, requester);
    close(descriptor);
    return picture;
}

ScaledPicture PictureDecoders::decodeBytes(const QByteArray& bytes, int edge, qint64 bound, const QString& requester)
{
    if (bytes.size() > bound) {
        return refused();
    }
    Source input;
    input.bytes = bytes;
    return decode(input, edge, bound, requester);
}

ScaledPicture PictureDecoders::decode(const Source& input, int edge, qint64 bound, const QString& requester)
{
    const PictureDecoderSettings settings = currentSettings();
    edge = std::clamp(edge, 1, kMaxEdge);
    const QByteArray key = pictureKey(input.descriptor, input.bytes, bound, settings.timeLimitMs);
    const QByteArray flying = flightKey(key, edge);
    Lane lane = Lane::FirstTry;
    auto flight = std::make_shared<Flight>();
    bool joined = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_remembered.constFind(key);
        if (known != m_remembered.cend() && (known->verdict == Verdict::Unreadable || edge >= known->edge)) {
            if (known->verdict != Verdict::Slow) {
                return repeated(known->verdict == Verdict::Refused ? refused() : ScaledPicture());
            }
            lane = Lane::Slow;
        }
        const auto other = m_flights.constFind(flying);
        if (other != m_flights.cend()) {
            // A flood of one picture holds its callers' threads for its first try at most: once the picture shows
            // itself slow, they and any that come later are refused at once.
            if ((*other)->slow) {
                return repeated(refused());
            }
            flight = *other;
            joined = true;
        } else if (!key.isEmpty()) {
            flight->slow = lane == Lane::Slow;
            m_flights.insert(flying, flight);
        }
    }
    if (joined) {
        return awaitFlight(flight, settings.waitLimitMs);
    }
    // However the decode ends, an exception included, its waiters are answered.
    const auto landing = qScopeGuard([this, &flying, &flight] {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            flight->done = true;
            if (m_flights.value(flying) == flight) {
                m_flights.remove(flying);
            }
        }
        m_changed.notify_all();
    });
    Run run = runInLane(lane, input, edge, bound, requester, settings);
    if (run.slow) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            remember(key, edge, run);
            flight->slow = true;
        }
        m_changed.notify_all();
        run = runInLane(Lane::Slow, input, edge, bound, requester, settings);
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    remember(key, edge, run);
    flight->picture = run.picture;
    return run.picture;
}

ScaledPicture PictureDecoders::awaitFlight(const std::shared_ptr<Flight>& flight, int waitLimitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool landed = m_changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs),
                                           [&flight] { return flight->done || flight->slow; });
    if (!landed) {
        return refused();
    }
    return repeated(flight->done ? flight->picture : refused());
}

PictureDecoders::Run PictureDecoders::runInLane(Lane lane, const Source& input, int edge, qint64 bound,
                                                const QString& requester, const PictureDecoderSettings& settings)
{
    const Slot slot(*this, lane, requester, settings);
    if (!slot.held()) {
        qInfo() << "PictureDecoders: no helper came within the wait limit; the picture is refused";
        return Run{refused(), false, false};
    }
    // With a first try as long as the time limit, the first try is the only one.
    const bool firstTry = lane == Lane::FirstTry && settings.firstTryMs < settings.timeLimitMs;
    Request request;
    request.input = input.descriptor >= 0 ? Input::File : Input::Bytes;
    request.edge = edge;
    request.cpuMilliseconds = firstTry ? settings.firstTryMs : settings.timeLimitMs;
    request.spinMicroseconds = settings.spinMicroseconds;
    request.byteCount = quint64(input.bytes.size());
    std::unique_ptr<Helper> helper;
    std::optional<ScaledPicture> answered;
    for (;;) {
        helper = readyHelper(settings, bound);
        if (!helper) {
            return Run();
        }
        // A helper used before has its liveness checked as it takes the picture: one that does not take it within
        // the check's time is replaced, and the picture given to the next.
        const bool reused = helper->answered();
        const Helper* decoding = helper.get();
        // Stalled: no CPU time used since the last look, and no thread waiting for a core or the disk.
        const auto stalled = [decoding, lastCpu = decoding->cpuMicroseconds()]() mutable {
            const qint64 cpu = decoding->cpuMicroseconds();
            const bool still = cpu == lastCpu && !decoding->runnable();
            lastCpu = cpu;
            return still;
        };
        const Wait working{QDeadlineTimer(QDeadlineTimer::Forever), settings.spinMicroseconds, stalled,
                           std::max(1, settings.stallMs)};
        const Wait taking =
            reused ? Wait{QDeadlineTimer(std::max(1, settings.livenessMs)), settings.spinMicroseconds} : working;
        // The helper reads the file from its start, through an offset it shares with this descriptor.
        Answer taken;
        if ((input.descriptor < 0 || lseek(input.descriptor, 0, SEEK_SET) == 0) &&
            sendRequest(helper->socket(), request, input.descriptor) &&
            receiveAll(helper->socket(), reinterpret_cast<char*>(&taken), sizeof(taken), taking) &&
            taken.magic == kAnswerMagic && taken.outcome == Outcome::Alive) {
            if (sendAll(helper->socket(), input.bytes.constData(), size_t(input.bytes.size()), working)) {
                answered = receiveAnswer(helper->socket(), edge, working);
            }
            break;
        }
        if (!reused) {
            break;
        }
        qInfo() << "PictureDecoders: a helper did not answer its liveness check; it is replaced";
    }
    if (answered) {
        helper->setAnswered();
        giveBack(std::move(helper), settings);
        return Run{*answered, false, answered->image.isNull()};
    }
    const siginfo_t ended = helper->end(std::max(1, settings.livenessMs));
    helper.reset();
    if (firstTry && ended.si_code == CLD_KILLED && ended.si_status == SIGPROF) {
        return Run{refused(), true, false};
    }
    qInfo().nospace() << "PictureDecoders: a decode passed its limits or its helper ended (code " << ended.si_code
                      << ", status " << ended.si_status << "); the picture is refused";
    return Run{refused(), false, endedAtLimit(ended)};
}

// An idle helper of the program and bound, or a new one.
std::unique_ptr<PictureDecoders::Helper> PictureDecoders::readyHelper(const PictureDecoderSettings& settings,
                                                                      qint64 bound)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_idle.begin(), m_idle.end(), [&](const std::unique_ptr<Helper>& idle) {
            return idle->program == settings.program && idle->bound == bound;
        });
        if (found != m_idle.end()) {
            std::unique_ptr<Helper> helper = std::move(*found);
            m_idle.erase(found);
            return helper;
        }
    }
    return m_keeper->start(settings.program, bound);
}

void PictureDecoders::giveBack(std::unique_ptr<Helper> helper, const PictureDecoderSettings& settings)
{
    std::vector<std::unique_ptr<Helper>> ended;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The helper used last is used first; the oldest idle ones, of another program or bound among them, end.
        m_idle.insert(m_idle.begin(), std::move(helper));
        while (m_idle.size() > size_t(std::max(1, settings.helpers) + 1)) {
            ended.push_back(std::move(m_idle.back()));
            m_idle.pop_back();
        }
    }
    // The keeper watches the idle helpers anew, so that one that dies while idle is reaped.
    m_keeper->wake();
}

void PictureDecoders::remember(const QByteArray& key, int edge, const Run& run)
{
    if (key.isEmpty() || (!run.slow && !run.lasting)) {
        return;
    }
    const Verdict verdict = run.slow ? Verdict::Slow : run.picture.tooLarge ? Verdict::Refused : Verdict::Unreadable;
    auto known = m_remembered.find(key);
    if (known == m_remembered.end()) {
        if (m_rememberedOrder.size() >= size_t(kRememberedPictures)) {
            m_remembered.remove(m_rememberedOrder.front());
            m_rememberedOrder.pop_front();
        }
        m_rememberedOrder.push_back(key);
        m_remembered.insert(key, Remembered{verdict, edge});
        return;
    }
    // A refusal outweighs slowness; each holds from the smallest edge it was seen at.
    if (verdict != Verdict::Slow || known->verdict == Verdict::Slow) {
        known->edge = known->verdict == verdict ? std::min(known->edge, edge) : edge;
        known->verdict = verdict;
    }
}

void PictureDecoders::grantSlots()
{
    bool granted = false;
    for (const Lane lane : {Lane::FirstTry, Lane::Slow}) {
        while (m_busy[int(lane)] < m_laneSlots[int(lane)]) {
            // The requester served longest ago, and its newest picture.
            Waiter* next = nullptr;
            for (Waiter* waiter : m_waiting) {
                if (waiter->lane != lane || waiter->granted) {
                    continue;
                }
                const quint64 turn = m_lastTurns.value(waiter->requester);
                const quint64 nextTurn = next ? m_lastTurns.value(next->requester) : 0;
                if (!next || turn < nextTurn || (turn == nextTurn && waiter->arrival > next->arrival)) {
                    next = waiter;
                }
            }
            if (!next) {
                break;
            }
            next->granted = true;
            ++m_busy[int(lane)];
            if (m_lastTurns.size() >= kRememberedTurns) {
                m_lastTurns.clear();
            }
            m_lastTurns.insert(next->requester, ++m_turns);
            granted = true;
        }
    }
    if (granted) {
        m_changed.notify_all();
    }
}
