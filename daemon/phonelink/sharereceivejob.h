// ShareReceiveJob: one request of a fast transfer from another computer: the offer that waits for the user's
// answer, a file of an accepted share written below the chosen folder, or the sender's cancel.
#pragma once

#include "transferjob.h"

#include <QString>
#include <QStringList>

#include <httplib.h>

class ShareAnswers;
class ShareReceipts;

class ShareReceiveJob : public TransferJob
{
    Q_OBJECT
public:
    // request: the peer's request, whose ZidedurEdede-Taskid header names the share; it outlives the job.
    ShareReceiveJob(JobLink& link, const httplib::Request& request, ShareAnswers& answers, ShareReceipts& receipts);

    // The request speaks the share protocol and names a share by a positive number.
    bool isWellFormed() const;
    // Shows the offer to the user and waits for the answer: the share's ticket for an accepted one, else 500.
    // autoSave: the sender is a verified device of the account.
    void offer(httplib::Response& response, bool autoSave);
    // Writes a file of an accepted share below the chosen folder.
    void receive(httplib::Response& response, const httplib::ContentReader& reader);
    // The sender cancelled the share.
    void cancel(httplib::Response& response);
    // Also ends the wait for the user's answer.
    void stop() override;

signals:
    void sigQuiklyShareCommitRequest(qulonglong taskid, const QString& senderName, const QString& sendCount,
                                     bool autoSave, int filesType, const QString& base64Top,
                                     const QString& base64Bottom);

private:
    QString header(const char* name) const;
    bool hasShareVersion() const;
    // Waits for the user's answer to the offer; the save folder of an accepted one whose sender still waits for it,
    // else "".
    QString waitForAnswer();
    // The folder of a received file: the share's top folder, renamed when taken, and the folders below it, made
    // when missing and never through a link; "" when it cannot be made.
    QString fileFolder(const QString& saveFolder, const QStringList& dirs);
    // The last file arrived: the share is reported and shown.
    void finish(const QString& saveFolder);

    const httplib::Request& m_request;
    // The share id as decimal text; "" for an id that is no positive number.
    const QString m_shareId;
    ShareAnswers& m_answers;
    ShareReceipts& m_receipts;
};
