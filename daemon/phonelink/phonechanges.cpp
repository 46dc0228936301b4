// PhoneChanges: a shared text, and the rename and delete of phone files.
#include "phonechanges.h"

#include "phoneclient.h"
#include "phonejoblink.h"
#include "phoneprotocol.h"
#include "phonereconnect.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>

namespace {

// The two texts go to applyNoReply along with the task: this one for a shared text, kQuitChange
// for a rename or delete.
constexpr char kQuitText[] = "The computer disconnect actively and quit shareText";
constexpr char kQuitChange[] = "The computer disconnect actively and quit";
constexpr char kFormType[] = "application/x-www-form-urlencoded";

// One form field; the value is percent-encoded already, so the form encoding adds nothing.
QByteArray formField(const char* name, const QVariant& value)
{
    // The percent-encoded value is plain ASCII, so toLatin1 loses no character of a name outside
    // Latin-1.
    return QByteArray(name) + '=' + PhoneProtocol::percentEncodeUtf8(value.toString()).toLatin1();
}

} // namespace

PhoneChanges::PhoneChanges(const PhoneJobLink& link, PhoneReconnect& reconnect)
    : m_jobLink(link), m_reconnect(reconnect)
{
}

// What differs between rename and delete, so that changeOnPhone can serve both. The members are
// bare pointers, so they must point to text that lives as long as the program, as the string
// literals here do.
struct PhoneChanges::PhoneChange
{
    const char* path;
    const char* name; // for the log
    const char* doneCode;
    const char* failedCode;
};

// The text goes out as the raw UTF-8 body, not as a form field. Without a reply the task passes to
// m_reconnect and no result is emitted here; any reply, refusal included, ends the task with one
// sigTransferResult.
bool PhoneChanges::shareTextTask(const FileTask& task, bool retry)
{
    httplib::Headers headers;
    m_jobLink.setTicketHeaders(headers);
    const std::unique_ptr<PhoneClient> client = taskClient();
    const RequestOutcome outcome =
        client->outcome(client->post("/sharetext", headers, task.arg1.toString().toUtf8().toStdString(), "text/plain"));
    if (outcome.isNoReply()) {
        m_reconnect.applyNoReply(task, retry, kQuitText);
        return false;
    }
    if (outcome.isRefusal()) {
        qInfo().noquote() << "shareTextTask:" << outcome.info;
    }
    // No-reply outcomes have returned by now, so a refusal means a status other than 200: a 403
    // gives TextNotSent, a 200 gives TextSent.
    const char* code = outcome.isRefusal() ? ResultCode::TextNotSent : ResultCode::TextSent;
    emit sigTransferResult(transferResultOf(code, QString(), 0, task.taskId), task.context);
    return true;
}

// arg1 holds the file's present name and arg2 the new one.
bool PhoneChanges::renameTask(const FileTask& task, bool cacheVariant, bool retry)
{
    static const PhoneChange rename{"/renamefile", "rename", ResultCode::RenameDone, ResultCode::RenameFailed};
    return changeOnPhone(task, cacheVariant, retry, rename,
                         formField("filename", task.arg1) + '&' + formField("newname", task.arg2));
}

bool PhoneChanges::deleteTask(const FileTask& task, bool cacheVariant, bool retry)
{
    static const PhoneChange remove{"/deletefile", "delete", ResultCode::DeleteDone, ResultCode::DeleteFailed};
    return changeOnPhone(task, cacheVariant, retry, remove, formField("filename", task.arg1));
}

// Shared course of rename and delete. False means that applyNoReply has taken over the task and
// nothing was reported; true means the phone answered and reportPhoneChange has emitted the
// result, good or bad.
bool PhoneChanges::changeOnPhone(const FileTask& task, bool cacheVariant, bool retry, const PhoneChange& change,
                                 const QByteArray& form)
{
    httplib::Headers headers;
    m_jobLink.setTicketHeaders(headers);
    const std::unique_ptr<PhoneClient> client = taskClient();
    const RequestOutcome outcome = client->outcome(client->post(change.path, headers, form.toStdString(), kFormType));
    if (outcome.isNoReply()) {
        m_reconnect.applyNoReply(task, retry, kQuitChange);
        return false;
    }
    // Codes of 3000 and above were handled above, so 0 stands for status 200 and anything else
    // here is the status with which the phone refused.
    const bool done = outcome.code == 0;
    if (done) {
        qInfo() << change.name << "success";
        // The reconnect notice waits for a retry that succeeded; a first attempt has no lost
        // connection to report as restored.
        if (retry) {
            m_reconnect.notifyReconnected(task.type);
        }
    } else {
        qCWarning(daemonLog) << change.name << "failed" << outcome.code;
    }
    reportPhoneChange(task, cacheVariant, done ? change.doneCode : change.failedCode);
    return true;
}

// Exactly one of the two signals is emitted. The cache result carries the task's type and context,
// the transfer result the path from arg1.
void PhoneChanges::reportPhoneChange(const FileTask& task, bool cacheVariant, const char* code)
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

// The time-out is read from the settings for each task, so a changed value counts from the next
// task on. The same value bounds connecting, reading and writing separately, so a whole request
// can take longer than it.
std::unique_ptr<PhoneClient> PhoneChanges::taskClient() const
{
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    return m_jobLink.phoneClient({timeout, timeout, timeout});
}
