// Phone files fetched with "/downloadfile": the receipt of a reply, its body written into a part file, and the
// part put in place of its target.
#pragma once

#include <QString>

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

class PhoneClient;
class QFile;

// What a reply to a file request said, and whether writing its body failed.
struct PhoneFileReceipt
{
    int status = 0;
    std::string etag;
    bool writeFailed = false;
    // The body passed the bytes the request allowed, and its reading stopped there.
    bool tooLarge = false;
};

// Fetches a phone file into part; only a 200 body is written, at most maxBytes of it. keepGoing is asked before
// every chunk, notice called after it.
httplib::Result receivePhoneFile(PhoneClient& client, const httplib::Headers& headers, QFile& part,
                                 PhoneFileReceipt& receipt, const std::function<bool()>& keepGoing,
                                 const std::function<void()>& notice, std::optional<qint64> maxBytes = std::nullopt);
// Puts a complete file in place of target in one step, so nobody sees a partial one.
bool replaceWith(const QString& part, const QString& target);
