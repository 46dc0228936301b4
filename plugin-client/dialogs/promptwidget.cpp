// PromptWidget: title row, heading, message and the button row of each kind.
#include "promptwidget.h"

#include "centredrow.h"
#include "dialogdivider.h"
#include "dialogtitlerow.h"
#include "themetextcolour.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSuggestButton;

namespace {

// Builds a warning dialog whose texts and buttons depend on its kind, and turns clicks into
// signals. The title row comes first, because it supplies the m_mainLayout to which initUI adds
// the labels, a gap and then the kind's own button row. The buttons end in close(), which leads to
// closeEvent, where a ReconnectReminder reports m_cancel; the other answers are emitted from the
// click connections.
constexpr QSize kWideButton(170, 36);

} // namespace

PromptWidget::PromptWidget(PromptType type, QWidget* parent)
    : YvAbstractDialog(parent), m_type(type), m_font(Utils::getFont(14, QFont::Normal))
{
    setFixedWidth(380);
    // Only a minimum, unlike the width: the message label wraps at 293 px and may need more lines
    // in a longer translation.
    setMinimumHeight(139);
    initUITitle();
    initUI(type);
}

// Only stores the flag, which is read at the next close. Code that closes a ReconnectReminder for
// a reason other than a cancel has to pass false beforehand, or the dialog reports true.
void PromptWidget::setCancel(bool cancel)
{
    m_cancel = cancel;
}

void PromptWidget::closeEvent(QCloseEvent* event)
{
    // The title row's button goes straight to close() without touching the flag, so it reports
    // whatever was stored last.
    if (m_type == ReconnectReminder) {
        emit sigCancelReconnect(m_cancel);
    }
    // QDialog's own closeEvent, which would call reject(), is not run. The kinds that want a
    // rejection therefore call reject() themselves.
    event->accept();
}

void PromptWidget::initUITitle()
{
    // The order must match the tuple's: the icon and title labels have the same type, so swapping
    // them would still compile.
    std::tie(m_mainLayout, m_titleBar, m_iconLabel, m_titleLabel, m_closeBtn) =
        addDialogTitleRow(this, {QStringLiteral(":/images/warning.svg"), 0, QSize(50, 50)}, m_font);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->hide();
}

void PromptWidget::initUI(PromptType type)
{
    m_headingLabel = new YvLabel(this);
    m_headingLabel->setObjectName(QStringLiteral("headingLabel"));
    m_headingLabel->setFixedSize(293, 20);
    m_messageLabel = new YvLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setFixedWidth(293);
    m_messageLabel->setMinimumHeight(21);
    m_messageLabel->setWordWrap(true);
    for (YvLabel* label : {m_headingLabel, m_messageLabel}) {
        label->setFont(m_font);
        label->setAlignment(Qt::AlignCenter);
        followThemeTextColour(label);
    }
    m_mainLayout->addLayout(centredRow(m_headingLabel));
    m_mainLayout->addLayout(centredRow(m_messageLabel));
    m_mainLayout->addSpacing(25);

    switch (type) {
    case FileSynchronizationAndAachingTips:
        initFileSynchronizationAndAachingTipsUI();
        break;
    case ReconnectReminder:
        initReconnectReminderUI();
        break;
    case ReconnectPhone:
        initReconnectPhoneUI();
        break;
    case FileReplacement:
        initFileReplacementUI();
        break;
    case NoMatched:
        initNoMatchedUI();
        break;
    case NoCatalogAuth:
        initNoCatalogAuthUI();
        break;
    case NoUploadFileAuth:
        initNoUploadFileAuthUI();
        break;
    case NoEmptyFolder:
        initNoEmptyFolder();
        break;
    }
}

void PromptWidget::setTexts(const QString& heading, const QString& message)
{
    m_headingLabel->setText(heading);
    m_headingLabel->setVisible(!heading.isEmpty());
    m_messageLabel->setText(message);
}

QHBoxLayout* PromptWidget::addButtonRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    // Dividers stand 9 px from the buttons beside them, as in the other dialogs.
    row->setSpacing(9);
    // The main layout takes ownership of the row here, before any button is in it.
    m_mainLayout->addLayout(row);
    return row;
}

// Button is the style of the button, YvSuggestButton for the suggested action and QPushButton for
// the others; it needs a constructor that takes a text and a parent.
template <typename Button> Button* PromptWidget::addButton(QHBoxLayout* row, const QString& text)
{
    auto* button = new Button(text, this);
    button->setFont(m_font);
    button->setFixedHeight(36);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(button);
    return button;
}

void PromptWidget::addOkButton()
{
    m_okBtn = addButton<YvSuggestButton>(addButtonRow(), tr("OK"));
    connect(m_okBtn, &QPushButton::clicked, this, &PromptWidget::close);
}

void PromptWidget::initFileSynchronizationAndAachingTipsUI()
{
    setTexts(tr("Warning"), tr("Phone disconnected, please save it to another location"));
    addOkButton();
}

void PromptWidget::initReconnectReminderUI()
{
    setTexts(tr("Reconnecting your phone"), tr("Make sure your phone and computer are connecting to the same network"));
    m_reconnectCancelBtn = addButton<YvSuggestButton>(addButtonRow(), tr("Cancel"));
    connect(m_reconnectCancelBtn, &QPushButton::clicked, this, [this] {
        // Set before close(), which runs closeEvent at once: after an earlier setCancel(false),
        // this click still reports true.
        setCancel(true);
        close();
    });
}

void PromptWidget::initReconnectPhoneUI()
{
    setTexts(tr("Warning"), tr("Your phone is disconnected, please reconnect"));
    // "loseHeart" is a disambiguation for translators and is not displayed; it lets this "OK" be
    // translated apart from the plain one.
    m_loseHeartOkBtn = addButton<YvSuggestButton>(addButtonRow(), tr("OK", "loseHeart"));
    // The dialog's 380 px less the row's margins of 10 on each side leave 360.
    m_loseHeartOkBtn->setFixedSize(360, 36);
    connect(m_loseHeartOkBtn, &QPushButton::clicked, this, [this] {
        reject();
        close();
    });
}

void PromptWidget::initFileReplacementUI()
{
    setTexts(tr("The file was edited just on the phone."), tr("Replace that file with the current one?"));
    QHBoxLayout* row = addButtonRow();
    m_keepBothBtn = addButton<QPushButton>(row, tr("Keep Both"));
    addDialogDivider(row, this);
    m_cancelBtn = addButton<QPushButton>(row, tr("Cancel"));
    addDialogDivider(row, this);
    m_replaceBtn = addButton<YvSuggestButton>(row, tr("Replace"));
    // Emits first and closes afterwards, so directly connected slots run while the dialog is still
    // open. Such a slot must not delete the dialog, because close() is still to be called on it.
    const auto emitThenClose = [this](QPushButton* button, void (PromptWidget::*signal)()) {
        connect(button, &QPushButton::clicked, this, [this, signal] {
            emit(this->*signal)();
            close();
        });
    };
    emitThenClose(m_keepBothBtn, &PromptWidget::sigKeep);
    emitThenClose(m_cancelBtn, &PromptWidget::sigCancel);
    emitThenClose(m_replaceBtn, &PromptWidget::sigReplace);
    // Connected after the row's own close, so the title close closes first and then cancels.
    connect(m_closeBtn, &QAbstractButton::clicked, this, &PromptWidget::sigCancel);
}

void PromptWidget::initNoMatchedUI()
{
    setTexts(tr("Note"), tr("Your phone is disconnected"));
    QHBoxLayout* row = addButtonRow();
    m_cancelBtn = addButton<QPushButton>(row, tr("Cancel"));
    // Two buttons of 170 take 340 of the row's 360 px, leaving 20 for the divider and the gaps of
    // 9 on both sides of it.
    m_cancelBtn->setFixedSize(kWideButton);
    addDialogDivider(row, this);
    m_connectBtn = addButton<YvSuggestButton>(row, tr("Connect"));
    m_connectBtn->setFixedSize(kWideButton);
    // Cancel shows as a rejection here, not as sigCancel; closing by the title row emits neither
    // sigCancel nor sigMatch.
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        reject();
        close();
    });
    connect(m_connectBtn, &QPushButton::clicked, this, [this] {
        emit sigMatch();
        close();
    });
}

void PromptWidget::initNoCatalogAuthUI()
{
    setTexts(QString(), tr("Unable to access files on your phone, please give permissions first"));
    addOkButton();
}

void PromptWidget::initNoUploadFileAuthUI()
{
    setTexts(QString(), tr("File sending failed, please give permissions on your phone"));
    addOkButton();
}

void PromptWidget::initNoEmptyFolder()
{
    // The message stands without a heading, and its OK emits none of the class's signals.
    setTexts(QString(), tr("Transferring empty folders is not supported."));
    addOkButton();
}
