// BaseTransferDialog: the summary of the files to send and the discovery tip.
#include "basetransferdialog.h"

#include "customiconlabel.h"
#include "tipwidget.h"
#include "videothumbnailjob.h"

#include "zarn/gui/yvthumbnailprovider.h"
#include "zarn/widget/yvlabel.h"

#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QMimeDatabase>
#include <QScreen>

using Zarn::Gui::YvThumbnailProvider;

namespace {

constexpr int kIconEdge = 96;
constexpr int kNameWidth = 128;
// Gap between the dialog and the tip.
constexpr int kTipGap = 18;

enum class Kind
{
    Picture,
    Video,
    Other,
};

// By the file name alone: a file of the same name in the working directory must not decide.
QMimeType mimeTypeOf(const QString& path)
{
    return QMimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
}

Kind kindOf(const QMimeType& type)
{
    if (type.name().startsWith(QLatin1String("image"))) {
        return Kind::Picture;
    }
    return type.name().startsWith(QLatin1String("video")) ? Kind::Video : Kind::Other;
}

QIcon themePixmap(const QString& name)
{
    return QIcon(QIcon::fromTheme(name).pixmap(kIconEdge, kIconEdge));
}

// The picture read straight at icon size, never decoded whole.
QImage smallPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kIconEdge || size.height() > kIconEdge)) {
        reader.setScaledSize(size.scaled(kIconEdge, kIconEdge, Qt::KeepAspectRatio));
    }
    return reader.read();
}

} // namespace

void BaseTransferDialog::setFastTransFiles(const QStringList& files)
{
    qInfo() << "跨屏快传待传输文件 " << files;
    m_files = files;
    m_iconLabel->clearIcons();
    ++m_summaryNumber;
    m_summaryIcons[0] = m_summaryIcons[1] = QIcon();
    if (files.isEmpty()) {
        return;
    }
    const QString firstName = QFileInfo(files.first()).fileName();
    if (files.size() == 1) {
        const QString& path = files.first();
        const QMimeType type = mimeTypeOf(path);
        m_nameLabel->setText(getSplitStr(firstName));
        switch (kindOf(type)) {
        case Kind::Picture:
            setSummaryIcon(0, pictureIcon(path));
            break;
        case Kind::Video:
            setSummaryIcon(0, QIcon());
            requestVideoIcon(0, path);
            break;
        case Kind::Other:
            const QString folderIcon = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).iconName();
            setSummaryIcon(0, fileIcon(QFileInfo(path).isDir() ? folderIcon : type.iconName()));
            break;
        }
        return;
    }

    bool allPictures = true;
    bool allVideos = true;
    for (const QString& path : files) {
        const Kind kind = kindOf(mimeTypeOf(path));
        allPictures = allPictures && kind == Kind::Picture;
        allVideos = allVideos && kind == Kind::Video;
        if (!allPictures && !allVideos) {
            break;
        }
    }
    const QString count = QString::number(files.size());
    const QString text = allPictures ? tr("%1 photos").arg(count)
                         : allVideos ? tr("%1 videos").arg(count)
                                     : tr("%1 files").arg(count);
    m_nameLabel->setText(getSplitStr(firstName + text));
    if (allPictures) {
        m_summaryIcons[1] = pictureIcon(files.at(1));
        setSummaryIcon(0, pictureIcon(files.first()));
    } else if (allVideos) {
        setSummaryIcon(0, QIcon());
        requestVideoIcon(0, files.first());
        requestVideoIcon(1, files.at(1));
    } else {
        setSummaryIcon(0, QIcon(QStringLiteral(":/images/files.png")));
    }
}

QString BaseTransferDialog::getSplitStr(const QString& text)
{
    const QFontMetrics fm(m_nameFont);
    const QString result = fm.horizontalAdvance(text) > kNameWidth ? splitText(fm, text, kNameWidth) : text;
    m_splitCount = 0;
    return result;
}

// The first line leaves out the character at which width is reached and the one before it; the second line holds
// the rest, elided at its start.
QString BaseTransferDialog::splitText(const QFontMetrics& fm, const QString& text, int width)
{
    if (m_splitCount > 0) {
        return fm.elidedText(text, Qt::ElideLeft, kNameWidth);
    }
    if (fm.horizontalAdvance(text) <= width) {
        return text;
    }
    ++m_splitCount;
    int cut = 0;
    int sum = 0;
    for (int i = 0; i < text.size(); ++i) {
        sum += fm.horizontalAdvance(text.at(i));
        if (sum >= width) {
            cut = qMax(i, 1) - 1;
            break;
        }
    }
    return text.left(cut) + QLatin1Char('\n') + splitText(fm, text.mid(cut), width);
}

QIcon BaseTransferDialog::pictureIcon(const QString& path) const
{
    const QString thumbnail =
        YvThumbnailProvider::instance()->createThumbnail(QFileInfo(path), YvThumbnailProvider::Large);
    if (!thumbnail.isEmpty()) {
        return QIcon(thumbnail);
    }
    const QImage picture = smallPicture(path);
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

QIcon BaseTransferDialog::fileIcon(const QString& iconName) const
{
    const QIcon icon = themePixmap(iconName);
    return icon.isNull() ? themePixmap(QStringLiteral("empty")) : icon;
}

void BaseTransferDialog::requestVideoIcon(int slot, const QString& path)
{
    const QString video = QFileInfo(path).absoluteFilePath();
    VideoThumbnailJob* job = m_videoJobs.value(video);
    if (!job) {
        job = new VideoThumbnailJob(video, this);
        m_videoJobs.insert(video, job);
        connect(job, &VideoThumbnailJob::finished, this, [this, video, job] {
            m_videoJobs.remove(video);
            job->deleteLater();
        });
        job->start();
    }
    const quint64 summary = m_summaryNumber;
    connect(job, &VideoThumbnailJob::finished, this, [this, slot, summary](const QString& thumbnail) {
        if (summary == m_summaryNumber) {
            setSummaryIcon(slot, thumbnail.isEmpty() ? QIcon() : QIcon(thumbnail));
        }
    });
}

void BaseTransferDialog::setSummaryIcon(int slot, const QIcon& icon)
{
    m_summaryIcons[slot] = icon;
    m_iconLabel->setIcons(m_summaryIcons[0], m_summaryIcons[1], kIconEdge, 84, 72, 7);
}

// Above the dialog, its right edge on the dialog's; where that leaves the screen, and always at a device pixel
// ratio above 1, beside the dialog's right edge, tops level.
void BaseTransferDialog::placeTip()
{
    const QRect dialog = geometry();
    const QRect area = screen()->availableGeometry();
    QRect tip(QPoint(dialog.right() + 1 - m_tipWidget->width(), dialog.top() - kTipGap - m_tipWidget->height()),
              m_tipWidget->size());
    TipWidget::Arrow arrow = TipWidget::ArrowDown;
    if (devicePixelRatioF() > 1 || !area.contains(tip)) {
        tip.moveTopLeft(QPoint(dialog.right() + 1 + kTipGap, dialog.top()));
        arrow = TipWidget::ArrowLeft;
    }
    tip.moveLeft(qBound(area.left(), tip.left(), area.right() + 1 - tip.width()));
    tip.moveTop(qBound(area.top(), tip.top(), area.bottom() + 1 - tip.height()));
    m_tipWidget->setArrow(arrow);
    m_tipWidget->move(tip.topLeft());
}

// The tip is gone once Cancel / Done ran.
void BaseTransferDialog::slotShowTipDialog()
{
    if (m_tipWidget) {
        placeTip();
        m_tipWidget->show();
    }
}

void BaseTransferDialog::slotCloseTipDialog()
{
    if (m_tipWidget) {
        m_tipWidget->hide();
    }
}
