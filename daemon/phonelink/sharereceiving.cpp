// ShareReceiving: fast transfer from another computer: the admission of an offer by the discovery settings, and the
// routes of a share, which share receive jobs run.
#include "sharereceiving.h"

#include "httpstatus.h"
#include "livejobs.h"
#include "routejson.h"
#include "sharereceivejob.h"
#include "utils/accountdevices.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/peerdirectory.h"
#include "utils/systemreaders.h"
#include "utils/throttledlog.h"

#include <QDebug>

ShareReceiving::ShareReceiving(JobLink& link, ShareAnswers& answers, PeerDirectory& peers, LiveJobs& jobs)
    : m_jobLink(link), m_shareAnswers(answers), m_peers(peers), m_liveJobs(jobs),
      m_waitingOffers(DaemonSettings::instance().waitingOffers())
{
}

int ShareReceiving::admitOffer(const httplib::Request& request, bool& autoSave)
{
    const QString tunnelPeer = m_peers.tunnelPeerAt(QString::fromStdString(request.remote_addr));
    const QString user = RouteJson::headerText(request, "tesselid");
    const bool namesTheAccount = !user.isEmpty() && user == accountUserName();
    autoSave = namesTheAccount && AccountDevices::instance().contains(tunnelPeer);
    if (!tunnelPeer.isEmpty()) {
        return wanDiscovered() == 1 && autoSave ? HttpStatus::Ok : HttpStatus::Forbidden;
    }
    // Nothing proves a LAN peer's account: one that names ours is asked like any other, never saved unasked.
    const int mode = lanDiscovered();
    return mode == 2 || (mode == 1 && namesTheAccount) ? HttpStatus::Ok : HttpStatus::Forbidden;
}

void ShareReceiving::zidedurEdedeCommitService(const httplib::Request& request, httplib::Response& response)
{
    ShareReceiveJob job(m_jobLink, request, m_shareAnswers, m_shareReceipts);
    if (!job.isWellFormed()) {
        response.status = HttpStatus::BadRequest;
        return;
    }
    bool autoSave = false;
    response.status = admitOffer(request, autoSave);
    if (response.status != HttpStatus::Ok) {
        static ThrottledLog refused(QStringLiteral("offers refused by the discovery settings"));
        refused.warning(
            [] { return QStringLiteral("zidedurEdedeCommitService: the discovery settings refuse the offer"); });
        return;
    }
    // One offer of a peer, and a few in all, wait for the user; the sender repeats a later one.
    const HeldKeys<QString>::Hold waiting(m_waitingOffers, QString::fromStdString(request.remote_addr));
    if (!waiting) {
        response.status = HttpStatus::Locked;
        return;
    }
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.offer(response, autoSave);
}

void ShareReceiving::zidedurEdedeRecvService(const httplib::Request& request, httplib::Response& response,
                                             const httplib::ContentReader& reader)
{
    ShareReceiveJob job(m_jobLink, request, m_shareAnswers, m_shareReceipts);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.receive(response, reader);
}

void ShareReceiving::zidedurEdedeCancelService(const httplib::Request& request, httplib::Response& response)
{
    ShareReceiveJob job(m_jobLink, request, m_shareAnswers, m_shareReceipts);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.cancel(response);
}
