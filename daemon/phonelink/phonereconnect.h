// PhoneReconnect: what a phone job does when its request got no reply: the reconnect loop that looks for the phone
// and runs the job again, the quiet end of a retry whose session ended, and the reconnected notice.
#pragma once

#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QMutex>
#include <QObject>
#include <QSet>

#include <functional>

class JobLink;
class PhoneSearch;
class TransportStop;
class TransServiceHost;

class PhoneReconnect : public QObject
{
    Q_OBJECT
public:
    // Runs a job through the transport's dispatcher; retry is true for the loop's attempts. Non-zero when it
    // completed.
    using TaskRunner = std::function<int(const FileTask& task, bool retry)>;
    // Grants again at an address whose host presented the phone's certificate: the report of the phone's answer,
    // to run once the address is the phone's; empty when no reply came.
    using GrantAgain = std::function<std::function<void()>(const QString& address)>;

    static constexpr int kReconnectAttempts = 10;
    // Failed attempts up to this one are not reported.
    static constexpr int kQuietAttempts = 5;

    // How the attempts at one file of a batch ended.
    enum class BatchFileEnd
    {
        Done,    // an attempt ended it
        Aborted, // the batch is to end quietly
        GivenUp, // ten attempts failed
    };

    // serving tells whether the transport's workers run.
    PhoneReconnect(TransServiceHost& host, JobLink& link, PhoneSearch& search, const TransportStop& stop,
                   std::function<bool()> serving, TaskRunner runTask, GrantAgain grantAgain);

    // Whether the session was ended; a retry then marks its thread, so that its reconnect loop ends quietly.
    bool sessionEnded(bool retry);
    // The reconnect loop running this worker's retry ends quietly after the retry.
    void markRetryStopped();
    bool isRetryStopped();
    // Clears this worker's mark; whether it was set.
    bool takeRetryStopped();
    // The rule for a request without reply: when the session was ended log quitText and quit; otherwise a first
    // attempt runs the reconnect loop, and a retry leaves the decision to the loop.
    void applyNoReply(const FileTask& task, bool retry, const char* quitText);
    // Runs a job whose first attempt got no reply again, after looking for the phone, until it completes: at most
    // ten times; "40001" after the sixth and each later failed attempt, "00003" and the end of the session after
    // the tenth. Ends quietly when the session ends.
    void reconnectTask(const FileTask& task);
    // The attempts at one file of a batch: runs attempt(retry) until it returns true; after each other outcome asks
    // aborted() whether the batch ends, looks for the phone and counts the failure: "40001" after the quiet ones,
    // given up at the tenth.
    BatchFileEnd attemptBatchFile(const std::function<bool(bool retry)>& attempt, const std::function<bool()>& aborted);
    // A callable for a request's data: on a retry its first call sends "00002"; later calls send nothing.
    std::function<void()> reconnectedNotice(int type, bool retry);
    // "00002": a retried job of this type got data again.
    void notifyReconnected(int type);
    // Asks mDNS for the paired phone and grants again at the first address whose host presents the pinned
    // certificate, at its check and at the grant; that address becomes the phone's. Whether one was found.
    bool lookForPhone();
    // The report of a failed reconnect attempt: "40001" after the quiet ones.
    void reportFailedAttempt(int attempt);
    // "00003" and the end of the session: the phone stayed out of reach.
    void reportGivenUp();

signals:
    void sigTransferResult(const TransferResult& transResult, qulonglong context);
    void sigInterruptResult(const TaskResult& result, qulonglong context);
    // The phone answered at another address; every later request goes there.
    void sigPhoneMoved(const QString& url);

private:
    TransServiceHost& m_host;
    JobLink& m_link;
    PhoneSearch& m_phoneSearch;
    const TransportStop& m_stop;
    const std::function<bool()> m_serving;
    const TaskRunner m_runTask;
    const GrantAgain m_grantAgain;

    QMutex m_retryMutex; // covers stoppedRetryThreads
    // Workers whose retried job found the session ended or the transfer cancelled: their reconnect loop ends
    // without a failure report.
    QSet<Qt::HANDLE> stoppedRetryThreads;
};
