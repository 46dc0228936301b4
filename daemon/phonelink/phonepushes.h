// PhonePushes: what the phone pushes to the desktop: files raw or multipart, their resume points, texts and the
// phone's new address, and the folder where the files go.
#pragma once

#include "heldkeys.h"
#include "pendingtexts.h"
#include "textdecoding.h"
#include "transferresult.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <httplib.h>

#include <atomic>

class PhoneJobLink;

// The routes run on server threads; the texts reach the bus from the thread the object lives in.
class PhonePushes : public QObject
{
    Q_OBJECT
public:
    // link checks the phone's requests and tells an interrupted session; busyCount counts the uploads running.
    PhonePushes(PhoneJobLink& link, std::atomic_int& busyCount);

    // "/uploadfile": a raw upload, resumable under its task id, or a body of parts.
    void uploadService(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader);
    // "/breakpointTransmission": the offsets the phone resumes its uploads at.
    void breakpointService(const httplib::Request& request, httplib::Response& response);
    // "/sharetext"
    void shareTextService(const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader);
    // "/networkSwitch"
    void switchNetwork(const httplib::Request& request, httplib::Response& response);

    // receiveFolder, or the download folder's phone folder before any pairing.
    QString receiveFolderPath() const;
    // A phone paired: its files go to the download folder's phone folder as it is named now.
    void receiveInPhoneFolder();

signals:
    // A file from the phone arrived or failed. Emitted on a server thread.
    void sigTransferResult(const TransferResult& transResult, qulonglong context);
    void sigShareText(qulonglong taskId, const QString& str, qulonglong context);
    // The phone told its new address; every later request goes there. Emitted on a server thread.
    void sigPhoneMoved(const QString& url);

private:
    // The most of a body that "/sharetext" reads whole: the text may be longer than other routes' JSON.
    static constexpr qint64 kSharedTextLimit = 8 * 1024 * 1024;

    void receiveMultipart(httplib::Response& response, const httplib::ContentReader& reader);
    // The success reply once every file of the body was received, else 500.
    static void answerAfterBody(httplib::Response& response, bool received);
    // The room of a text past which its memory is given back once the text has left.
    static constexpr qint64 kLargeTextRoom = 1024 * 1024;

    // The text of a "/sharetext" body of at most limit bytes, with its "id"; raises when either is missing. Only the
    // text outlives the call.
    QString sharedText(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                       qint64& taskId);
    // Gives back the room of a text that left or failed, and after a large one the memory it took.
    void releaseTextRoom(qint64 room);
    // Emits the text on the object's thread, whose handler puts it on the bus, and gives its room back once the bus
    // has it.
    void relayText(quint64 taskId, const QString& text, qint64 room);

    PhoneJobLink& m_jobLink;
    std::atomic_int& m_busyCount;

    // The temporary files of resumable uploads that are being written or reset: one writer each.
    HeldKeys<QString> m_tempWriters;
    // The texts from the phone on their way to the bus.
    PendingTexts m_pendingTexts;
    TextDecoding m_textDecoding;

    mutable QMutex m_receiveFolderMutex; // covers receiveFolder
    // Where files from the phone go: the paired phone's folder in the download folder.
    QString receiveFolder;
};
