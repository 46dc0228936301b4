// logText: outside texts cut to a bounded length before they are logged.
#include "logtext.h"

Q_LOGGING_CATEGORY(daemonLog, "pairdesk.daemon")

namespace {

QString cutBytes(const char* data, size_t size)
{
    if (size <= size_t(kMaxLoggedChars)) {
        return QString::fromUtf8(data, int(size));
    }
    // Only the head is decoded: a huge body costs no more than its first bytes.
    return QString::fromUtf8(data, kMaxLoggedChars) + QStringLiteral("... (%1 bytes)").arg(size);
}

} // namespace

QString logText(const QString& text)
{
    if (text.size() <= kMaxLoggedChars) {
        return text;
    }
    return text.left(kMaxLoggedChars) + QStringLiteral("... (%1 characters)").arg(text.size());
}

QString logText(const QByteArray& bytes)
{
    return cutBytes(bytes.constData(), size_t(bytes.size()));
}

QString logText(const std::string& bytes)
{
    return cutBytes(bytes.data(), bytes.size());
}

QString exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return logText(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
