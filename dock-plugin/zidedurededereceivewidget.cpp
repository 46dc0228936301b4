// ZidedurEdedeReceiveWidget: the receiving view, the canceled and failed views, and their switching.
#include "zidedurededereceivewidget.h"

#include "customiconlabel.h"
#include "receiveoffer.h"
#include "sharppixmap.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvprogressbar.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Type = ZidedurEdedeReceiveWidgetType;

namespace {

constexpr int kMessageWidth = 263;
constexpr int kMessageLines = 2;
// Two lines of the Latin face; lines with Chinese in them take more.
constexpr int kMessageFrameHeight = 40;
// What the info panel of the receiving view leaves its summary beside the thumbnails.
constexpr int kInfoWidth = 344;
// The panel's left margin, the thumbnails, the gap and the right margin come off: 344 - 8 - 64 - 8
// - 8 = 256. It has to follow the layout of the info panel in initReceivingWidget().
constexpr int kSummaryWidth = kInfoWidth - 8 - 64 - 8 - 8;

// Sets the colour in all three groups, so that the text looks the same while the window is
// inactive or disabled; the other roles stay as in base.
QPalette textPalette(const QPalette& base, const QColor& colour)
{
    QPalette palette = base;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::WindowText, colour);
    }
    return palette;
}

QColor black85()
{
    return QColor(0, 0, 0, qRound(255 * 0.85));
}

QColor red85()
{
    return QColor(255, 0, 0, qRound(255 * 0.85));
}

QFont textFont()
{
    return Utils::getFont(14, QFont::Normal);
}

// For the short state words, which fit a fixed size. Texts that hold the sender's name go through
// wrappedText(), which measures them.
YvLabel* fixedLabel(const QString& text, const QSize& size, const QPalette& palette, QWidget* parent)
{
    auto* label = new YvLabel(text, parent);
    label->setFont(textFont());
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setPalette(palette);
    return label;
}

// The margin above a text column: the designed 10 px where the column has room, less where its lines need it.
QSpacerItem* marginAboveText()
{
    // With the Maximum policy the 10 px are an upper limit, so the layout may shrink the spacer
    // down to nothing.
    return new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Maximum);
}

// Any type but Canceled gets the failure wording; the caller passes only Canceled or Failed.
// Failed with type 3, a count of 4 and "Studio" gives "Fail to transfer 4 files from Studio".
QString resultMessage(Type type, int fileType, int count, const QString& devName)
{
    static const char* const kCanceledOne[] = {
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "A photo from %1 was canceled to transfer"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "A video from %1 was canceled to transfer"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "A folder from %1 was canceled to transfer"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "A file from %1 was canceled to transfer")};
    static const char* const kCanceledMany[] = {
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "%1 photos from %2 were canceled to transfer"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "%1 videos from %2 were canceled to transfer"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "%1 folders from %2 were canceled to transfer"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "%1 files from %2 were canceled to transfer")};
    // These texts hold %2 and no %1. That works because arg() fills the lowest-numbered marker
    // present, so the single argument lands in %2; the texts are also the translation keys and
    // must stay as they are.
    static const char* const kFailedOne[] = {
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer a photo from %2"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer a video from %2"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer a folder from %2"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer a file from %2")};
    static const char* const kFailedMany[] = {
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer %1 photos from %2"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer %1 videos from %2"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer %1 folders from %2"),
        QT_TRANSLATE_NOOP("ZidedurEdedeReceiveWidget", "Fail to transfer %1 files from %2")};
    // Keeps the index inside the four tables; the message is empty for an unknown type.
    if (fileType < 0 || fileType > 3) {
        return {};
    }
    // A count of 0 takes the singular wording, as in ReceiveOffer::summary().
    const bool many = count >= 2;
    const char* const source = type == Type::Canceled ? (many ? kCanceledMany : kCanceledOne)[fileType]
                                                      : (many ? kFailedMany : kFailedOne)[fileType];
    const QString text = QCoreApplication::translate("ZidedurEdedeReceiveWidget", source);
    // One pass over the markers, so that a device name holding "%1" stays as it is.
    return many ? text.arg(QString::number(count), devName) : text.arg(devName);
}

} // namespace

// The parent argument is not used: the dialog is a top-level window, so no parent widget deletes
// it. The constructor keeps the offer's data and an empty outer layout; a view comes into being
// only through setWidgetType().
ZidedurEdedeReceiveWidget::ZidedurEdedeReceiveWidget(const QString& taskId, const QString& devName, int cnt,
                                                     const QString& base64Top, const QString& base64Bottom,
                                                     int fileType, QWidget*)
    : YvAbstractDialog(nullptr), m_taskId(taskId), m_devName(devName), m_count(cnt), m_base64Top(base64Top),
      m_base64Bottom(base64Bottom), m_fileType(fileType)
{
    // This layout lasts as long as the dialog, while the content widget inside it is replaced with
    // each view.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ZidedurEdedeReceiveWidget::~ZidedurEdedeReceiveWidget()
{
    // Removes the view, with its thumbnail decoding, while this class's members still exist; the
    // base class would delete the child only after they are gone.
    delete m_contentWidget;
}

void ZidedurEdedeReceiveWidget::setWidgetType(ZidedurEdedeReceiveWidgetType type)
{
    // A repeated state neither rebuilds the view nor brings a window back that the user has
    // hidden.
    if (type == m_type) {
        return;
    }
    const Type previous = m_type;
    // Stored before initUI(), because initTransmissionWidget() and the lambdas of the views read
    // m_type and not the argument.
    m_type = type;
    qInfo() << "窗口类型" << int(previous) << int(type);
    initUI(type);
}

void ZidedurEdedeReceiveWidget::setProgressValue(int val)
{
    // Progress that comes in before the receiving view is built or after it was replaced is
    // dropped.
    if (m_type == Type::Receiving && m_progressBar) {
        m_progressBar->setValue(val);
    }
}

// Setting the window flags again hides the window; it keeps its position.
void ZidedurEdedeReceiveWidget::initUI(ZidedurEdedeReceiveWidgetType type)
{
    // Read before close() and the flags below, and restored after them, so that the new view
    // appears where the old one stood.
    const QPoint position = pos();
    if (m_contentWidget) {
        // Takes all labels, buttons and the progress bar of the old view along. The progress bar's
        // pointer has to be cleared with it, or setProgressValue() could reach a deleted widget.
        delete m_contentWidget;
        m_contentWidget = nullptr;
        m_progressBar = nullptr;
        close();
    }
    setWindowFlags(windowFlags());
    move(position);
    switch (type) {
    case Type::None:
        // Nothing is shown in this state: the window stays hidden, with no size.
        setFixedSize(0, 0);
        break;
    case Type::Receiving:
        initReceivingWidget();
        show();
        break;
    case Type::Canceled:
    case Type::Failed:
        initTransmissionWidget();
        show();
        break;
    // The old view is gone by now and show() is not called, so a finished transfer leaves the
    // window hidden.
    case Type::Received:
        break;
    }
}

// Needs m_contentWidget to exist already. The row comes back without a parent: the caller sets its
// margins and adds it to the panel.
QBoxLayout* ZidedurEdedeReceiveWidget::titleRow(int titleWidth)
{
    auto* picture = new YvLabel(m_contentWidget);
    picture->setFixedSize(32, 32);
    picture->setScaledContents(true);
    picture->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/title.svg"), picture->size(), picture->devicePixelRatioF()));
    auto* title = new YvLabel(tr("DeZadiv"), m_contentWidget);
    title->setFont(Utils::getFont(14, QFont::DemiBold));
    title->setFixedSize(titleWidth, 21);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setPalette(textPalette(title->palette(), black85()));

    // The stretches centre the 21 px title against the 32 px picture.
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    titleColumn->addStretch();
    titleColumn->addWidget(title);
    titleColumn->addStretch();
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    row->addWidget(picture);
    row->addLayout(titleColumn);
    row->addStretch();
    return row;
}

QWidget* ZidedurEdedeReceiveWidget::thumbnails(const char* rearFailure)
{
    // Each view makes a label of its own, so the thumbnails are decoded again on a change of view;
    // that is why the base64 texts are kept as members.
    auto* label = new CustomIconLabel(m_contentWidget);
    label->setObjectName(QStringLiteral("thumbnails"));
    label->setFixedSize(64, 64);
    // rearFailure names the view, so the log tells which one the message comes from.
    ReceiveOffer::showThumbnails(label, m_base64Top, m_base64Bottom, m_fileType, "base64Top转化失败！", rearFailure);
    return label;
}

// The text about the sender as plain text in two lines at most, the sender's name shortened where it must be.
QWidget* ZidedurEdedeReceiveWidget::wrappedText(const QString& name, const std::function<QString(const QString&)>& text,
                                                int width, const QPalette& palette)
{
    auto* label = new YvLabel(m_contentWidget);
    label->setObjectName(name);
    // Font, wrapping and width come before showWithSender(), which fits the text to them.
    label->setFont(textFont());
    // A device name that looks like HTML is shown as it is and not rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // The text has to be in place before the height is taken, since the height depends on the
    // number of lines.
    ReceiveOffer::showWithSender(label, text, m_devName, kMessageLines);
    // As high as its lines: a line with Chinese in it is taller than the Latin face's line spacing says.
    label->setFixedHeight(label->heightForWidth(width));
    label->setPalette(palette);
    return label;
}

void ZidedurEdedeReceiveWidget::initReceivingWidget()
{
    setFixedSize(380, 212);
    // The helpers below create their widgets under m_contentWidget, so it has to come first.
    m_contentWidget = new QWidget(this);
    layout()->addWidget(m_contentWidget);
    const QPalette black = textPalette(palette(), black85());

    QBoxLayout* title = titleRow(70);
    // No top margin here, because the panel of this view brings its own 10 px;
    // initTransmissionWidget() does it the other way round.
    title->setContentsMargins(10, 0, 0, 0);

    auto* info = new QWidget(m_contentWidget);
    info->setFixedSize(kInfoWidth, 75);
    auto* thumbnailColumn = new QVBoxLayout;
    thumbnailColumn->setContentsMargins(0, 0, 0, 0);
    thumbnailColumn->addStretch();
    thumbnailColumn->addWidget(thumbnails("Receiving base64Bottom转化失败！"));
    thumbnailColumn->addStretch();
    auto* textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    textColumn->addSpacerItem(marginAboveText());
    textColumn->addStretch();
    textColumn->addWidget(fixedLabel(tr("Receiving"), QSize(70, 20), black, info));
    textColumn->addSpacing(4);
    // The text is a function of the name, so that the fitting can shorten the name alone and leave
    // the rest of the sentence whole.
    textColumn->addWidget(wrappedText(
        QStringLiteral("summaryLabel"),
        [this](const QString& sender) { return ReceiveOffer::summary(m_fileType, m_count, sender); }, kSummaryWidth,
        black));
    textColumn->addStretch();
    // Thumbnails and summary were created under m_contentWidget; adding their columns to this
    // layout makes them children of info.
    auto* infoLayout = new QHBoxLayout(info);
    // These margins and the gap of 8 are the ones subtracted in kSummaryWidth; they have to change
    // together.
    infoLayout->setContentsMargins(8, 0, 8, 0);
    infoLayout->addLayout(thumbnailColumn);
    infoLayout->addSpacing(8);
    infoLayout->addLayout(textColumn);
    auto* infoRow = new QHBoxLayout;
    infoRow->addStretch();
    infoRow->addWidget(info);
    infoRow->addStretch();

    m_progressBar = new Zarn::Widget::YvProgressBar(m_contentWidget);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFixedSize(261, 4);
    // The range makes setProgressValue() take a percentage.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(90, 0, 8, 0);
    progressRow->addWidget(m_progressBar);

    auto* cancel = new Zarn::Widget::YvSuggestButton(tr("Cancel"), m_contentWidget);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFont(textFont());
    cancel->setFixedSize(360, 36);
    // Hides at once, without waiting for the transfer to end. m_type stays Receiving, so a later
    // setWidgetType(Canceled) still builds and shows the canceled view.
    connect(cancel, &QPushButton::clicked, this, [this] {
        hide();
        if (m_type == Type::Receiving) {
            emit sigCancelAcceptZidedurEdedeFile(m_taskId);
        }
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(cancel);
    buttonRow->addStretch();

    auto* panel = new QVBoxLayout(m_contentWidget);
    // The side margins of 10 px and the 360 px button fill the width of 380 exactly.
    panel->setContentsMargins(10, 10, 10, 0);
    panel->setSpacing(0);
    panel->addLayout(title);
    panel->addSpacing(16);
    panel->addLayout(infoRow);
    panel->addSpacing(10);
    panel->addLayout(progressRow);
    panel->addSpacing(20);
    panel->addLayout(buttonRow);
    panel->addSpacing(10);
}

// Builds both result views: m_type picks the state word and the message, and the rest is the same.
// It has no progress bar, so m_progressBar stays null.
void ZidedurEdedeReceiveWidget::initTransmissionWidget()
{
    setFixedSize(380, 212);
    m_contentWidget = new QWidget(this);
    layout()->addWidget(m_contentWidget);
    const QPalette red = textPalette(palette(), red85());

    QBoxLayout* title = titleRow(80);
    title->setContentsMargins(10, 10, 0, 0);

    auto* thumbnailColumn = new QVBoxLayout;
    thumbnailColumn->setSpacing(0);
    thumbnailColumn->setContentsMargins(0, 0, 0, 0);
    thumbnailColumn->addWidget(thumbnails("Transmission base64Bottom转化失败！"));
    // The space below lifts the thumbnails a little against the text column.
    thumbnailColumn->addSpacing(10);

    const QString state = m_type == Type::Canceled ? tr("Canceled") : tr("Failed");
    auto* stateLabel = fixedLabel(state, QSize(70, 20), red, m_contentWidget);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    auto* stateRow = new QHBoxLayout;
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->addWidget(stateLabel);
    stateRow->addStretch();
    auto* messageFrame = new QFrame(m_contentWidget);
    auto* frameLayout = new QVBoxLayout(messageFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* message = wrappedText(
        QStringLiteral("messageLabel"),
        [this](const QString& sender) { return resultMessage(m_type, m_fileType, m_count, sender); }, kMessageWidth,
        red);
    // Moved into the frame that is to hold it; its height is already fixed by wrappedText(), so
    // the frame can be sized from it below.
    message->setParent(messageFrame);
    frameLayout->addWidget(message, 0, Qt::AlignTop);
    // At least 40 px, so that a one-line message does not pull the row together, and more where
    // the script needs it: a message 46 px high gives a frame of 46, where 40 would cut it off.
    messageFrame->setFixedSize(kMessageWidth, qMax(kMessageFrameHeight, message->height()));
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->addSpacerItem(marginAboveText());
    textColumn->addLayout(stateRow);
    textColumn->addSpacing(4);
    textColumn->addWidget(messageFrame);

    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(0);
    infoRow->setContentsMargins(18, 0, 19, 0);
    infoRow->addLayout(thumbnailColumn);
    infoRow->addSpacing(18);
    infoRow->addLayout(textColumn);

    auto* ok = new Zarn::Widget::YvSuggestButton(tr("OK"), m_contentWidget);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setFont(textFont());
    ok->setFixedSize(360, 36);
    // The same slot serves Escape in keyPressEvent(), so both ways of closing a result report it
    // alike.
    connect(ok, &QPushButton::clicked, this, &ZidedurEdedeReceiveWidget::confirmResult);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(10, 0, 10, 0);
    buttonRow->addWidget(ok);

    auto* panel = new QVBoxLayout(m_contentWidget);
    panel->setSpacing(0);
    // The panel has no margins in this view; the title, info and button rows each carry their own.
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addLayout(title);
    panel->addSpacing(28);
    panel->addLayout(infoRow);
    panel->addSpacing(20);
    panel->addLayout(buttonRow);
    panel->addSpacing(10);
}

// Hides first, so that the window is gone before the slots run, and emits last, so that nothing
// here depends on what they do to the dialog. m_type does not change.
void ZidedurEdedeReceiveWidget::confirmResult()
{
    hide();
    emit sigClose(m_taskId);
}

// Empty on purpose of the override: the base class's handling of mouse moves does not run for this
// window.
void ZidedurEdedeReceiveWidget::mouseMoveEvent(QMouseEvent*) {}

// Likewise, a move of the window, including the move() in initUI(), does not reach the base
// class's handler.
void ZidedurEdedeReceiveWidget::moveEvent(QMoveEvent*) {}

// Takes plain Escape away from the base class; other keys, and Escape with a modifier such as
// Shift, are passed on to it.
void ZidedurEdedeReceiveWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        YvAbstractDialog::keyPressEvent(event);
        return;
    }
    // On a result view Escape acts as the OK button. While receiving it does nothing, so a stray
    // key press neither hides the window nor cancels the transfer.
    if (m_type == Type::Canceled || m_type == Type::Failed) {
        confirmResult();
    }
    // Accepted in every state, so that the key press does not travel on to a parent.
    event->accept();
}
