// QNChatMessage: painting of phone, computer and time rows, the file card, and the status widgets beside the body.
#include "qnchatmessage.h"

#include "bubbleareas.h"
#include "pictureprogressbarwidget.h"
#include "sharppixmap.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

namespace {

// Paints a row from its current state: the sender's icon, the frame and tail, then the content by
// kind, with a card adding its status row. Computer rows go on to bring their child widgets
// (status icon, loading animation, progress overlay) into line with the transfer state, so a
// change of state or progress needs just a repaint to show. Because this happens inside the paint
// event, widgets are moved, shown or given a picture only when something differs; otherwise one
// paint could keep causing the next. The rectangles must have been laid out for the present width
// beforehand.
constexpr qreal kRadius = 8;

// Broken at word boundaries, inside a word only where the word is longer than the line: as the bubble measured it.
// Every line starts where text's direction starts: at the right for a text that reads right to left.
QTextOption wrappingOption(const QString& text)
{
    // Without Qt::AlignAbsolute, Qt mirrors AlignLeft for a right-to-left direction, so it means
    // the leading edge and not the left one.
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    return option;
}

QTextOption timeOption()
{
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

void roundedRect(QPainter& painter, const QRectF& rect)
{
    painter.drawRoundedRect(rect, kRadius, kRadius);
}

} // namespace

void QNChatMessage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The frames are fills without an outline, which would make them larger than their rectangles;
    // text and lines set their own pen later.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::gray));
    switch (m_userType) {
    case User_She:
        paintPhoneRow(painter);
        break;
    case User_Me:
        paintComputerRow(painter);
        break;
    case User_Time:
        paintTimeRow(painter);
        break;
    case User_None:
        break;
    }
    // Scrolling the list or moving the row leads to a paint, which makes this a place to notice
    // that the notice no longer fits the row.
    hideNoticeOnceMoved();
}

void QNChatMessage::paintPhoneRow(QPainter& painter)
{
    painter.drawPixmap(m_iconLeftRect, m_phonePixmap);
    const QRect frame = m_frameLeftRect;
    painter.setBrush(BubbleAreas::phoneBorderColour());
    // The border is a second shape, one pixel larger on each side, of which the white frame drawn
    // next leaves just the rim. Drawn in the other order it would cover the frame.
    roundedRect(painter, QRect(frame.left() - 1, frame.top() - 1, frame.width() + 2, frame.height() + 2));
    painter.setBrush(Qt::white);
    roundedRect(painter, frame);
    if (m_msgType != Msg_Picture) {
        const int l = m_tailLeftRect.left();
        const int m = m_tailLeftRect.right();
        painter.setPen(Qt::white);
        // With the tail's rectangle from x 61 to 65, the tip is at 61 and the base at 66, the
        // frame's first column. The white thus covers the border column at 65, and tail and bubble
        // join without a line between them.
        const QPoint tail[] = {QPoint(l, 18), QPoint(m + 1, 13), QPoint(m + 1, 23)};
        painter.drawPolygon(tail, 3);
        painter.setPen(BubbleAreas::phoneBorderColour());
        painter.drawLine(QPoint(l - 1, 18), QPoint(m + 1, 12));
        painter.drawLine(QPoint(l - 1, 18), QPoint(m + 1, 24));
    }
    painter.setPen(BubbleAreas::phoneTextColour());
    painter.setFont(BubbleAreas::font14());
    paintContent(painter);
}

void QNChatMessage::paintComputerRow(QPainter& painter)
{
    painter.drawPixmap(m_iconRightRect, m_computerPixmap);
    painter.setBrush(Qt::white);
    roundedRect(painter, m_frameRightRect);
    // A picture's frame starts 8 px further in than the other kinds' (w - 75 against w - 67), and
    // it has no tail to fill the gap.
    if (m_msgType != Msg_Picture) {
        const int l = m_tailRightRect.left();
        const int m = m_tailRightRect.right();
        painter.setPen(Qt::white);
        const QPoint tail[] = {QPoint(m + 1, 18), QPoint(l, 13), QPoint(l, 23)};
        painter.drawPolygon(tail, 3);
    }
    painter.setPen(BubbleAreas::computerTextColour());
    painter.setFont(BubbleAreas::font14());
    paintContent(painter);
    // Phone rows skip this step: the icon, animation and overlay belong to transfers from the
    // computer.
    updateStatusWidgets();
}

void QNChatMessage::paintContent(QPainter& painter)
{
    switch (m_msgType) {
    case Msg_Text:
        paintText(painter);
        break;
    case Msg_Picture:
        paintPicture(painter);
        break;
    case Msg_Video:
    case Msg_File:
    case Msg_Batch:
        paintFileCard(painter);
        break;
    case Msg_Time:
        break;
    }
}

void QNChatMessage::paintText(QPainter& painter)
{
    // Worked out again at each paint, so the flag follows m_msg; it is current only after the row
    // has been painted.
    m_isLink = isLinkText(m_msg);
    if (m_isLink) {
        painter.setPen(BubbleAreas::linkColour());
        painter.setFont(BubbleAreas::font14());
    }
    painter.drawText(BubbleAreas::text(*this), m_msg, wrappingOption(m_msg));
}

void QNChatMessage::paintPicture(QPainter& painter)
{
    const QRect frame = BubbleAreas::body(*this);
    QPainterPath clip;
    clip.addRoundedRect(frame, kRadius, kRadius);
    // Saved and restored around the clip, which would otherwise cut off whatever is painted after
    // the picture.
    painter.save();
    painter.setClipPath(clip);
    // layOut makes the frame as large as the picture, so nothing is stretched: a picture 134 px
    // wide gives a row of 236 px and a frame from 74 to 207, again 134 px.
    painter.drawPixmap(frame, m_thumbPixmap);
    painter.restore();
}

void QNChatMessage::paintFileCard(QPainter& painter)
{
    const QString fileName = QFileInfo(m_msg).fileName();
    // Made for the whole icon square, which it fills.
    const QRect iconArea = BubbleAreas::fileIcon(*this);
    QPixmap icon;
    if (m_msgType == Msg_Video) {
        icon = m_thumbPixmap;
    } else if (m_msgType == Msg_Batch) {
        icon = sharedPicture(QStringLiteral(":/images/allfiles_t.svg"), iconArea.size(), devicePixelRatioF());
    } else {
        icon = SharpPixmap::fromIcon(fileTypeIcon(fileName), iconArea.size(), devicePixelRatioF());
    }
    const QRect t = BubbleAreas::text(*this);

    // Uses the pen and 14-point font set by the row before paintContent, so it must come before
    // the changes below. The repeated caption() call is cheap, as the text is fitted again only
    // when its source or width changes.
    painter.drawText(t, caption(), wrappingOption(caption()));
    painter.setFont(BubbleAreas::font10());
    painter.setPen(BubbleAreas::sizeColour());
    const QString size = BubbleAreas::sizeText(*this);
    // The text area starts at y 10, so this is the pixel row just below it: for an area from 10 to
    // 29, 29 - 10 + 11 = 30; for two lines ending at 49, it is 50.
    painter.drawText(QRect(t.left(), t.bottom() - t.top() + 11, 58, 14), size, wrappingOption(size));
    painter.drawPixmap(iconArea, icon);
    painter.setPen(BubbleAreas::separatorColour());
    const int separatorY = BubbleAreas::bodyBottom(*this) - 39;
    // Across the body but its last 25 px (231 px of a whole card).
    painter.drawLine(QPoint(t.left(), separatorY),
                     QPoint(t.left() + BubbleAreas::body(*this).width() - 25, separatorY));
    paintStatusRow(painter);
}

// A failed or waiting card says so too, beside the icon or the animation left of its body.
QString QNChatMessage::statusText() const
{
    // A phone row has words only once it is finished. The empty text before that makes
    // paintStatusRow stop at once, so it shows neither button nor bar.
    if (m_userType == User_She) {
        return m_filesType == Files_Succeeded ? tr("Received") : QString();
    }
    switch (m_filesType) {
    case Files_Sending:
        return awaitsConfirmation() ? tr("Waiting for the phone") : tr("Sending");
    case Files_Paused:
        return tr("Paused");
    case Files_Succeeded:
        return tr("Sent");
    case Files_Failed:
        return tr("Failed to send");
    case Files_Waiting:
        return tr("Waiting to send");
    }
    return {};
}

void QNChatMessage::paintStatusRow(QPainter& painter)
{
    const QString status = statusText();
    if (status.isEmpty()) {
        return;
    }
    painter.setFont(BubbleAreas::font14());
    painter.setPen(BubbleAreas::statusColour());
    painter.drawText(BubbleAreas::statusText(*this, BubbleAreas::drawnWidth(status)), status);
    painter.setPen(BubbleAreas::actionColour());
    // These two states end with their words; the warning icon or the animation is a widget handled
    // by updateStatusWidgets.
    if (m_filesType == Files_Failed || m_filesType == Files_Waiting) {
        return;
    }
    if (m_filesType == Files_Succeeded) {
        if (m_msgType != Msg_Batch) {
            const QRect menuArea = BubbleAreas::menuIcon(*this);
            painter.drawPixmap(menuArea, sharedPicture(QStringLiteral(":/images/filesfinishmenu_t.svg"),
                                                       menuArea.size(), devicePixelRatioF()));
            const QString open = tr("Open");
            painter.drawText(BubbleAreas::openText(*this, BubbleAreas::drawnWidth(open)), open);
        }
        return;
    }
    // What remains is sending or paused. Only a transfer waiting at 100 % fails this test: it
    // loses the button but keeps its full bar.
    if (pausable()) {
        const QString button = BubbleAreas::buttonLabel(*this);
        painter.drawText(BubbleAreas::buttonText(*this, BubbleAreas::drawnWidth(button)), button);
    }
    paintProgressBar(painter);
}

// Filled without antialiasing so that the bar keeps its exact pixels. A row at 100 % stays sending until the panel
// reports that the phone accepted the file.
void QNChatMessage::paintProgressBar(QPainter& painter)
{
    const QRect bar = BubbleAreas::progressBar(*this);
    painter.fillRect(bar, BubbleAreas::barBackgroundColour());
    // Multiplied before dividing, since integer division first would give 0 below 100 %. A bar of
    // 150 px at 33 % fills 4950 / 100 = 49 px; the bound below catches values under 0 or over 100.
    const int filled = (bar.width() * m_progressValue) / 100;
    painter.fillRect(QRect(bar.left(), bar.top(), qBound(0, filled, bar.width()), bar.height()),
                     BubbleAreas::barFillColour());
}

void QNChatMessage::paintTimeRow(QPainter& painter)
{
    painter.setPen(BubbleAreas::timeColour());
    painter.setFont(BubbleAreas::font14());
    painter.drawText(QRect(0, 0, width(), height()), m_timeText, timeOption());
}

void QNChatMessage::updateStatusWidgets()
{
    const QPoint statusPlace = BubbleAreas::statusIcon(*this).topLeft();
    if (m_statusIconLabel->pos() != statusPlace) {
        m_statusIconLabel->move(statusPlace);
    }
    // Pictures have no card to hold a button or bar, so the icon beside the body and the overlay
    // on it do that work. The overlay follows the body, whose size may change once the picture is
    // decoded.
    if (m_msgType == Msg_Picture) {
        const QPoint overlayPlace = BubbleAreas::body(*this).topLeft();
        if (m_pictureProgress->pos() != overlayPlace) {
            m_pictureProgress->move(overlayPlace);
        }
        if (m_filesType == Files_Sending) {
            if (awaitsConfirmation()) {
                hideStatusIcon();
            } else {
                showStatusIcon(QStringLiteral(":/images/pause_t.svg"));
            }
            m_pictureProgress->m_value = m_progressValue;
            if (m_pictureProgress->isHidden()) {
                m_pictureProgress->show();
            }
        } else if (m_filesType == Files_Paused) {
            // The overlay is left as it was, so a picture paused halfway keeps showing the value
            // it had reached.
            showStatusIcon(QStringLiteral(":/images/start_t.svg"));
        } else if (!m_pictureProgress->isHidden()) {
            m_pictureProgress->hide();
        }
    }
    // Runs for the other kinds too, and after the picture branch: a failed picture has its overlay
    // hidden above and gets its warning icon here.
    switch (m_filesType) {
    case Files_Sending:
        hideLoading();
        break;
    case Files_Paused:
        break;
    case Files_Succeeded:
        hideStatusIcon();
        hideLoading();
        break;
    case Files_Failed:
        showStatusIcon(QStringLiteral(":/images/warning_t.svg"));
        hideLoading();
        break;
    case Files_Waiting: {
        const QPoint loadingPlace = BubbleAreas::besideBody(*this, m_loadingLabel->size()).topLeft();
        if (m_loadingLabel->pos() != loadingPlace) {
            m_loadingLabel->move(loadingPlace);
        }
        if (m_loadingLabel->isHidden()) {
            m_loadingLabel->show();
        }
        if (m_loadingMovie->state() != QMovie::Running) {
            m_loadingMovie->start();
        }
        break;
    }
    }
}

void QNChatMessage::showStatusIcon(const QString& file)
{
    // The file name stands for the picture already set. Setting it again at each paint would make
    // the label repaint every time.
    if (m_statusIconFile != file) {
        m_statusIconFile = file;
        m_statusIconLabel->setPixmap(
            sharedPicture(file, m_statusIconLabel->size(), m_statusIconLabel->devicePixelRatioF()));
    }
    // isHidden tells whether the label itself was hidden; isVisible would also be false while a
    // parent is hidden.
    if (m_statusIconLabel->isHidden()) {
        m_statusIconLabel->show();
    }
}

void QNChatMessage::hideStatusIcon()
{
    if (!m_statusIconLabel->isHidden()) {
        m_statusIconLabel->hide();
    }
}

void QNChatMessage::hideLoading()
{
    if (!m_loadingLabel->isHidden()) {
        m_loadingLabel->hide();
        // Stopped along with the label, so that no frames are produced for an animation nobody
        // sees.
        m_loadingMovie->stop();
    }
}

void QNChatMessage::hideNoticeOnceMoved()
{
    // m_tipGlobalPos has to be taken the same way, from the row's top left corner in screen
    // coordinates, or the notice would vanish at the next paint.
    if (m_noFileTip && !m_noFileTip->isHidden() && mapToGlobal(QPoint(0, 0)) != m_tipGlobalPos) {
        m_noFileTip->hide();
    }
}
