// FakeJobLink: the transport as a transfer job sees it, for the tests of the jobs: a phone at a base URL, cancel
// marks and a session whose match and interruption a test sets.
#pragma once

#include "phonelink/cancelset.h"
#include "phonelink/joblink.h"

#include <QString>

#include <atomic>

class FakeJobLink : public JobLink
{
public:
    explicit FakeJobLink(const QString& phoneUrl) : m_phoneUrl(phoneUrl) {}

    PhoneClient& phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const override;
    PhoneClient& peerClient(ReusedClient& client, const QString& url, const ClientTimeouts& timeouts) const override;
    // The protocol version and a fixed ticket and host.
    void setTicketHeaders(httplib::Headers& headers) const override;
    CancelSet& cancels() override { return m_cancels; }
    bool checkMatched() override { return matched; }
    bool isInterrupted() const override { return interrupted; }

    std::atomic_bool matched{true};
    std::atomic_bool interrupted{false};

private:
    const QString m_phoneUrl;
    CancelSet m_cancels;
};
