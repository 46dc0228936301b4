// TransmissionRecordWidget: the input pane and what it sends: text, chosen, dropped and pasted files, screenshots.
#include "transmissionrecordwidget.h"

#include "clientsettings.h"
#include "common/pageuploads.h"
#include "common/phonecache.h"
#include "customtextedit.h"
#include "ownedwindows.h"
#include "phoneuploads.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvfiledialog.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvtoolbutton.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTextCursor>
#include <QUuid>
#include <QVBoxLayout>

using Zarn::Widget::YvSuggestButton;
using Zarn::Widget::YvToolButton;

namespace {

// Counted in QString's UTF-16 units, so a character outside the basic plane, such as most emoji,
// uses up two of the 1000.
constexpr int kTextLimit = 1000;
constexpr int kToolButtonEdge = 24;

// Path and interface serve both the subscription to Done and the StartScreenshotFor3rd call, so
// the two have to stay the same pair.
const QString kScreenshotPath = QStringLiteral("/com/vorlen/Screenshot");
const QString kScreenshotInterface = QStringLiteral("com.vorlen.Screenshot");

// Where screenshots to send are saved, without a final "/".
QString transmissionCachePath()
{
    // The folder made at start, the one named in the screenshot request and the one
    // slot_dbusReturn compares with are all built here; a change in one place only would make
    // finished screenshots be ignored.
    return PhoneCache::root() + QStringLiteral("/transmissioncache");
}

YvToolButton* toolButton(const QString& icon, QWidget* parent)
{
    auto* button = new YvToolButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(kToolButtonEdge, kToolButtonEdge);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(kToolButtonEdge, kToolButtonEdge));
    return button;
}

} // namespace

// Builds the pane from top to bottom: tool row, text box, send row. The box's two send signals end
// in the same slots as the buttons: files go to slotHandleTextEditFile, text to
// on_pushButton_clicked.
QWidget* TransmissionRecordWidget::initInput(QWidget* parent)
{
    // Has to exist before initToolRow and initSendRow run, because both give their buttons
    // m_inputWidget as parent.
    m_inputWidget = new QWidget(parent);
    m_inputWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_textEdit = new CustomTextEdit(m_inputWidget);
    m_textEdit->setFont(Utils::getFont(14, QFont::Weight(50)));
    m_textEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_textEdit->setFrameShape(QFrame::NoFrame);
    m_textEdit->setMinimumHeight(50);
    clearBase(m_textEdit);
    m_textEdit->setPlaceholderText(tr("Input your text and click Send(Enter)"));
    connect(m_textEdit, &CustomTextEdit::sigSendToPhone, this, &TransmissionRecordWidget::slotHandleTextEditFile);
    connect(m_textEdit, &CustomTextEdit::sigSendToPhoneText, this, &TransmissionRecordWidget::on_pushButton_clicked);
    connect(m_textEdit, &QTextEdit::textChanged, this, &TransmissionRecordWidget::on_textEdit_textChanged);

    auto* layout = new QVBoxLayout(m_inputWidget);
    layout->setContentsMargins(16, 15, 20, 15);
    layout->addLayout(initToolRow());
    layout->addWidget(m_textEdit);
    layout->addLayout(initSendRow());
    return m_inputWidget;
}

// The row is returned without a parent; initInput's addLayout takes it over, and the buttons
// belong to m_inputWidget from the start.
QLayout* TransmissionRecordWidget::initToolRow()
{
    YvToolButton* screenshot = toolButton(QStringLiteral(":/images/screenshot_t.svg"), m_inputWidget);
    connect(screenshot, &YvToolButton::clicked, this, &TransmissionRecordWidget::slot_screenshotToolBtn);
    YvToolButton* selectFile = toolButton(QStringLiteral(":/images/selectfile_t.svg"), m_inputWidget);
    connect(selectFile, &YvToolButton::clicked, this, &TransmissionRecordWidget::slot_selectFileToolBtn);

    auto* row = new QHBoxLayout;
    row->addWidget(screenshot);
    row->addWidget(selectFile);
    row->addStretch();
    return row;
}

QLayout* TransmissionRecordWidget::initSendRow()
{
    m_pushButton = new YvSuggestButton(tr("Send"), m_inputWidget);
    m_pushButton->setCursor(Qt::PointingHandCursor);
    m_pushButton->setFont(Utils::getFont(14, QFont::Weight(50)));
    m_pushButton->setFixedSize(80, 36);
    connect(m_pushButton, &YvSuggestButton::clicked, this, &TransmissionRecordWidget::on_pushButton_clicked);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 5, 0);
    row->addStretch();
    row->addWidget(m_pushButton);
    return row;
}

void TransmissionRecordWidget::initTransmissionCachePath()
{
    // A failure is logged and the panel goes on. As long as the folder does not exist,
    // slot_dbusReturn gets an empty canonical path for it and ignores every picture.
    if (!PhoneCache::makePrivateFolder(transmissionCachePath())) {
        qWarning() << "mkdir transmission cache path is failed!";
    }
}

// Reached from the Send button and from the box's own send signal. Only a completely empty box is
// skipped; spaces and line breaks count as text and are sent as they are.
void TransmissionRecordWidget::on_pushButton_clicked()
{
    const QString text = m_textEdit->toPlainText();
    if (text.isEmpty()) {
        return;
    }
    // The text was copied out first, since clear() empties the document; the textChanged this
    // raises finds no excess and returns.
    m_textEdit->clear();
    transmissionShareTextToPhone(text);
}

void TransmissionRecordWidget::on_textEdit_textChanged()
{
    const QString text = m_textEdit->toPlainText();
    // With 1003 characters after three were pasted and the cursor at 500, the excess is 3 and the
    // cut starts at 497: characters 497 to 499 go, and the rest of the text on both sides stays.
    const int excess = text.size() - kTextLimit;
    if (excess <= 0) {
        return;
    }
    // A stored draft arrives with the cursor at the start: the excess is then taken from the start.
    const int start = qMax(0, m_textEdit->textCursor().position() - excess);
    // Setting the text raises textChanged again, so this slot is re-entered; that inner call sees
    // exactly the limit and returns, which ends the recursion.
    m_textEdit->setPlainText(text.left(start) + text.mid(start + excess));
    // setPlainText leaves the cursor at the start of the document, so it is put back to where the
    // removed characters were and typing goes on there.
    QTextCursor cursor = m_textEdit->textCursor();
    cursor.setPosition(start);
    m_textEdit->setTextCursor(cursor);
}

// Adds no row itself: the bubble appears when the transfer is reported to
// handleComputerSendToPhone with the state "WAIT".
void TransmissionRecordWidget::transmissionShareTextToPhone(const QString& text)
{
    m_dbusInterface->shareText(text, 0, 0);
}

// The common way out for files from the text box and from the file dialog; localPaths turns the
// URLs into paths before the uploads are queued.
void TransmissionRecordWidget::slotHandleTextEditFile(const QList<QUrl>& urls)
{
    m_uploads->send(PhoneUploads::localPaths(urls), 0);
}

// The daemon reports the upload's outcome by its result codes, which the phone view already hears.
bool TransmissionRecordWidget::transmissionUploadFileToPhone(const QString& path)
{
    m_dbusInterface->uploadFile(path, 0);
    // True says that the session bus is connected, not that the phone got the file.
    return QDBusConnection::sessionBus().isConnected();
}

void TransmissionRecordWidget::slot_selectFileToolBtn()
{
    auto* dialog = new Zarn::Widget::YvFileDialog(this);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setDirectory(QDir::homePath());
    // The selection is read when the dialog is accepted, so a cancelled dialog sends nothing. With
    // this as context, the connection ends if the panel goes first.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        QList<QUrl> urls;
        for (const QString& file : dialog->selectedFiles()) {
            urls.append(QUrl::fromLocalFile(file));
        }
        slotHandleTextEditFile(urls);
    });
    OwnedWindows::openModal(dialog);
}

// Asynchronous: the service may hold its reply until the user has taken the picture.
void TransmissionRecordWidget::slot_screenshotToolBtn()
{
    const QString service = ClientSettings::instance().screenshotService();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the request goes out, so that a quick Done is not missed. If the
    // connection fails the flag stays false and the next request tries again.
    if (!m_screenshotSubscribed) {
        m_screenshotSubscribed = bus.connect(service, kScreenshotPath, kScreenshotInterface, QStringLiteral("Done"),
                                             this, SLOT(slot_dbusReturn(QString)));
    }
    QDBusMessage request = QDBusMessage::createMethodCall(service, kScreenshotPath, kScreenshotInterface,
                                                          QStringLiteral("StartScreenshotFor3rd"));
    // The service is told to save into the very folder that slot_dbusReturn later requires the
    // picture to lie in.
    request << transmissionCachePath();
    // Counted when the request is sent, not when it is answered, because Done may arrive before
    // the reply does.
    ++m_screenshotsWaiting;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &TransmissionRecordWidget::screenshotRequestFinished);
}

// Corrects the count of waiting screenshots for failed requests only. A request that succeeded
// stays counted until its Done arrives and slot_dbusReturn takes it off.
void TransmissionRecordWidget::screenshotRequestFinished(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    if (!watcher->isError()) {
        return;
    }
    const QDBusError::ErrorType error = watcher->error().type();
    qWarning() << "slot_screenshotToolBtn: the screenshot service failed:" << watcher->error().name();
    // A service that only answers late may still deliver the picture; one that failed after its Done owes none.
    if (error != QDBusError::NoReply && error != QDBusError::Timeout) {
        // With two requests waiting and one refused outright, the count drops to 1 and the next
        // Done is still accepted. The floor of 0 covers a request whose Done has already taken its
        // place in the count.
        m_screenshotsWaiting = qMax(0, m_screenshotsWaiting - 1);
    }
}

void TransmissionRecordWidget::slot_dbusReturn(const QString& path)
{
    // The path comes from another process, so the log takes no more than its first 256 characters.
    qInfo() << "path" << path.left(256);
    // Done is a broadcast signal without a request number, so it also arrives for screenshots that
    // other programs asked for; the count tells whether this panel expects one.
    if (m_screenshotsWaiting == 0) {
        qInfo() << "slot_dbusReturn: no screenshot of this panel is waiting, ignored";
        return;
    }
    // canonicalFilePath resolves links and ".." and is empty for a file that does not exist. The
    // comparison is therefore between real locations: a link inside the folder that points
    // elsewhere is turned down.
    const QString picture = QFileInfo(path).canonicalFilePath();
    const QString folder = QFileInfo(transmissionCachePath()).canonicalFilePath();
    if (picture.isEmpty() || folder.isEmpty() || !PhoneCache::liesBelow(picture, folder)) {
        qWarning() << "slot_dbusReturn: not a picture of the screenshot cache folder, ignored";
        return;
    }
    // Taken off only after the checks, so a Done with a picture from elsewhere does not use up
    // this panel's request.
    --m_screenshotsWaiting;
    if (transmissionUploadFileToPhone(picture)) {
        qInfo() << "send screenshot to Phone ok";
    } else {
        qWarning() << "send screenshot to Phone failed";
    }
}
