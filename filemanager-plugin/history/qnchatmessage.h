// QNChatMessage: one row of the transfer history: a text, video, picture, file or batch bubble, or a time row. It
// sizes itself from its content, keeps the rectangles it is painted in, and carries out what the user asks of a row.
#pragma once

#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

template <typename T> class QFutureWatcher;
class QImage;
class QLabel;
class QMenu;
class QMovie;
class QPainter;
class PictureProgressBarWidget;
class VerudaDovuzuzDBUSInterface;
class VideoThumbnailJob;

namespace Zarn {
namespace Gui {
class YvFileDragServer;
}
} // namespace Zarn

class QNChatMessage : public QWidget
{
    Q_OBJECT

public:
    enum User_Type
    {
        User_None = 0,
        User_Me = 1,   // sent by this computer: bubble on the right
        User_She = 2,  // sent by the phone: bubble on the left
        User_Time = 3, // time row
    };
    enum Files_Type
    {
        Files_Sending = 0,
        Files_Paused = 1,
        Files_Succeeded = 2,
        Files_Failed = 3,
        Files_Waiting = 4,
    };
    enum Msg_Type
    {
        Msg_Text = 0,
        Msg_Video = 1,
        Msg_Picture = 2,
        Msg_File = 3,
        Msg_Batch = 4,
        Msg_Time = 5,
    };

    // Seconds since the epoch, for the time label.
    using Clock = std::function<qint64()>;

    // The narrowest bubble whose file card still holds its caption, icon and status row.
    static constexpr int kSmallestWidth = 313;

    explicit QNChatMessage(QWidget* parent = nullptr);
    ~QNChatMessage() override;

    // Sets m_msg to str and returns the row's size for the bubble's current width, after laying out the rectangles.
    QSize fontRect(const QString& str);
    // The bubble's natural size for its kind; a picture row also loads its picture.
    QSize getRealString(const QString& src);
    // The row's size for the picture file path, with m_thumbPixmap a square stand-in until the picture, decoded off
    // the GUI thread, replaces it and the row is sized anew; a second call for the same file decodes nothing.
    QSize handlePicture(const QString& path);
    void setText(const QString& text, const QString& time, const QSize& size, User_Type userType);
    void setFilesType(Files_Type type);
    void setProgressBarValue(int value);
    // "(" the last part of name ")" as a batch row's caption; at 100 % name is also the record's Info.
    void setBatchFileName(const QString& name);
    void setTextSuccess();
    // The clock of the time label; the system's by default.
    void setClock(Clock clock);

    // "%1 %2": the size and its unit, whole bytes below 1 KB (none or a missing file: "0 Bytes"), else with two
    // decimals.
    static QString getFileSizeText(qint64 bytes);
    // The MIME type by name with "/" as "-" (image/png: "image-png"); "" when the name matches none.
    static QString getIconName(const QString& fileName);
    // The icon of the file's type by its name, its generic icon where the theme lacks it; a file of no known type
    // shows ":/images/unknownfile_t.svg".
    static QIcon fileTypeIcon(const QString& fileName);
    // Whether the text is a link: the link pattern matches all of it or from its first character on.
    static bool isLinkText(const QString& text);

    // The caption of a video, file or batch card as painted: the file's name, or "Transferring" ("Transfer failed"
    // once it failed) and the name of the batch's folder or current file, shortened once in the middle so that it takes
    // at most two lines of the card.
    QString caption();

    // Whether path exists; shows the missing-file notice when not.
    bool checkFileIsExist(const QString& path);
    void showFileNotExistTips();
    // Pastes the row's file into the last reported drop target through the host.
    void drag2PC();
    // The panel took the row out; it is deleted later. A drag still running from it then pastes nothing.
    void leaveList();

    // The large thumbnail of the picture m_msg; "" when there is none.
    QString createPictureThumbname();
    // Finds or makes the large thumbnail of the video m_msg in the background; its picture, read by the bounded
    // decoder, replaces m_thumbPixmap and repaints the row when it is ready.
    void createVideoThumbname(const QString& path);

    QString m_msg;
    QString m_time;
    QString m_timeText;
    User_Type m_userType = User_None;

    QRect m_iconLeftRect;
    QRect m_iconRightRect;
    QRect m_tailLeftRect;
    QRect m_tailRightRect;
    QRect m_frameLeftRect;
    QRect m_frameRightRect;
    QRect m_textLeftRect;
    QRect m_textRightRect;

    QPixmap m_phonePixmap;
    QPixmap m_computerPixmap;
    QLabel* m_loadingLabel = nullptr;
    QMovie* m_loadingMovie = nullptr;
    Msg_Type m_msgType = Msg_Text;
    int m_progressValue = 0;
    Files_Type m_filesType = Files_Waiting;
    qulonglong m_taskId = 0;
    QLabel* m_statusIconLabel = nullptr;
    PictureProgressBarWidget* m_pictureProgress = nullptr;
    bool m_isLink = false;
    quint64 m_batchSize = 0;
    QString m_batchFileName = QStringLiteral("");
    QPixmap m_thumbPixmap;
    bool m_firstSetText = true;
    QWidget* m_noFileTip = nullptr;
    QPoint m_tipGlobalPos;
    bool m_leftPressed = false;
    bool m_leftList = false;
    Zarn::Gui::YvFileDragServer* m_dragServer = nullptr;
    QString m_dragTargetPath;

signals:
    void sig_btnClicked();
    void sig_menuBtnClicked();
    void sig_opneBtnClicked();
    void sig_deleteItem(qulonglong taskId);
    void sig_reUploadFile();
    void sig_rightBtnMenu(QMouseEvent* event);
    void sig_leftBtnOpen();
    // The picture that came is not of the stand-in's size (a file whose header names none): the row is sized anew.
    void sig_pictureResized();

public slots:
    void slot_btnClicked();
    void slot_menuBtnClicked();
    void slot_openBtnClicked();
    void slot_saveAsAction();
    void slot_openPathAction();
    void slot_deleteAction();
    void slot_reUploadFile();
    void slot_rightBtnMenu(QMouseEvent* event);
    void slot_leftBtnOpen();
    void slot_copyAction();
    void slotDragPath(const QUrl& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The daemon's proxy, made at the row's first call: thousands of rows each watching the daemon would slow the
    // making of every further row.
    VerudaDovuzuzDBUSInterface* daemon();
    QSize textSize(const QString& text) const;
    QSize pictureRowSize() const;
    void showPictureOf(const QString& path);
    static QPixmap typeIconOf(const QString& path);
    // The picture of file (an SVG of the resources) at size and ratio, rendered once for every row.
    static QPixmap sharedPicture(const QString& file, const QSize& size, qreal ratio);
    void pictureDecoded(const QImage& picture);
    void stopPictureWait();
    QSize fileCardSize(const QString& src);
    // Width of a file card and of its caption at the bubble's width: 322 and 186, less in a narrower panel.
    int cardWidth() const;
    int captionWidth() const;
    void layOut(const QSize& natural);
    QString timeLabel() const;
    void updateRecord(const QVariantMap& change);
    void addAction(QMenu* menu, const QString& text, void (QNChatMessage::*slot)());
    // The side's body: m_frameLeftRect for a phone row, else m_frameRightRect.
    QRect bodyRect() const;
    void makeNoFileTip();
    // The video's thumbnail picture, or its type's icon while there is none.
    void showPictureOrVideoIcon(const QImage& thumbnail);
    // "Save as" answered with target: the copy, then the row stands for it, or a warning when it failed.
    void saveAs(const QString& target);
    void savedAs(const QString& target, bool copied);
    static bool copyOver(const QString& source, const QString& target);

    void paintPhoneRow(QPainter& painter);
    void paintComputerRow(QPainter& painter);
    void paintContent(QPainter& painter);
    void paintText(QPainter& painter);
    void paintPicture(QPainter& painter);
    void paintFileCard(QPainter& painter);
    // The state that a video, file or batch card shows under its separator; empty on a phone card not yet received.
    QString statusText() const;
    void paintStatusRow(QPainter& painter);
    void paintProgressBar(QPainter& painter);
    void paintTimeRow(QPainter& painter);
    void updateStatusWidgets();
    void showStatusIcon(const QString& file);
    void hideStatusIcon();
    void hideLoading();
    void hideNoticeOnceMoved();

    // Whether the row is a video, a picture or a single file: the kinds a drag or a press may check on disk.
    bool holdsOneFile() const;
    bool isFileCard() const;
    // Every byte left while sending: the phone has yet to confirm the file, and there is nothing left to pause.
    bool awaitsConfirmation() const;
    // Sending with bytes still to go, or paused: Pause or Continue applies.
    bool pausable() const;
    bool isActiveAt(const QPoint& pos) const;
    void releaseRight(QMouseEvent* event);
    void releaseLeft(const QPoint& pos);
    // On a finished video or single file: the menu icon, Open, name and file icon areas.
    void releaseOnFinishedFile(const QPoint& pos);
    // Whether the row is still there when the drag has ended.
    bool dragOut();

    Clock m_clock;
    VerudaDovuzuzDBUSInterface* m_dbusInterface = nullptr;
    VideoThumbnailJob* m_videoThumbnailJob = nullptr;
    // The file whose picture m_thumbPixmap shows or waits for, and its decoding while it runs.
    QString m_picturePath;
    QFutureWatcher<QImage>* m_pictureWatcher = nullptr;
    std::shared_ptr<std::atomic<bool>> m_pictureCancelled;
    // The picture that m_statusIconLabel shows.
    QString m_statusIconFile = QStringLiteral(":/images/pause_t.svg");
    // The caption last fitted, and the text and width it was fitted from.
    QString m_captionSource;
    int m_captionWidth = 0;
    QString m_caption;
};
