// RoTransService: changes the desktop makes on the phone: a shared text, and the rename and delete of phone files.
#include "rotransservice.h"

#include "phoneprotocol.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/logtext.h"

#include <QDebug>

namespace {

// Sends the desktop's changes to the phone as POST requests and reports how each ended. Rename and
// delete share changeOnPhone and differ only in their PhoneChange and form, while a shared text
// goes out as a plain body. In both ways a missing reply is handed to m_reconnect and returns
// false, whereas an answer, even a refusal, emits a result and returns true.
constexpr char kQuitText[] = "The computer disconnect actively and quit shareText";
constexpr char kQuitChange[] = "The computer disconnect actively and quit";
constexpr char kFormType[] = "application/x-www-form-urlencoded";

// One form field; the value is percent-encoded already, so the form encoding adds nothing.
QByteArray formField(const char* name, const QVariant& value)
{
    // Encoding the value keeps an '&' or '=' in a file name from being read as the border of a
    // field.
    return QByteArray(name) + '=' + PhoneProtocol::percentEncodeUtf8(value.toString()).toLatin1();
}

} // namespace

// Holds bare pointers, so whatever fills it has to outlive the request; the two users keep theirs
// in static constants.
struct RoTransService::PhoneChange
{
    const char* path;
    const char* name; // for the log
    const char* doneCode;
    const char* failedCode;
};

bool RoTransService::shareTextTask(const FileTask& task, bool retry)
{
    httplib::Headers headers;
    setTicketHeaders(headers);
    const std::unique_ptr<PhoneClient> client = taskClient();
    const RequestOutcome outcome =
        client->outcome(client->post("/sharetext", headers, task.arg1.toString().toUtf8().toStdString(), "text/plain"));
    // No result is emitted on this path; what happens next depends on m_reconnect and the retry
    // flag.
    if (outcome.isNoReply()) {
        m_reconnect.applyNoReply(task, retry, kQuitText);
        return false;
    }
    if (outcome.isRefusal()) {
        qInfo().noquote() << "shareTextTask:" << outcome.info;
    }
    const char* code = outcome.isRefusal() ? ResultCode::TextNotSent : ResultCode::TextSent;
    emit sigTransferResult(transferResultOf(code, QString(), 0, task.taskId), task.context);
    return true;
}

bool RoTransService::renameTask(const FileTask& task, bool cacheVariant, bool retry)
{
    static const PhoneChange rename{"/renamefile", "rename", ResultCode::RenameDone, ResultCode::RenameFailed};
    // Gives a form such as filename=...&newname=..., with arg1 as the file and arg2 as its new
    // name.
    return changeOnPhone(task, cacheVariant, retry, rename,
                         formField("filename", task.arg1) + '&' + formField("newname", task.arg2));
}

bool RoTransService::deleteTask(const FileTask& task, bool cacheVariant, bool retry)
{
    static const PhoneChange remove{"/deletefile", "delete", ResultCode::DeleteDone, ResultCode::DeleteFailed};
    return changeOnPhone(task, cacheVariant, retry, remove, formField("filename", task.arg1));
}

bool RoTransService::changeOnPhone(const FileTask& task, bool cacheVariant, bool retry, const PhoneChange& change,
                                   const QByteArray& form)
{
    httplib::Headers headers;
    setTicketHeaders(headers);
    const std::unique_ptr<PhoneClient> client = taskClient();
    const RequestOutcome outcome = client->outcome(client->post(change.path, headers, form.toStdString(), kFormType));
    // Sorted out before the code is read, so that the failed code further down stands for an
    // answer of the phone and not for a lost connection.
    if (outcome.isNoReply()) {
        m_reconnect.applyNoReply(task, retry, kQuitChange);
        return false;
    }
    const bool done = outcome.code == 0;
    if (done) {
        qInfo() << change.name << "success";
        // Only a repeated request that succeeded announces the reconnection; a first try has
        // nothing to announce, and a refused retry just reports its failure.
        if (retry) {
            m_reconnect.notifyReconnected(task.type);
        }
    } else {
        qCWarning(daemonLog) << change.name << "failed" << outcome.code;
    }
    reportPhoneChange(task, cacheVariant, done ? change.doneCode : change.failedCode);
    return true;
}

// The cache variant reports type, code and context through sigCacheResult and leaves the path out;
// the plain one sends the path in arg1 through sigTransferResult.
void RoTransService::reportPhoneChange(const FileTask& task, bool cacheVariant, const char* code)
{
    if (cacheVariant) {
        CacheResult result;
        result.type = task.type;
        result.code = QLatin1String(code);
        result.context = task.context;
        emit sigCacheResult(result);
    } else {
        emit sigTransferResult(transferResultOf(code, task.arg1.toString()), task.context);
    }
}
