// CatalogJob: one attempt at listing a phone folder: its pages one after the other from the page the listing asks
// next, each handed to the view as it comes.
#pragma once

#include "transferjob.h"

#include <QStringList>

#include <functional>

class CatalogPaging;

class CatalogJob : public TransferJob
{
    Q_OBJECT
public:
    // How an attempt ended.
    enum class End
    {
        Listed,  // the listing came to an end: its last page, a refusal, a bound, or the phone no longer matched
        Dropped, // the session ended or the transport stops: the listing is forgotten
        NoReply, // a page got no reply; failedPage() tells which
    };

    // The task's folder (arg1) for the view of the task's context; paging holds every listing of the transport.
    CatalogJob(JobLink& link, const FileTask& task, CatalogPaging& paging);

    // Before a listing's first attempt: it starts at page 1.
    void start();
    // Asks the pages; notice is called on the data of each reply.
    End run(const std::function<void()>& notice);
    // The page that got no reply.
    int failedPage() const { return m_failedPage; }
    // After the reconnect loop: a listing that did not get past the failed page is forgotten.
    void forgetUnlessPast(int page);
    // Ends a listing that went wrong: the view gets an empty last page.
    void end(const char* why);

signals:
    void sigFileCatalog(const QStringList& fileList, qulonglong context);

private:
    // One page's request; the reply body goes to body.
    httplib::Result getPage(const QByteArray& folder, int page, QByteArray& body, const std::function<void()>& notice);
    // Hands an answered page on; true when the next page is to be asked.
    bool takePage(const httplib::Response& reply, const QByteArray& body);

    CatalogPaging& m_paging;
    int m_failedPage = 0;
};
