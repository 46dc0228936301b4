// QNChatMessage: construction, the content setters, the time label, icon names and the missing-file notice.
#include "qnchatmessage.h"

#include "clientsettings.h"
#include "largethumbnail.h"
#include "mimeicon.h"
#include "pictureprogressbarwidget.h"
#include "sharppixmap.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"
#include "videothumbnailjob.h"

#include "zarn/widget/yvlabel.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QMovie>
#include <QPixmapCache>
#include <QRegExp>
#include <QTimer>

namespace {

constexpr int kSenderPictureEdge = 36;
constexpr int kStatusIconEdge = 20;
constexpr int kLoadingEdge = 16;
constexpr int kNoFileTipShownMs = 3000;
// The icon square of a file card, which a video's icon fills.
constexpr int kVideoIconEdge = 40;

// A row this many calendar days back, or more, names its date: its weekday would be today's.
constexpr qint64 kWeekDays = 7;

} // namespace

// Each row's copy shares the pixels.
QPixmap QNChatMessage::sharedPicture(const QString& file, const QSize& size, qreal ratio)
{
    // Size and pixel ratio are part of the key, so a row on a screen of another scale gets a
    // picture rendered for it, not one made for other pixels.
    const QString key =
        QStringLiteral("history-bubble-%1-%2x%3@%4").arg(file).arg(size.width()).arg(size.height()).arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = SharpPixmap::fromFile(file, size, ratio);
        // The cache may drop an entry when it is full; the next call then renders the picture
        // again.
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

QNChatMessage::QNChatMessage(QWidget* parent)
    : QWidget(parent), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    m_phonePixmap = sharedPicture(QStringLiteral(":/images/phone_t.svg"), QSize(kSenderPictureEdge, kSenderPictureEdge),
                                  devicePixelRatioF());
    m_computerPixmap = sharedPicture(QStringLiteral(":/images/computer_t.svg"),
                                     QSize(kSenderPictureEdge, kSenderPictureEdge), devicePixelRatioF());

    m_loadingMovie = new QMovie(SharpPixmap::sourceFor(QStringLiteral(":/images/loading.gif"), devicePixelRatioF()),
                                QByteArray(), this);
    m_loadingLabel = new QLabel(this);
    m_loadingLabel->resize(kLoadingEdge, kLoadingEdge);
    m_loadingLabel->setAutoFillBackground(false);
    // Each frame covers the label whatever its pixel ratio; a label's own movie would be drawn at its pixels' size.
    connect(m_loadingMovie, &QMovie::frameChanged, m_loadingLabel, [this] {
        QPixmap frame = m_loadingMovie->currentPixmap();
        // The ratio is worked out from the frame itself: a frame 32 pixels wide gets 2 and so
        // covers the label's 16.
        frame.setDevicePixelRatio(qreal(frame.width()) / kLoadingEdge);
        m_loadingLabel->setPixmap(frame);
    });
    // Shown only beside a waiting computer row.
    m_loadingLabel->hide();

    m_statusIconLabel = new QLabel(this);
    m_statusIconLabel->setFixedSize(kStatusIconEdge, kStatusIconEdge);
    m_statusIconLabel->setMouseTracking(true);
    m_statusIconLabel->setAutoFillBackground(false);
    // m_statusIconFile starts with this same file name, so the field and the label agree from the
    // start.
    m_statusIconLabel->setPixmap(sharedPicture(QStringLiteral(":/images/pause_t.svg"),
                                               QSize(kStatusIconEdge, kStatusIconEdge), devicePixelRatioF()));
    m_statusIconLabel->hide();

    m_pictureProgress = new PictureProgressBarWidget(this);
    m_pictureProgress->setMouseTracking(true);
    m_pictureProgress->hide();

    // The row answers its own signals: whoever emits one needs to know nothing of the handlers,
    // which are in qnchatmessage_actions.cpp.
    connect(this, &QNChatMessage::sig_btnClicked, this, &QNChatMessage::slot_btnClicked);
    connect(this, &QNChatMessage::sig_menuBtnClicked, this, &QNChatMessage::slot_menuBtnClicked);
    connect(this, &QNChatMessage::sig_opneBtnClicked, this, &QNChatMessage::slot_openBtnClicked);
    connect(this, &QNChatMessage::sig_reUploadFile, this, &QNChatMessage::slot_reUploadFile);
    // Direct: the event lives only while it is being delivered.
    connect(this, &QNChatMessage::sig_rightBtnMenu, this, &QNChatMessage::slot_rightBtnMenu, Qt::DirectConnection);
    connect(this, &QNChatMessage::sig_leftBtnOpen, this, &QNChatMessage::slot_leftBtnOpen);
    setMouseTracking(true);
}

QNChatMessage::~QNChatMessage()
{
    stopPictureWait();
    // Neither the proxy nor the notice is given a parent, so the row's end would not take them
    // with it. Both are made on demand and may still be null here, which delete accepts.
    delete m_dbusInterface;
    delete m_noFileTip;
}

VerudaDovuzuzDBUSInterface* QNChatMessage::daemon()
{
    if (!m_dbusInterface) {
        // The service name is read from the settings at this moment; the proxy then serves the row
        // until its destructor.
        m_dbusInterface =
            new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                           QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus());
    }
    return m_dbusInterface;
}

void QNChatMessage::setClock(Clock clock)
{
    // A label already made stays as it is: the clock is read when setText builds the next one.
    m_clock = std::move(clock);
}

void QNChatMessage::setText(const QString& text, const QString& time, const QSize& size, User_Type userType)
{
    Q_UNUSED(size)
    m_msg = text;
    m_userType = userType;
    m_time = time;
    // timeLabel reads m_time, so the new time has to be stored first.
    m_timeText = timeLabel();
    // Only the first call starts a video's thumbnail; later calls just replace text and time.
    // m_msgType must therefore be set before it. The type's icon goes in at once, so that the card
    // has a picture while the job runs.
    if (m_firstSetText) {
        m_firstSetText = false;
        if (m_msgType == Msg_Video) {
            showPictureOrVideoIcon(QImage());
            createVideoThumbname(m_msg);
        }
    }
    update();
}

// By calendar day in local time, not by elapsed seconds: a row of yesterday evening reads "Yesterday" this morning.
QString QNChatMessage::timeLabel() const
{
    // A text that is not a number becomes 0, the start of the epoch, and under the system clock is
    // labelled with its full date.
    const QDateTime recorded = QDateTime::fromSecsSinceEpoch(m_time.toInt());
    const QString clockText = recorded.toString(QStringLiteral("hh:mm"));
    // Only the dates are compared: recorded at 23:50 and read at 00:10 is one day back. Six days
    // back still shows the weekday, seven the date.
    const qint64 daysBack = recorded.date().daysTo(QDateTime::fromSecsSinceEpoch(m_clock()).date());
    if (daysBack == 1) {
        return tr("Yesterday") + QLatin1Char(' ') + clockText;
    }
    if (daysBack > 1 && daysBack < kWeekDays) {
        return recorded.toString(QStringLiteral("dddd hh:mm"));
    }
    if (daysBack >= kWeekDays) {
        return recorded.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    // Today's rows come here, and so does a time ahead of the clock, whose count of days is
    // negative.
    return clockText;
}

void QNChatMessage::setFilesType(Files_Type type)
{
    // This changes only what the row shows; the stored record is written by the slots that pause,
    // continue or resend.
    m_filesType = type;
    update();
}

void QNChatMessage::setProgressBarValue(int value)
{
    // setBatchFileName writes its name to the record only while this value is 100, so the value
    // has to be set before the name of a finished batch.
    m_progressValue = value;
    update();
}

void QNChatMessage::setTextSuccess()
{
    m_loadingLabel->hide();
    // A movie left running would go on delivering frames to the hidden label.
    m_loadingMovie->stop();
}

QString QNChatMessage::getFileSizeText(qint64 bytes)
{
    if (bytes < 1024) {
        return QStringLiteral("%1 %2").arg(qMax<qint64>(bytes, 0)).arg(tr("Bytes"));
    }
    const double value = double(bytes);
    double shown = 0;
    QString unit;
    // The unit is chosen from the exact byte count, before rounding: 1536 gives "1.50 KB" and
    // 1048576 "1.00 MB". GB is the largest unit, so 2048 of them stay "2048.00 GB".
    if (value < 1048576.0) {
        shown = value / 1024.0;
        unit = QStringLiteral("KB");
    } else if (value < 1073741824.0) {
        shown = value / 1048576.0;
        unit = QStringLiteral("MB");
    } else {
        shown = value / 1073741824.0;
        unit = QStringLiteral("GB");
    }
    return QStringLiteral("%1 %2").arg(shown, 0, 'f', 2).arg(unit);
}

QString QNChatMessage::getIconName(const QString& fileName)
{
    // Only the name is matched, so the file need not exist; of several matching types the first
    // counts.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    return types.isEmpty() ? QString() : types.first().name().replace(QLatin1Char('/'), QLatin1Char('-'));
}

QIcon QNChatMessage::fileTypeIcon(const QString& fileName)
{
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    return types.isEmpty() ? QIcon(QStringLiteral(":/images/unknownfile_t.svg")) : mimeTypeIcon(types.first());
}

bool QNChatMessage::isLinkText(const QString& text)
{
    // Its dots are not escaped: they match any character. Built once: matching runs on the GUI thread only.
    static QRegExp pattern(
        QStringLiteral("(^((https|http|ftp|rtsp|mms)://)?([A-Za-z0-9_]*.)?[A-Za-z0-9_]*.(com|cn|com.cn|edu|"
                       "org){1})|(([A-Za-z0-9_]*.)?[A-Za-z0-9_]*.(com|cn|com.cn|edu|org)$)|(^((https|http|"
                       "ftp|rtsp|mms)://)[A-Za-z0-9_]+)"),
        Qt::CaseSensitive, QRegExp::RegExp);
    // The search also accepts a text that begins with a link and goes on, such as one with a path
    // after the host; a first match further in does not count. slot_leftBtnOpen tests each line by
    // itself again before it opens anything.
    return pattern.exactMatch(text) || pattern.indexIn(text) == 0;
}

QString QNChatMessage::createPictureThumbname()
{
    return LargeThumbnail::pictureThumbnail(m_msg);
}

void QNChatMessage::createVideoThumbname(const QString& path)
{
    // One job at a time: a call made while one runs is dropped, whatever its path.
    if (m_videoThumbnailJob) {
        return;
    }
    m_videoThumbnailJob = new VideoThumbnailJob(path, this);
    connect(m_videoThumbnailJob, &VideoThumbnailJob::finished, this, [this](const QString&, const QImage& picture) {
        // The job is still emitting its signal here, so it is deleted later rather than at once.
        // Clearing the pointer lets a later call start a new job.
        m_videoThumbnailJob->deleteLater();
        m_videoThumbnailJob = nullptr;
        // Without a picture the type's icon that setText put in place stays.
        if (!picture.isNull()) {
            showPictureOrVideoIcon(picture);
            update();
        }
    });
    // Started only after the connection is made, so that its result cannot be missed.
    m_videoThumbnailJob->start();
}

void QNChatMessage::showPictureOrVideoIcon(const QImage& thumbnail)
{
    if (!thumbnail.isNull()) {
        // A thumbnail is kept at its own size, while the icon below is rendered at 40 x 40 for the
        // screen's pixel ratio.
        m_thumbPixmap = QPixmap::fromImage(thumbnail);
        return;
    }
    m_thumbPixmap = SharpPixmap::fromIcon(fileTypeIcon(QFileInfo(m_msg).fileName()),
                                          QSize(kVideoIconEdge, kVideoIconEdge), devicePixelRatioF());
}

bool QNChatMessage::checkFileIsExist(const QString& path)
{
    // A symbolic link whose target is gone counts as missing.
    if (QFileInfo::exists(path)) {
        return true;
    }
    showFileNotExistTips();
    return false;
}

void QNChatMessage::makeNoFileTip()
{
    // A window of its own without a parent, so that it can lie outside the row and the panel; the
    // row's destructor deletes it.
    m_noFileTip = new QWidget(nullptr, Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint);
    auto* label = new Zarn::Widget::YvLabel(tr("Null"), m_noFileTip);
    label->setFont(Utils::getFont(14, QFont::Weight(63)));
    // 80 x 20 in a notice of 100 x 25, wider where the language's text needs it.
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    // A text 60 wide keeps the label at 80 and the notice at 100; one 120 wide makes them 124 and
    // 144.
    label->setFixedSize(qMax(80, textWidth + 4), 20);
    m_noFileTip->setFixedSize(label->width() + 20, 25);
    label->setForegroundRole(QPalette::ToolTipText);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(m_noFileTip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
}

void QNChatMessage::showFileNotExistTips()
{
    qInfo() << "slot_showNoFileTips";
    if (!m_noFileTip) {
        makeNoFileTip();
    }
    // The row is the timer's context: once it is destroyed, and the notice with it, the call no
    // longer runs.
    QTimer::singleShot(kNoFileTipShownMs, this, [this] { m_noFileTip->hide(); });
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // Only phone and computer rows have a body to centre the notice on. With a body 322 wide
    // starting at 50 and a notice 100 wide, its left edge lies 161 from the row's.
    if (m_userType == User_She || m_userType == User_Me) {
        const QRect body = bodyRect();
        m_noFileTip->move(origin.x() + body.left() + body.width() / 2 - m_noFileTip->width() / 2,
                          origin.y() + body.top() + body.height() / 2 - 10);
    }
    m_noFileTip->show();
    // This is the row's place on the screen when the notice was shown, not the notice's own.
    m_tipGlobalPos = origin;
}

QRect QNChatMessage::bodyRect() const
{
    return m_userType == User_She ? m_frameLeftRect : m_frameRightRect;
}
