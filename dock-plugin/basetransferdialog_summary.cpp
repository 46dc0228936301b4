// BaseTransferDialog: the summary of the files to send and the discovery tip.
#include "basetransferdialog.h"

#include "backgroundqueue.h"
#include "boundedpicture.h"
#include "customiconlabel.h"
#include "largethumbnail.h"
#include "mimeicon.h"
#include "sharppixmap.h"
#include "textfit.h"
#include "tipwidget.h"
#include "videothumbnailjob.h"

#include "zarn/widget/yvlabel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeDatabase>
#include <QScreen>

namespace {

constexpr int kIconEdge = 96;
constexpr int kNameWidth = 128;
constexpr int kNameLines = 2;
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

// The type's icon, never blank, at icon size for ratio.
QIcon typeIcon(const QIcon& icon, qreal ratio)
{
    return QIcon(SharpPixmap::fromIcon(icon, QSize(kIconEdge, kIconEdge), ratio));
}

// On a worker: the picture's current large thumbnail, else the picture itself, read by the bounded decoder; null when
// neither can be read. The toolkit's thumbnail provider is not asked: it decodes whole whatever it is given.
QImage summaryPicture(const QString& path)
{
    const QString current = LargeThumbnail::currentPath(path);
    const QImage thumbnail = current.isEmpty() ? QImage() : BoundedPicture::read(current, LargeThumbnail::kEdge).image;
    return thumbnail.isNull() ? LargeThumbnail::readPicture(path) : thumbnail;
}

// The summary of several files: English counts the files after the first one ("notes.txt and 3 more files"),
// Chinese all of them ("notes.txt等4个文件"); filledIn gives each text the numbers it names.
QString summaryOfMany(bool pictures, bool videos, int count)
{
    //: %1 is the first file's name, %2 how many files follow it (one here), %3 how many there are in all.
    const char* const one[] = {QT_TRANSLATE_NOOP("BaseTransferDialog", "%1 and one more photo"),
                               QT_TRANSLATE_NOOP("BaseTransferDialog", "%1 and one more video"),
                               QT_TRANSLATE_NOOP("BaseTransferDialog", "%1 and one more file")};
    //: %1 is the first file's name, %2 how many files follow it, %3 how many there are in all.
    const char* const more[] = {QT_TRANSLATE_NOOP("BaseTransferDialog", "%1 and %2 more photos"),
                                QT_TRANSLATE_NOOP("BaseTransferDialog", "%1 and %2 more videos"),
                                QT_TRANSLATE_NOOP("BaseTransferDialog", "%1 and %2 more files")};
    const int kind = pictures ? 0 : videos ? 1 : 2;
    return QCoreApplication::translate("BaseTransferDialog", count == 2 ? one[kind] : more[kind]);
}

// text with each marker %1 ... %9 replaced by the value of that number, in one pass: a value never has its own
// markers replaced, and a text may leave out any number.
QString filledIn(const QString& text, const QStringList& values)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const int number = i + 1 < text.size() && text.at(i) == QLatin1Char('%') ? text.at(i + 1).digitValue() : -1;
        if (number >= 1 && number <= values.size()) {
            result += values.at(number - 1);
            ++i;
        } else {
            result += text.at(i);
        }
    }
    return result;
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
    const QString firstName = TextFit::visibleName(QFileInfo(files.first()).fileName());
    if (files.size() == 1) {
        const QString& path = files.first();
        const QMimeType type = mimeTypeOf(path);
        showSummaryText(firstName, [](const QString& name) { return name; });
        switch (kindOf(type)) {
        case Kind::Picture:
            setSummaryIcon(0, QIcon());
            requestPictureIcon(0, path);
            break;
        case Kind::Video:
            setSummaryIcon(0, QIcon());
            requestVideoIcon(0, path);
            break;
        case Kind::Other:
            setSummaryIcon(0,
                           typeIcon(QFileInfo(path).isDir() ? folderIcon() : mimeTypeIcon(type), devicePixelRatioF()));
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
    showSummaryText(firstName, [&](const QString& name) {
        return filledIn(summaryOfMany(allPictures, allVideos, files.size()),
                        {name, QString::number(files.size() - 1), QString::number(files.size())});
    });
    if (allPictures) {
        setSummaryIcon(0, QIcon());
        requestPictureIcon(0, files.first());
        requestPictureIcon(1, files.at(1));
    } else if (allVideos) {
        setSummaryIcon(0, QIcon());
        requestVideoIcon(0, files.first());
        requestVideoIcon(1, files.at(1));
    } else {
        setSummaryIcon(0, QIcon(QStringLiteral(":/images/files.png")));
    }
}

// The name shortened in its middle until the text takes at most two lines of the label; the whole text is then the
// label's tooltip.
void BaseTransferDialog::showSummaryText(const QString& firstName, const std::function<QString(const QString&)>& text)
{
    const QString shown = TextFit::fittedInLabel(text, firstName, Qt::ElideMiddle, m_nameFont, kNameWidth, kNameLines);
    m_nameLabel->setText(shown);
    m_nameLabel->setToolTip(TextFit::toolTip(shown, text(firstName)));
}

void BaseTransferDialog::requestPictureIcon(int slot, const QString& path)
{
    const quint64 summary = m_summaryNumber;
    m_summaryPictures->run([path](const std::atomic<bool>&) { return summaryPicture(path); },
                           [this, slot, summary](const QImage& picture) {
                               if (summary == m_summaryNumber) {
                                   setSummaryIcon(slot,
                                                  picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
                               }
                           });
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
    connect(job, &VideoThumbnailJob::finished, this, [this, slot, summary](const QString&, const QImage& picture) {
        if (summary == m_summaryNumber) {
            setSummaryIcon(slot, picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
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
