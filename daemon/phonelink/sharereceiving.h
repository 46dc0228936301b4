// ShareReceiving: fast transfer from another computer: the admission of an offer by the discovery settings, and the
// routes of a share, which share receive jobs run.
#pragma once

#include "heldkeys.h"
#include "sharereceipts.h"

#include <QString>

#include <httplib.h>

class JobLink;
class LiveJobs;
class PeerDirectory;
class ShareAnswers;

// The routes run on server threads.
class ShareReceiving
{
public:
    // answers: the user's answers to offers; jobs: where the share receive jobs are enlisted.
    ShareReceiving(JobLink& link, ShareAnswers& answers, PeerDirectory& peers, LiveJobs& jobs);

    // "/zidedurededecommit": an offer, which waits for the user's answer.
    void zidedurEdedeCommitService(const httplib::Request& request, httplib::Response& response);
    // "/zideduredederecv": a file of an accepted share.
    void zidedurEdedeRecvService(const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader);
    // "/zideduredederecvcancel": the sender cancelled the share.
    void zidedurEdedeCancelService(const httplib::Request& request, httplib::Response& response);

private:
    // 403 unless the discovery settings let this offer's sender in; autoSave tells whether it is a verified device
    // of the account. Under "same account only" a LAN sender that names the account is let in to be asked.
    int admitOffer(const httplib::Request& request, bool& autoSave);

    JobLink& m_jobLink;
    ShareAnswers& m_shareAnswers;
    PeerDirectory& m_peers;
    LiveJobs& m_liveJobs;

    // The peers whose offer waits for the user: one offer each, a few in all.
    HeldKeys<QString> m_waitingOffers;
    ShareReceipts m_shareReceipts;
};
