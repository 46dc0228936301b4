// DocumentRelayWidget: type icon by file name, name label and the file's location.
#include "documentrelaywidget.h"

#include "centredrow.h"
#include "elidedlabel.h"
#include "mimeicon.h"
#include "sharppixmap.h"
#include "themetextcolour.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

// Shows one file at a time in a pop-up of fixed size. The base class has already made the title
// row and m_mainLayout when initUI adds the icon, the name and the button below them, each in a
// centred row. setDocumentLabel then changes the name and the icon in place and stores the path,
// which a later click hands to the base's showLocation, so the button follows the latest path that
// was not empty.
DocumentRelayWidget::DocumentRelayWidget(QWidget* parent) : RelayBaseWidget(QStringLiteral("document"), parent)
{
    setFixedSize(240, 219);
    initUI();
}

void DocumentRelayWidget::setDocumentLabel(const QString& path)
{
    if (path.isEmpty()) {
        return;
    }
    m_filePath = path;
    const QFileInfo info(path);
    m_fileName = info.fileName();
    // Eliding in the middle keeps both the start of a long name and its extension in view.
    showElided(m_fileNameLabel, m_fileName, Qt::ElideMiddle);
    // Only the log line depends on this call; the icon shown comes from the separate lookup below.
    if (getIconName(info).isEmpty()) {
        qInfo() << "DocumentRelayWidget::setDocumentLabel not get Icon";
    }
    // A name of no known type gives the default type, whose generic icon stands in; the previous file's icon never
    // stays under this file's name.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    m_fileIconLabel->setPixmap(
        SharpPixmap::fromIcon(mimeTypeIcon(type), m_fileIconLabel->size(), m_fileIconLabel->devicePixelRatioF()));
}

QString DocumentRelayWidget::getIconName(const QFileInfo& info)
{
    // A name that matches no pattern gives an empty list here, whereas mimeTypeForFile gives the
    // default type. Where several types match, the first is taken.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
    if (types.isEmpty()) {
        return QString();
    }
    qInfo().noquote() << "results.first()results.first()" + types.first().name();
    return types.first().name().replace(QLatin1Char('/'), QLatin1Char('-'));
}

void DocumentRelayWidget::slot_openFilePathBtn()
{
    // Before the first file m_filePath is empty, and showLocation then does nothing.
    showLocation(m_filePath);
}

void DocumentRelayWidget::initUI()
{
    m_fileIconLabel = new QLabel(this);
    m_fileIconLabel->setObjectName(QStringLiteral("fileIconLabel"));
    m_fileIconLabel->setFixedSize(60, 60);
    m_fileIconLabel->setAlignment(Qt::AlignVCenter);

    m_fileNameLabel = new YvLabel(this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    m_fileNameLabel->setFont(m_font);
    m_fileNameLabel->setFixedSize(200, 40);
    m_fileNameLabel->setAlignment(Qt::AlignCenter);
    followThemeTextColour(m_fileNameLabel);

    m_locationBtn = makeLocationButton(tr("View Location"));
    connect(m_locationBtn, &QPushButton::clicked, this, &DocumentRelayWidget::slot_openFilePathBtn);

    m_mainLayout->addLayout(centredRow(m_fileIconLabel));
    m_mainLayout->addSpacing(6);
    m_mainLayout->addLayout(centredRow(m_fileNameLabel));
    m_mainLayout->addSpacing(27);
    m_mainLayout->addLayout(centredRow(m_locationBtn));
}
