// DBUSControler: decoding of sigTransferResult into Qt signals and record operations.
#include "dbuscontroler.h"

#include "keptphonetext.h"
#include "resultcodes.h"
#include "utils.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

namespace {

// Sender of a received item whose phone gave no name: an empty Sender marks an item this computer sent.
const QString kUnnamedPhone = QStringLiteral("Phone");

// Decides both which signal announces a received item and which type text its record gets.
enum class ItemKind
{
    Image,
    Video,
    File
};

// By the file name alone: nothing is opened or read.
ItemKind kindOfName(const QString& path)
{
    // Static, so that the database object is made once and shared by later calls.
    static const QMimeDatabase mimeDatabase;
    // Only the part after the last slash is matched: "/home/a/b.png" is looked up as "b.png" and
    // gives image/png.
    const QString mimeName =
        mimeDatabase.mimeTypeForFile(path.section(QLatin1Char('/'), -1), QMimeDatabase::MatchExtension).name();
    if (mimeName.startsWith(QLatin1String("image/"))) {
        return ItemKind::Image;
    }
    if (mimeName.startsWith(QLatin1String("video/"))) {
        return ItemKind::Video;
    }
    // Also the result for names with no known extension, which Qt reports as
    // application/octet-stream.
    return ItemKind::File;
}

// These texts go into the records and the type argument of signals, so changing one affects
// whoever compares them.
QString kindText(ItemKind kind)
{
    // Without a default label the compiler can warn when a new kind is added; File leaves the
    // switch and takes the return below.
    switch (kind) {
    case ItemKind::Image:
        return QStringLiteral("IMAGE");
    case ItemKind::Video:
        return QStringLiteral("VIDEO");
    case ItemKind::File:
        break;
    }
    return QStringLiteral("FILE");
}

// Never returns an empty text, so a received item's record cannot be taken for one that this
// computer sent.
QString receivedSender()
{
    const QString name = Utils::instance()->getRealMobileName();
    return name.isEmpty() ? kUnnamedPhone : name;
}

} // namespace

// The order of the tests matters. A shared text is recognised first because its info is no path,
// and the folder test precedes the name test, so an existing folder called "a.png" gives "FILES"
// and not "IMAGE".
QString DBUSControler::getInfoType(const TransferResult& result)
{
    if (result.type == TransferType::SharedText) {
        return QStringLiteral("TEXT");
    }
    // Asks the file system, so a folder that is gone by now is judged by its name like a file.
    if (QFileInfo(result.info).isDir()) {
        return QStringLiteral("FILES");
    }
    return kindText(kindOfName(result.info));
}

// Handles the codes of downloadHandlers() and ignores the rest, some of which belong to
// showRelayDialogCallback.
void DBUSControler::downloadCallback(const TransferResult& result, qulonglong context)
{
    // For a code that is not in the table, value() returns a null pointer, hence the test before
    // the call.
    const ResultHandler handler = downloadHandlers().value(result.code);
    if (handler) {
        handler(*this, result, context);
    }
    // Runs whether or not a handler was found. An opened file with DownloadRefused therefore emits
    // sig_downloadOK with that code first and then sig_downloadFailed.
    if (result.type == TransferType::OpenedFile && result.code != QLatin1String(ResultCode::DownloadDone)) {
        emit sig_downloadFailed(context);
    }
}

// DownloadDone is decoded here and not in the table because it needs the checks and the local file
// size below; downloadCallback answers the same code with sig_downloadOK.
void DBUSControler::showRelayDialogCallback(const TransferResult& result, qulonglong context)
{
    if (result.code != QLatin1String(ResultCode::DownloadDone)) {
        const ResultHandler handler = relayHandlers().value(result.code);
        if (handler) {
            handler(*this, result, context);
        }
        // Keeps every other code, known or not, away from the received-item step.
        return;
    }
    // A download without bytes or local path is no received item; its record takes the local file's size.
    if (result.size != 0 && !result.info.isEmpty()) {
        // result.size serves only as the test above. QFileInfo gives 0 for a file that does not
        // exist, so such an item is recorded with size 0.
        receivedItem(result, context, quint64(QFileInfo(result.info).size()));
    }
}

// Reacts to a single code; everything else is left to the other receivers.
void DBUSControler::foldeNotUploadableCallback(const TransferResult& result, qulonglong)
{
    if (result.code == QLatin1String(ResultCode::FolderNotUploadable)) {
        qInfo() << "Does not support uploading folders";
        emit sigFolderNotUploadable();
    }
}

void DBUSControler::uploadCallback(const TransferResult&, qulonglong) {}

// The table is built on the first call and shared afterwards. The named handlers are static so
// that the captureless lambdas may use them, and a lambda must be captureless to convert to
// ResultHandler.
const QHash<QString, DBUSControler::ResultHandler>& DBUSControler::downloadHandlers()
{
    using C = DBUSControler;
    using R = TransferResult;
    // Passes the code itself as the signal's type, which is how a receiver tells a download, a
    // rename and a delete apart.
    static const ResultHandler downloadDone = [](C& c, const R& r, qulonglong ctx) {
        emit c.sig_downloadOK(r.code, r.info, ctx);
    };
    // The kind is worked out once, so the signal and the record agree even if the folder changes
    // in between. The empty sender marks the item as sent by this computer.
    static const ResultHandler queued = [](C& c, const R& r, qulonglong ctx) {
        const QString kind = getInfoType(r);
        emit c.sigUploadInsertData(QString::number(r.taskId), kind, r.info, r.size, ctx);
        c.emitItemRecord(DealOperation::QueueItem, r, QString(), kind, r.size);
    };
    // A batch that the daemon dropped before queueing it fails as one that was queued: a failed row, where the
    // plug-ins show failed uploads.
    static const ResultHandler failed = [](C& c, const R& r, qulonglong ctx) {
        // Fail only changes an existing row, so a dropped batch gets its row first:
        // sigUploadInsertData, then QueueItem, then Fail for the same task id.
        if (r.type == TransferType::DroppedBatch) {
            queued(c, r, ctx);
        }
        c.emitRecord(DealOperation::Fail, r.taskId);
    };
    // A code missing here is ignored by downloadCallback, apart from its check for opened files.
    static const QHash<QString, ResultHandler> handlers = {
        {ResultCode::DownloadDone, downloadDone},
        {ResultCode::DownloadRefused, downloadDone},
        // Failures end the album page's actions like successes do.
        {ResultCode::DownloadTargetUnwritable, downloadDone},
        {ResultCode::RenameFailed, downloadDone},
        {ResultCode::DeleteFailed, downloadDone},
        {ResultCode::DeleteDone,
         [](C& c, const R& r, qulonglong ctx) {
             qInfo() << "del file call back ok";
             downloadDone(c, r, ctx);
         }},
        {ResultCode::RenameDone,
         [](C& c, const R& r, qulonglong ctx) {
             qInfo().noquote() << "rename file callback ok " << r.info;
             downloadDone(c, r, ctx);
         }},
        {ResultCode::TransferQueued, queued},
        {ResultCode::UploadStarted,
         [](C& c, const R& r, qulonglong) {
             emit c.sig_beginSendtoPhone(QString::number(r.taskId), getInfoType(r), r.info, r.size);
             c.emitRecord(DealOperation::BeginSending, r.taskId);
         }},
        {ResultCode::UploadProgress,
         [](C& c, const R& r, qulonglong) {
             // The progress goes out as the daemon sent it, to the signal and to the record alike,
             // without a range check.
             emit c.sigSendtoPhonrProgress(r.info, r.taskId, r.progress);
             c.emitRecord(DealOperation::Progress, r.taskId, r.progress);
         }},
        {ResultCode::UploadDone,
         [](C& c, const R& r, qulonglong) {
             emit c.sig_sendtoPhoneOK(r.taskId);
             c.emitRecord(DealOperation::Succeed, r.taskId);
         }},
        {ResultCode::UploadCancelled,
         [](C& c, const R& r, qulonglong) {
             // This code also deletes the row; HistoryItemDeleted emits the same signal but sends
             // no record operation.
             emit c.sig_transmissionDetele(r.taskId);
             c.emitRecord(DealOperation::RemoveItem, r.taskId);
         }},
        {ResultCode::TextSent,
         [](C& c, const R& r, qulonglong) {
             emit c.sig_sendShareTextToPhoneSuccess(r.taskId);
             c.emitRecord(DealOperation::Succeed, r.taskId);
         }},
        {ResultCode::TextNotSent,
         [](C& c, const R& r, qulonglong) {
             emit c.sig_sendShareTextToPhoneFail(r.taskId);
             c.emitRecord(DealOperation::Fail, r.taskId);
         }},
        {ResultCode::HistoryPanelOpened, [](C& c, const R&, qulonglong) { emit c.sig_isHasTransmission(true); }},
        {ResultCode::HistoryPanelsClosed, [](C& c, const R&, qulonglong) { emit c.sig_isHasTransmission(false); }},
        {ResultCode::HistoryItemDeleted, [](C& c, const R& r, qulonglong) { emit c.sig_transmissionDetele(r.taskId); }},
        {ResultCode::UploadFailed, failed},
        {ResultCode::UploadTransferError,
         [](C& c, const R& r, qulonglong ctx) {
             qInfo() << "recv sig STATUS_NULLOF_UPLOADFILE";
             // Shares the handling of UploadFailed, dropped batches included, so the record
             // operations are out before the extra signal below.
             failed(c, r, ctx);
             emit c.sigSendFileToPhoneFail(r.taskId);
         }},
        {ResultCode::PhoneLeft, [](C& c, const R&, qulonglong) { emit c.sig_closeMobileAccessInfo(); }},
        {ResultCode::ShareOfferArrived, [](C& c, const R& r, qulonglong) { c.quickShareOffer(r, false); }},
        {ResultCode::ShareOfferAutoSave, [](C& c, const R& r, qulonglong) { c.quickShareOffer(r, true); }},
        {ResultCode::ShareReceiveFailed,
         [](C& c, const R& r, qulonglong) { emit c.sigQuciklyShareRecvResult(r.taskId, false); }},
        {ResultCode::ShareReceiveProgress,
         [](C& c, const R& r, qulonglong) { emit c.sigQuciklyShareRecvProgress(r.taskId, r.progress); }},
        {ResultCode::ShareReceived,
         [](C& c, const R& r, qulonglong) { emit c.sigQuciklyShareRecvResult(r.taskId, true); }},
        {ResultCode::ShareReceiveStopped,
         [](C& c, const R& r, qulonglong) { emit c.sigQuciklyShareRecvStop(r.taskId); }},
        {ResultCode::ShareOfferEnded,
         [](C& c, const R& r, qulonglong) {
             qInfo() << "STATUS_ZIDEDUREDEDE_RECEIVER_WITHOUT_RESPONSE";
             emit c.sigZidedurEdedeRecvConfirmTimeout(r.taskId);
         }},
    };
    return handlers;
}

// Every code but "60000", which showRelayDialogCallback decodes itself.
const QHash<QString, DBUSControler::ResultHandler>& DBUSControler::relayHandlers()
{
    using C = DBUSControler;
    using R = TransferResult;
    // Kept apart from downloadHandlers() because a different slot looks it up; an entry placed in
    // the wrong table would be run by the wrong receiver.
    static const QHash<QString, ResultHandler> handlers = {
        // The record keeps the text within a bound; the pop-up and the clipboard get it whole.
        {ResultCode::TextReceived,
         [](C& c, const R& r, qulonglong ctx) {
             // The text is shortened for the record only; r stays untouched because the signal
             // below needs all of it.
             const KeptPhoneText kept = keptPhoneText(r.info);
             R recorded = r;
             recorded.info = kept.info;
             // For a shortened text the size comes from wholeBytes, so the record still tells how
             // long the full text was; otherwise the daemon's size is used.
             c.emitItemRecord(DealOperation::ReceiveItem, recorded, receivedSender(), QStringLiteral("TEXT"),
                              kept.cut ? kept.wholeBytes : r.size);
             emit c.sig_shareTextOK(r.info, ctx, r.taskId);
         }},
        {ResultCode::FileReceived, [](C& c, const R& r, qulonglong ctx) { c.receivedItem(r, ctx, r.size); }},
        {ResultCode::TransferConnectFailed, [](C& c, const R&, qulonglong) { emit c.sigTransConnectFailed(); }},
        {ResultCode::NoPhoneMatched, [](C& c, const R&, qulonglong) { emit c.sigNoMatched(); }},
        {ResultCode::OpenFilesInUse,
         [](C& c, const R&, qulonglong) {
             qInfo() << "请保存已打开的文档";
             emit c.sigSaveFile();
         }},
        {ResultCode::Reconnected, [](C& c, const R& r, qulonglong) { emit c.sigConnectRetrySuccess(r.type); }},
        {ResultCode::ReconnectFailed, [](C& c, const R&, qulonglong) { emit c.sigConnectRetryFailed(); }},
        {ResultCode::HeartbeatLost, [](C& c, const R&, qulonglong) { emit c.sigLoseHeartbeat(); }},
        {ResultCode::AccessRequested, [](C& c, const R&, qulonglong) { emit c.sigComputerAccessAuth(); }},
        {ResultCode::AccessInUse, [](C& c, const R& r, qulonglong) { emit c.sigComputerAccess(r.info); }},
        {ResultCode::CatalogRefused, [](C& c, const R&, qulonglong) { emit c.sigNoCatalogAuth(); }},
        {ResultCode::UploadRefused, [](C& c, const R&, qulonglong) { emit c.sigNoUploadAuth(); }},
        {ResultCode::ShareOffered,
         [](C& c, const R& r, qulonglong) { emit c.sigFastTransReceiveWait(r.info, r.taskId); }},
        {ResultCode::ShareAccepted, [](C& c, const R& r, qulonglong) { emit c.sigFastTransReceiveAccept(r.taskId); }},
        {ResultCode::ShareRefused, [](C& c, const R& r, qulonglong) { emit c.sigFastTransReceiveRefuse(r.taskId); }},
        {ResultCode::ShareSendProgress,
         [](C& c, const R& r, qulonglong) { emit c.sigFastTransProgress(r.progress, r.taskId); }},
        {ResultCode::ShareSent, [](C& c, const R& r, qulonglong) { emit c.sigFastTransSuccess(r.taskId); }},
        {ResultCode::ShareSendFailed, [](C& c, const R& r, qulonglong) { emit c.sigFastTransFailed(r.taskId); }},
        {ResultCode::ShareSendCancelled, [](C& c, const R& r, qulonglong) { emit c.sigFastTransCancel(r.taskId); }},
    };
    return handlers;
}

// Leaves sender, type, info, size and time at their defaults, so it suits operations on an
// existing row; one that inserts a row needs emitItemRecord.
void DBUSControler::emitRecord(int operation, quint64 taskId, int percent)
{
    DealData data;
    data.operation = operation;
    data.taskId = taskId;
    data.percent = percent;
    emit sigDealDBData(data);
}

// Fills what a new row needs. size is a parameter of its own because callers may record another
// size than result.size, as for shortened texts and finished downloads.
void DBUSControler::emitItemRecord(int operation, const TransferResult& result, const QString& sender,
                                   const QString& kind, quint64 size)
{
    DealData data;
    data.operation = operation;
    data.taskId = result.taskId;
    data.sender = sender;
    data.type = kind;
    data.info = result.info;
    data.size = size;
    // The local time at which the result is decoded here, not a time reported by the daemon.
    data.time = QDateTime::currentDateTime();
    emit sigDealDBData(data);
}

// The task id stays 0 because this operation concerns all unfinished rows, not one item.
void DBUSControler::emitUnfinishedFail()
{
    DealData data;
    data.operation = DealOperation::FailUnfinished;
    emit sigDealDBData(data);
}

// Announces the item with one of three signals, then records it. For "/d/a.mp4" that is
// sig_phoneVideoOK followed by a ReceiveItem record of type "VIDEO".
void DBUSControler::receivedItem(const TransferResult& result, qulonglong context, quint64 recordSize)
{
    const ItemKind kind = kindOfName(result.info);
    switch (kind) {
    case ItemKind::Image:
        emit sig_phonePictureOK(result.info, context, result.taskId);
        break;
    case ItemKind::Video:
        emit sig_phoneVideoOK(result.info, context, result.taskId);
        break;
    case ItemKind::File:
        emit sig_phoneFilesOK(result.info, context, result.taskId);
        break;
    }
    // Uses the same kind as the switch, so the record's type always matches the signal that went
    // out.
    emitItemRecord(DealOperation::ReceiveItem, result, receivedSender(), kindText(kind), recordSize);
}

// The pictures are passed on undecoded and logged by length only: they are large and not ours to show here.
void DBUSControler::quickShareOffer(const TransferResult& result, bool autoSave)
{
    qInfo().noquote() << "接收到的信息" << result.info.size() << "characters";
    // The info text of an offer is a JSON object; text that cannot be parsed gives a null
    // document.
    const QJsonDocument document = QJsonDocument::fromJson(result.info.toUtf8());
    // Only logs and goes on: object() of a null document is empty, so the offer is still emitted
    // with its task id, size and autoSave, but with empty texts and file type 0. A JSON array
    // passes this test and ends the same way.
    if (document.isNull()) {
        // At most 64 characters are logged, since the text may hold whole pictures.
        qInfo().noquote() << "===> please check the string " << result.info.left(64) << "of" << result.info.size()
                          << "characters";
    }
    const QJsonObject offer = document.object();
    const QString senderName = offer.value(QLatin1String("senderName")).toString();
    const QString base64Top = offer.value(QLatin1String("base64Top")).toString();
    const QString base64Bottom = offer.value(QLatin1String("base64Bottom")).toString();
    // toInt() gives 0 for a missing or non-numeric value, which cannot be told from a real 0.
    const int fileType = offer.value(QLatin1String("fileType")).toInt();
    qInfo().noquote() << "senderName" << senderName;
    // Counts base64 characters, about four for every three bytes of picture.
    qInfo().noquote() << "base64Top" << base64Top.size();
    qInfo().noquote() << "base64Bottom" << base64Bottom.size();
    qInfo().noquote() << "fileType" << fileType;
    // result.size travels as the signal's cnt, and autoSave comes from the result code, not from
    // the JSON.
    emit sigQuciklyShareConfirm(result.taskId, senderName, result.size, autoSave, base64Top, base64Bottom, fileType);
}
