// ShareSendJob: one fast transfer to another computer: the offer, made again while the peer is busy; the files of
// an accepted offer; or the cancel of an offer that began. The tunnel ticket goes back at every end but an
// acceptance.
#pragma once

#include "transferjob.h"

#include <QString>
#include <QStringList>

class PeerDirectory;
class ShareOffers;

class ShareSendJob : public TransferJob
{
    Q_OBJECT
public:
    // The task's paths (arg1) to the peer of host id arg3; arg2 is the number of files the desktop user chose.
    // client carries the job's requests, which a peer running this daemon may keep on one connection.
    ShareSendJob(JobLink& link, const FileTask& task, PeerDirectory& peers, ShareOffers& offers,
                 ReusedClient* client = nullptr);

    // Offers the share until the peer answers other than busy, its retry window closes or the job stops.
    void offer();
    // Sends every file of the accepted offer; whether each reached the peer.
    bool send();
    // Tells the peer of an offer that began that it is cancelled; whether the peer answered, true when none began.
    bool cancel();

    // The previews (base64 PNG, at most 96 x 96) and kind of an offer: 0 images, 1 videos, 2 one folder, 3 else.
    static void makeSharePreviews(const QStringList& paths, QString& base64Top, QString& base64Bottom, int& filesType);

signals:
    void sigQuiklyShareCommitResult(bool res, qulonglong taskid, const QStringList& fileList, qulonglong context,
                                    const QString& addr);
    // The tunnel ticket was given back: the local tunnel may stop.
    void sigN2nTicketReleased();

private:
    // One offer attempt; true when the peer answered 423 and the offer is to be made again.
    bool offerOnce();
    // The reply to an offer: the peer's 200 body.
    void takeOfferReply(const QString& ticket, const QByteArray& body);
    bool retryOffer();
    // One file, below folder (the relative folder of a chosen folder's file, else ""); sent and blocks count the
    // bytes and blocks of the whole share.
    bool sendFile(const QString& path, const QString& folder, quint64 total, quint64& sent, qint64& blocks,
                  const QString& ticket);
    // Reports the failure of a file unless a cancel ended it.
    bool failFile();
    void releaseTicket();
    void emitShareResult(const char* code, int progress = 0, quint64 context = 0);

    PeerDirectory& m_peers;
    ShareOffers& m_offers;
    const QString m_hostId;
    // The tunnel ticket of the share: its task id.
    const QString m_n2nTicket;
};
