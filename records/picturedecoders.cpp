// PictureDecoders: a pool of helper processes, each spoken to over a socket pair under a deadline.
#include "picturedecoders.h"

#include "picturedecoderwire.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace PictureDecoderWire;

namespace {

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

ScaledPicture refused()
{
    ScaledPicture picture;
    picture.tooLarge = true;
    return picture;
}

// Waits until socket is ready for events, at most until deadline.
bool ready(int socket, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched{socket, events, 0};
        const int result = poll(&watched, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (result > 0) {
            return true;
        }
        if (result == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool sendAll(int socket, const char* data, size_t size, const QDeadlineTimer& deadline)
{
    while (size > 0) {
        if (!ready(socket, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        data += std::max<ssize_t>(sent, 0);
        size -= size_t(std::max<ssize_t>(sent, 0));
    }
    return true;
}

bool receiveAll(int socket, char* data, size_t size, const QDeadlineTimer& deadline)
{
    while (size > 0) {
        if (!ready(socket, POLLIN, deadline)) {
            return false;
        }
        const ssize_t got = recv(socket, data, size, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        data += std::max<ssize_t>(got, 0);
        size -= size_t(std::max<ssize_t>(got, 0));
    }
    return true;
}

// The request, with the picture's descriptor when it is a file.
bool sendRequest(int socket, const Request& request, int descriptor, const QDeadlineTimer& deadline)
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
    return ready(socket, POLLOUT, deadline) && sendmsg(socket, &message, MSG_NOSIGNAL) == ssize_t(sizeof(request));
}

bool knownFormat(qint32 format)
{
    return format > QImage::Format_Indexed8 && format < QImage::NImageFormats;
}

// The answer's picture, checked against what was asked before anything is allocated for it.
std::optional<ScaledPicture> receiveAnswer(int socket, int edge, const QDeadlineTimer& deadline)
{
    Answer answer;
    if (!receiveAll(socket, reinterpret_cast<char*>(&answer), sizeof(answer), deadline) ||
        answer.magic != kAnswerMagic) {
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
        !receiveAll(socket, reinterpret_cast<char*>(image.bits()), size_t(image.sizeInBytes()), deadline)) {
        return std::nullopt;
    }
    picture.image = image;
    picture.sourceSize = QSize(answer.sourceWidth, answer.sourceHeight);
    return picture;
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

void setPictureDecoderSettings(std::function<PictureDecoderSettings()> source)
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settingsSource = std::move(source);
}

// A running helper and the end of its socket pair. Ending it kills and reaps the process.
struct PictureDecoders::Helper
{
    pid_t pid = -1;
    int socket = -1;
    QString program;
    qint64 bound = 0;

    ~Helper()
    {
        if (socket >= 0) {
            close(socket);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Whether the process still runs; one that ended is reaped.
    bool alive()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
        }
        return pid > 0;
    }

    static std::unique_ptr<Helper> start(const QString& program, qint64 bound)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return nullptr;
        }
        auto helper = std::make_unique<Helper>();
        helper->socket = ends[0];
        helper->program = program;
        helper->bound = bound;
        fcntl(helper->socket, F_SETFL, O_NONBLOCK);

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
        char* arguments[] = {const_cast<char*>(path.constData()), boundText.data(), nullptr};
        const int failed = posix_spawn(&helper->pid, path.constData(), &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (failed != 0) {
            helper->pid = -1;
            qWarning().noquote() << "PictureDecoders: cannot start" << program << strerror(failed);
            return nullptr;
        }
        return helper;
    }
};

struct PictureDecoders::Source
{
    int descriptor = -1;
    QByteArray bytes;
};

PictureDecoders& PictureDecoders::instance()
{
    static PictureDecoders decoders;
    return decoders;
}

PictureDecoders::~PictureDecoders() = default;

ScaledPicture PictureDecoders::decodeFile(int descriptor, int edge, qint64 bound)
{
    Source input;
    input.descriptor = descriptor;
    const ScaledPicture picture = decode(input, edge, bound);
    close(descriptor);
    return picture;
}

ScaledPicture PictureDecoders::decodeBytes(const QByteArray& bytes, int edge, qint64 bound)
{
    if (bytes.size() > bound) {
        return refused();
    }
    Source input;
    input.bytes = bytes;
    return decode(input, edge, bound);
}

ScaledPicture PictureDecoders::decode(const Source& input, int edge, qint64 bound)
{
    const PictureDecoderSettings settings = currentSettings();
    std::unique_ptr<Helper> helper = take(settings, bound);
    if (!helper) {
        giveBack(nullptr, settings.helpers);
        return ScaledPicture();
    }
    Request request;
    request.input = input.descriptor >= 0 ? Input::File : Input::Bytes;
    request.edge = std::clamp(edge, 1, kMaxEdge);
    request.cpuSeconds = std::max(1, (settings.timeLimitMs + 999) / 1000);
    request.byteCount = quint64(input.bytes.size());
    const QDeadlineTimer deadline(settings.timeLimitMs);
    std::optional<ScaledPicture> answered;
    if (sendRequest(helper->socket, request, input.descriptor, deadline) &&
        sendAll(helper->socket, input.bytes.constData(), size_t(input.bytes.size()), deadline)) {
        answered = receiveAnswer(helper->socket, request.edge, deadline);
    }
    if (!answered) {
        // Killed at the deadline, ended by a limit or gone: the picture is refused, the helper replaced next time.
        qInfo() << "PictureDecoders: a decode passed its limits; the picture is refused";
        helper.reset();
        giveBack(nullptr, settings.helpers);
        return refused();
    }
    giveBack(std::move(helper), settings.helpers);
    return *answered;
}

std::unique_ptr<PictureDecoders::Helper> PictureDecoders::take(const PictureDecoderSettings& settings, qint64 bound)
{
    std::unique_ptr<Helper> helper;
    std::vector<std::unique_ptr<Helper>> others;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [this, &settings] { return m_busy < std::max(1, settings.helpers); });
        ++m_busy;
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if ((*it)->program == settings.program && (*it)->bound == bound) {
                helper = std::move(*it);
                m_idle.erase(it);
                break;
            }
        }
        // Helpers of another program or bound are not used again.
        if (!helper && m_idle.size() >= size_t(std::max(1, settings.helpers))) {
            others.swap(m_idle);
        }
    }
    // A helper that ended between pictures is replaced.
    return helper && helper->alive() ? std::move(helper) : Helper::start(settings.program, bound);
}

void PictureDecoders::giveBack(std::unique_ptr<Helper> helper, int helpers)
{
    std::unique_ptr<Helper> ended;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        --m_busy;
        if (helper && m_idle.size() < size_t(std::max(1, helpers))) {
            m_idle.push_back(std::move(helper));
        } else {
            ended = std::move(helper);
        }
    }
    m_freed.notify_one();
}
