// ImageRelayWidget: the picture read on a worker (straight, else by its thumbnail), the stand-in and the picture
// label.
#include "imagerelaywidget.h"

#include "backgroundqueue.h"
#include "boundedpicture.h"
#include "centredrow.h"
#include "clientlog.h"
#include "largethumbnail.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QDebug>
#include <QFileInfo>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

const QColor kStandInColour(128, 128, 128, 40);

// On a worker: the picture itself when the bounded decoder reads it, else a large thumbnail written for it; null
// when neither. A picture that the decoder refuses is not tried as a thumbnail, which would be refused alike.
QImage shownPicture(const QString& path)
{
    const ScaledPicture picture = BoundedPicture::read(path, LargeThumbnail::kEdge);
    if (!picture.image.isNull() || picture.tooLarge) {
        return picture.image;
    }
    if (!QFileInfo::exists(path)) {
        qCWarning(clientLog) << "ImageRelayWidget picture not exist";
        return QImage();
    }
    const QImage thumbnail = LargeThumbnail::readPicture(path);
    return LargeThumbnail::write(path, thumbnail) ? thumbnail : QImage();
}

} // namespace

ImageRelayWidget::ImageRelayWidget(QWidget* parent)
    : RelayBaseWidget(QStringLiteral("image"), parent), m_reads(new BackgroundQueue(this))
{
    setFixedSize(240, 219);
    initUI();
}

void ImageRelayWidget::setImageLabel(const QString& path)
{
    if (path.isEmpty()) {
        return;
    }
    m_filePath = path;
    const quint64 fill = ++m_fills;
    const qreal ratio = m_pictureLabel->devicePixelRatioF();
    QPixmap standIn(m_pictureLabel->size() * ratio);
    standIn.setDevicePixelRatio(ratio);
    standIn.fill(kStandInColour);
    m_pictureLabel->setPixmap(standIn);
    m_reads->run([path](const std::atomic<bool>&) { return shownPicture(path); },
                 [this, fill](const QImage& picture) { pictureRead(fill, picture); });
}

void ImageRelayWidget::pictureRead(quint64 fill, const QImage& picture)
{
    if (fill != m_fills) {
        return;
    }
    if (!picture.isNull()) {
        const qreal ratio = m_pictureLabel->devicePixelRatioF();
        m_shown = QPixmap::fromImage(picture).scaled(m_pictureLabel->size() * ratio, Qt::IgnoreAspectRatio,
                                                     Qt::FastTransformation);
        m_shown.setDevicePixelRatio(ratio);
    }
    m_pictureLabel->setPixmap(m_shown);
}

void ImageRelayWidget::slot_openFilePathBtn()
{
    showLocation(m_filePath);
}

void ImageRelayWidget::initUI()
{
    m_pictureLabel = new YvLabel(this);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    m_pictureLabel->setFixedSize(100, 100);
    m_pictureLabel->setAlignment(Qt::AlignVCenter);

    m_locationBtn = makeLocationButton(tr("View Location"));
    connect(m_locationBtn, &QPushButton::clicked, this, &ImageRelayWidget::slot_openFilePathBtn);

    m_mainLayout->addLayout(centredRow(m_pictureLabel));
    m_mainLayout->addSpacing(25);
    m_mainLayout->addLayout(centredRow(m_locationBtn));
}
