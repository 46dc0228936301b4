// Phone files: the streamed GET of "/downloadfile", written in large blocks, and the rename into place.
#include "phonefile.h"

#include "httpstatus.h"
#include "phoneclient.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kStagedBytes = 128 * 1024;

} // namespace

httplib::Result receivePhoneFile(PhoneClient& client, const httplib::Headers& headers, QFile& part,
                                 PhoneFileReceipt& receipt, const std::function<bool()>& keepGoing,
                                 const std::function<void()>& notice, std::optional<qint64> maxBytes)
{
    qint64 received = 0;
    // The library hands over small chunks; the file gets them in larger writes.
    QByteArray staged;
    staged.reserve(kStagedBytes);
    const auto flush = [&part, &staged, &receipt] {
        receipt.writeFailed = receipt.writeFailed || part.write(staged) != staged.size();
        staged.clear();
        return !receipt.writeFailed;
    };
    httplib::Result reply = client.getStreamed(
        "/downloadfile", headers,
        [&receipt](const httplib::Response& response) {
            receipt.status = response.status;
            receipt.etag = response.get_header_value("ETag");
            return true;
        },
        [&](const char* data, size_t length) {
            if (!keepGoing()) {
                return false;
            }
            // An error page is no part of the file.
            if (receipt.status == HttpStatus::Ok) {
                received += qint64(length);
                if (maxBytes && received > *maxBytes) {
                    receipt.tooLarge = true;
                    return false;
                }
                staged.append(data, int(length));
                if (staged.size() >= kStagedBytes && !flush()) {
                    return false;
                }
            }
            notice();
            return true;
        });
    if (reply) {
        // A reply cut off at a bound has a status of its own, whatever its head said.
        receipt.status = reply->status;
        flush();
    }
    client.outcome(reply);
    return reply;
}

bool replaceWith(const QString& part, const QString& target)
{
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
}
