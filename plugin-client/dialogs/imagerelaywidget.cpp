// ImageRelayWidget: the bounded direct read, the thumbnail fallback and the picture label.
#include "imagerelaywidget.h"

#include "centredrow.h"
#include "clientlog.h"
#include "largethumbnail.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

// The picture itself when the image reader knows it, else a large thumbnail written for it; null when neither.
QImage shownPicture(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QImage picture = LargeThumbnail::readFitting(reader, size, false);
        if (!picture.isNull()) {
            return picture;
        }
    }
    if (!QFileInfo::exists(path)) {
        qCWarning(clientLog) << "ImageRelayWidget picture not exist";
        return QImage();
    }
    const QImage thumbnail = LargeThumbnail::readPicture(path);
    return LargeThumbnail::write(path, thumbnail) ? thumbnail : QImage();
}

} // namespace

ImageRelayWidget::ImageRelayWidget(QWidget* parent) : RelayBaseWidget(QStringLiteral("image"), parent)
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
    const QImage picture = shownPicture(path);
    if (!picture.isNull()) {
        m_pictureLabel->setPixmap(
            QPixmap::fromImage(picture).scaled(m_pictureLabel->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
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
