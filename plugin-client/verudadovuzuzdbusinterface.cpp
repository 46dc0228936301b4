// VerudaDovuzuzDBUSInterface: calls built with the bus types of the daemon's members, and subscriptions.
#include "verudadovuzuzdbusinterface.h"

#include "clientsettings.h"
#include "clienttypes.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDebug>
#include <QMetaMethod>

#include <optional>

namespace {

// Sends the daemon's method calls over D-Bus and connects receivers to its signals. The call
// methods put their arguments into a list in the order the bus member takes them, with 64-bit
// numbers wrapped by t(), and return the pending reply. checkMyPhoneAuth builds its message itself
// to get its own time limit, and sameAccount reads the answer. listenSignal and ignoreSignal both
// go through subscriptionOf, so that a disconnect names the same slot and signature as the connect
// before it.
constexpr char kInterface[] = "com.vorlen.daemon.fileservice";

// The type held in the QVariant decides the type on the bus: qulonglong goes out as "t", the
// unsigned 64-bit integer, whereas an int would go out as "i" and change the signature of the
// call.
QVariant t(qulonglong value)
{
    return QVariant::fromValue(value);
}

// QDBusConnection::connect skips the first character of the slot: the code that SLOT() puts there.
QByteArray withMethodCode(const char* slot)
{
    QByteArray method(slot ? slot : "");
    // A C++ name cannot begin with a digit, so a leading digit is the code from SLOT().
    // "onText(QString)" becomes "1onText(QString)", and "1onText(QString)" stays. A null or empty
    // slot becomes "1", for which no method is found.
    if (method.isEmpty() || method.at(0) < '0' || method.at(0) > '9') {
        method.prepend('1');
    }
    return method;
}

// The bus signature of the receiver method's parameters, so that only a signal of exactly these arguments
// reaches it; nothing when the method is missing or takes a type the bus cannot carry.
std::optional<QString> parameterSignature(const QObject* receiver, const QByteArray& method)
{
    const QMetaObject* meta = receiver->metaObject();
    // The lookup needs the name without its code, and in the normalized form of the meta-object:
    // "onText(const QString &)" is searched as "onText(QString)".
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(method.constData() + 1));
    if (index < 0) {
        return std::nullopt;
    }
    const QMetaMethod target = meta->method(index);
    QString signature = QStringLiteral("");
    for (int i = 0; i < target.parameterCount(); ++i) {
        const int type = target.parameterType(i);
        // Qt fills a trailing QDBusMessage parameter with the message itself, so it is no argument
        // of the signal and must stay out of the signature. At another position it is looked up
        // like the other types.
        if (type == qMetaTypeId<QDBusMessage>() && i == target.parameterCount() - 1) {
            break;
        }
        // Null for a type not registered with Qt D-Bus. For a slot taking QString and qulonglong
        // the parts "s" and "t" join to "st".
        const char* part = QDBusMetaType::typeToSignature(type);
        if (!part) {
            return std::nullopt;
        }
        signature += QLatin1String(part);
    }
    return signature;
}

// What connect and disconnect need besides the signal's name.
struct Subscription
{
    QByteArray method; // with its method code
    // Bus types of the slot's parameters in order, as parameterSignature found them.
    QString signature;
};

// Only a named sender is heard: an empty service would accept the signal from any client of the bus.
std::optional<Subscription> subscriptionOf(const QString& service, const QObject* receiver, const char* slot)
{
    if (service.isEmpty() || !receiver) {
        return std::nullopt;
    }
    const QByteArray method = withMethodCode(slot);
    const std::optional<QString> signature = parameterSignature(receiver, method);
    if (!signature) {
        return std::nullopt;
    }
    // The method text is held by value, so the pointer from constData() stays valid while the
    // caller keeps the Subscription.
    return Subscription{method, *signature};
}

} // namespace

VerudaDovuzuzDBUSInterface::VerudaDovuzuzDBUSInterface(const QString& service, const QString& path,
                                                       const QDBusConnection& connection, QObject* parent)
    : QDBusAbstractInterface(service, path, kInterface, connection, parent)
{
    // Done in the constructor so that it precedes the first call and the first signature lookup
    // made through this object.
    registerClientTypes();
}

// The reply carries no value, here and in the other methods returning QDBusPendingReply<>; a
// caller can learn from it just whether the call finished or failed. Dropping the reply does not
// take the call back.
QDBusPendingReply<> VerudaDovuzuzDBUSInterface::currentStatus(qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("currentStatus"), {t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::listCatalogs(const QString& filepath, qulonglong context)
{
    // The bus member is listCatalog, without the "s" of the C++ method.
    return asyncCallWithArgumentList(QStringLiteral("listCatalog"), {filepath, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::thumbnail(const QString& filepath, const QString& downPath,
                                                          qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("thumbnail"), {filepath, downPath, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::downloadFile(const QString& filepath, const QString& downPath,
                                                             qulonglong context, bool realDownload)
{
    return asyncCallWithArgumentList(QStringLiteral("downloadFile"), {filepath, downPath, t(context), realDownload});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::cancelDownload(const QString& id, qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("cancelDownload"), {id, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::downloadCopyFile(const QString& uuid, const QString& srcPath,
                                                                 const QString& dstPath, qulonglong context, bool flag)
{
    // Goes out with the signature "ssstb": three strings, the context, then the flag.
    return asyncCallWithArgumentList(QStringLiteral("downloadCopyFile"), {uuid, srcPath, dstPath, t(context), flag});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::cancelDownloadCopyFile(const QString& uuid, qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("cancelDownloadCopyFile"), {uuid, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::shareText(const QString& text, qulonglong context, qulonglong taskId)
{
    // context and taskId have the same bus type, so swapping them would still match the signature
    // "stt" and raise no error.
    return asyncCallWithArgumentList(QStringLiteral("shareText"), {text, t(context), t(taskId)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::folderNotUploadable(qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("folderNotUploadable"), {t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::uploadFile(const QString& filepath, qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("uploadFile"), {filepath, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::pauseUploadFile(const QString& filepath, qulonglong context,
                                                                qulonglong taskID)
{
    return asyncCallWithArgumentList(QStringLiteral("pauseUploadFile"), {filepath, t(context), t(taskID)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::reUploadFile(const QString& filepath, qulonglong context,
                                                             qulonglong taskID)
{
    // The context comes before the task id here; reUploadBatchFile starts with the task id
    // instead.
    return asyncCallWithArgumentList(QStringLiteral("reUploadFile"), {filepath, t(context), t(taskID)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::uploadBatchFile(const QString& uuid, const QString& filepath,
                                                                qulonglong context, bool flag)
{
    return asyncCallWithArgumentList(QStringLiteral("uploadBatchFile"), {uuid, filepath, t(context), flag});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::reUploadBatchFile(qulonglong taskID, const QString& filepath,
                                                                  qulonglong context)
{
    // The signature is "tst", with the two numbers on either side of the path.
    return asyncCallWithArgumentList(QStringLiteral("reUploadBatchFile"), {t(taskID), filepath, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::interrupt(bool now, qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("interrupt"), {now, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::renameFile(const QString& srcPath, const QString& dstName,
                                                           qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("renameFile"), {srcPath, dstName, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::deleteFile(const QString& filePath, qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("deleteFile"), {filePath, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::cancelUpload(const QString& uploadId, qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("cancelUpload"), {uploadId, t(context)});
}

// Unlike the calls without a value, this one returns a number that exists only once the reply has
// arrived: value() on an unfinished reply blocks the calling thread, and on a failed one it gives
// 0, so isError() has to be asked first.
QDBusPendingReply<qulonglong> VerudaDovuzuzDBUSInterface::openFile(const QString& filepath, const QString& dstName,
                                                                   qulonglong context)
{
    return asyncCallWithArgumentList(QStringLiteral("openFile"), {filepath, dstName, t(context)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::transWidgetOpt(bool flag)
{
    return asyncCallWithArgumentList(QStringLiteral("transWidgetOpt"), {flag});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::transmissionDetele(qulonglong taskId)
{
    // Member names are matched letter by letter on the bus, so this spelling can change only
    // together with the daemon's.
    return asyncCallWithArgumentList(QStringLiteral("transmissionDetele"), {t(taskId)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::differentTesselIdConnectionResponce(bool bAccept)
{
    // The spelling of this member, too, is part of the bus interface.
    return asyncCallWithArgumentList(QStringLiteral("differentTesselIdConnectionResponce"), {bAccept});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::accessComputerAuth(bool bAccept)
{
    return asyncCallWithArgumentList(QStringLiteral("accessComputerAuth"), {bAccept});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::setConnectionAuthority(int lan, int wan)
{
    // Both numbers stay plain int and travel as "ii"; t() would alter the signature.
    return asyncCallWithArgumentList(QStringLiteral("setConnectionAuthority"), {lan, wan});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::fastTrans(const QString& file, const QString& id, int size)
{
    // size is a signed 32-bit "i" on the bus, so 2147483647 is the largest value it can carry.
    return asyncCallWithArgumentList(QStringLiteral("fastTrans"), {file, id, size});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::zidedurEdede(const QStringList& fileList, const QString& dstHostID)
{
    // The list is one argument, an array of strings, so the signature is "ass" however many files
    // it holds; an empty list still goes out as an empty array.
    return asyncCallWithArgumentList(QStringLiteral("zidedurEdede"), {fileList, dstHostID});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::zidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir)
{
    // The order on the bus is the answer, the task id, then the folder: "bts".
    return asyncCallWithArgumentList(QStringLiteral("zidedurEdedeConfirm"), {recv, t(taskid), dstDir});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::zidedurEdedeCancel(qulonglong taskid)
{
    return asyncCallWithArgumentList(QStringLiteral("zidedurEdedeCancel"), {t(taskid)});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::zidedurEdedeQuick()
{
    // The empty braces are an empty argument list, so the call has no arguments.
    return asyncCallWithArgumentList(QStringLiteral("zidedurEdedeQuick"), {});
}

QDBusPendingReply<> VerudaDovuzuzDBUSInterface::refuseQRConnect()
{
    return asyncCallWithArgumentList(QStringLiteral("refuseQRConnect"), {});
}

// Built by hand because asyncCallWithArgumentList uses the time limit of the whole proxy, and
// changing that would affect the other calls as well.
QDBusPendingReply<bool> VerudaDovuzuzDBUSInterface::checkMyPhoneAuth()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service(), path(), interface(), QStringLiteral("checkMyPhoneAuth"));
    // The limit is in milliseconds. When it passes, the reply finishes with an error, which
    // sameAccount reads as false. An answer that is not a single bool counts as an error too.
    return connection().asyncCall(call, ClientSettings::instance().authCheckTimeoutMs());
}

// Expects a finished reply: on a pending one isError() is still false and value() would block
// until the answer comes. True therefore needs both an answer without error and the value true.
bool VerudaDovuzuzDBUSInterface::sameAccount(const QDBusPendingReply<bool>& reply)
{
    if (reply.isError()) {
        qWarning() << "checkMyPhoneAuth failed:" << reply.error().name();
        return false;
    }
    return reply.value();
}

bool VerudaDovuzuzDBUSInterface::listenSignal(const QString& name, QObject* receiver, const char* slot)
{
    const std::optional<Subscription> subscription = subscriptionOf(service(), receiver, slot);
    // Reached when the service is empty, the receiver is null, the slot is not a known method of
    // the receiver, or one of its parameters has no bus type.
    if (!subscription) {
        qWarning() << "listenSignal refused:" << name << slot;
        return false;
    }
    // True means that the subscription was accepted, not that the daemon has such a signal: a
    // wrong name or other argument types show only in the slot never being called.
    return connection().connect(service(), path(), interface(), name, subscription->signature, receiver,
                                subscription->method.constData());
}

// Needs the same name, receiver and slot as listenSignal. SLOT() and the bare signature may be
// mixed, as both lead to the same method text.
bool VerudaDovuzuzDBUSInterface::ignoreSignal(const QString& name, QObject* receiver, const char* slot)
{
    const std::optional<Subscription> subscription = subscriptionOf(service(), receiver, slot);
    // The test comes first, so an empty subscription is not dereferenced; the result is then
    // false, without a warning.
    return subscription && connection().disconnect(service(), path(), interface(), name, subscription->signature,
                                                   receiver, subscription->method.constData());
}
