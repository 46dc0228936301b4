// Result codes of TransferResult.code. Receivers compare them as whole texts, never as numbers.
#pragma once

namespace ResultCode {

constexpr char OpenFilesInUse[] = "1001";
// The leading zeros belong to the code: turned into a number and back, "00002" would become "2"
// and match nothing here.
constexpr char Reconnected[] = "00002";
constexpr char ReconnectFailed[] = "00003";
constexpr char TextReceived[] = "20000";
constexpr char FileReceived[] = "30000";
constexpr char FileReceiveFailed[] = "30001";
constexpr char TransferConnectFailed[] = "40001";
// The last digits do not follow the course of an upload: 50003 starts one and 50005 reports
// progress, yet 50000 ends it.
constexpr char UploadDone[] = "50000";
constexpr char UploadFailed[] = "50001";
constexpr char UploadTransferError[] = "50002";
constexpr char UploadStarted[] = "50003";
constexpr char FolderNotUploadable[] = "50004";
constexpr char UploadProgress[] = "50005";
constexpr char UploadCancelled[] = "50006";
constexpr char DownloadDone[] = "60000";
constexpr char DownloadTargetUnwritable[] = "60001";
constexpr char DownloadRefused[] = "60002";
constexpr char ThumbnailTargetUnwritable[] = "70001";
constexpr char RenameDone[] = "80000";
constexpr char RenameFailed[] = "80001";
constexpr char DeleteDone[] = "90000";
constexpr char DeleteFailed[] = "90001";
// Codes from here on have six digits, so the first digit alone tells no group: 100001, 110000 and
// 182007 all begin with 1.
constexpr char NoPhoneMatched[] = "100001";
constexpr char HeartbeatLost[] = "100002";
constexpr char TextSent[] = "110000";
// Not the success code plus one, as 80001 is to 80000: 110001 is not defined here.
constexpr char TextNotSent[] = "110002";
constexpr char TransferQueued[] = "120000";
constexpr char HistoryPanelOpened[] = "130000";
constexpr char HistoryPanelsClosed[] = "130001";
constexpr char HistoryItemDeleted[] = "140000";
constexpr char AccessRequested[] = "150000";
constexpr char AccessInUse[] = "150001";
// Ending in 0000 is no sign of success: this is a refusal, while 90000 reports a deletion done.
constexpr char CatalogRefused[] = "160000";
constexpr char UploadRefused[] = "160001";
constexpr char PhoneLeft[] = "170000";
constexpr char ShareAccepted[] = "181001";
constexpr char ShareRefused[] = "181002";
constexpr char ShareSendProgress[] = "181003";
constexpr char ShareSent[] = "181004";
constexpr char ShareSendFailed[] = "181005";
constexpr char ShareSendCancelled[] = "181006";
constexpr char ShareOffered[] = "181007";
// The 182 codes do not mirror the 181 ones digit for digit: failure is 182002 here but 181005
// there.
constexpr char ShareOfferArrived[] = "182001";
constexpr char ShareReceiveFailed[] = "182002";
constexpr char ShareReceiveProgress[] = "182003";
constexpr char ShareReceived[] = "182004";
constexpr char ShareReceiveStopped[] = "182005";
constexpr char ShareOfferEnded[] = "182006";
constexpr char ShareOfferAutoSave[] = "182007";

} // namespace ResultCode
