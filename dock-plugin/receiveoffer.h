// What the tip and the receive window of an incoming fast-transfer offer show alike: the sender's thumbnails and the
// summary of the offered items.
#pragma once

#include <QString>

#include <functional>

class CustomIconLabel;
class QLabel;

namespace ReceiveOffer {

// Base64 texts longer than this are refused unread.
constexpr int kMaxThumbnailText = 2 * 1024 * 1024;
// Pictures of a larger side are refused.
constexpr int kMaxThumbnailSide = 1024;
constexpr int kThumbnailSide = 64;

// Shows the offer's front and rear thumbnails as a pile, or the front one alone when no rear one was sent: PNGs sent
// as base64 text, each fitted to 64 x 64, read by the bounded decoder on a worker while the label stays empty. A
// picture that is refused or does not load is logged with the reason and with frontFailure or rearFailure, and left
// empty; an offer of folders (file type 2) shows the folder icon where its front thumbnail is missing. A later call
// for the same label drops what an earlier one still decodes.
void showThumbnails(CustomIconLabel* label, const QString& base64Top, const QString& base64Bottom, int fileType,
                    const char* frontFailure, const char* rearFailure);

// Whether the offer has something for its thumbnails' place: a thumbnail sent with it, or the folder icon.
bool hasThumbnails(const QString& base64Top, const QString& base64Bottom, int fileType);

// "5 files from Studio": the items by file type (0 photos, 1 videos, 2 folders, 3 files) and count; empty for
// another type.
QString summary(int fileType, int count, const QString& devName);

// Shows text(devName) in the word-wrapping label, the sender's name shortened at its end until the text takes at
// most lines lines of the label's width; the whole text is then its tooltip.
void showWithSender(QLabel* label, const std::function<QString(const QString&)>& text, const QString& devName,
                    int lines);

// The summary shown that way.
void showSummary(QLabel* label, int fileType, int count, const QString& devName, int lines);

} // namespace ReceiveOffer
