// DisconnectWidget: warning title row, the question and the "Cancel" | "Disconnect" row.
#include "disconnectwidget.h"

#include "centredrow.h"
#include "dialogdivider.h"
#include "dialogtitlerow.h"
#include "fittingsize.h"
#include "themetextcolour.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSuggestButton;

namespace {

// Builds a fixed-size confirmation dialog from a title row and a body, and reports only a
// confirmed disconnect through sig_confirmBtnClicked(). The title step creates the main layout
// that the body step fills, and showInfo() then writes the question into the body's label. Both
// buttons close the dialog themselves.
constexpr QSize kButtonSize(170, 36);

} // namespace

DisconnectWidget::DisconnectWidget(bool idle, QWidget* parent) : YvAbstractDialog(parent)
{
    // The order matters: initBody() adds to the m_mainLayout that initTitle() sets, and showInfo()
    // writes to the label that initBody() makes. The size is fitted last, with the question in
    // place.
    initTitle();
    initBody();
    showInfo(idle);
    // 380 x 139 leave the title row, the question and the buttons too little height: they would overlap.
    setFixedSizeFitting(this, QSize(380, 139));
}

// May be called again later: the label has a fixed size and wraps, so another question does not
// move the buttons.
void DisconnectWidget::showInfo(bool idle)
{
    m_messageLabel->setText(idle ? tr("Are you sure you want to disconnect your phone from the computer?")
                                 : tr("File transfer is in progress. Are you sure you want to disconnect your phone?"));
}

void DisconnectWidget::initTitle()
{
    const QFont font = Utils::getFont(14, QFont::Normal);
    // The members are filled by position, so their order must match the tuple that
    // addDialogTitleRow() returns.
    std::tie(m_mainLayout, m_titleBar, m_iconLabel, m_titleLabel, m_closeButton) =
        addDialogTitleRow(this, {QStringLiteral(":/images/warning.svg"), 0, QSize(50, 50)}, font);
    m_titleLabel->hide();
}

void DisconnectWidget::initBody()
{
    const QFont font = Utils::getFont(14, QFont::Normal);
    m_messageLabel = new YvLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setFont(font);
    m_messageLabel->setFixedSize(293, 40);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    followThemeTextColour(m_messageLabel);
    m_mainLayout->addLayout(centredRow(m_messageLabel));
    m_mainLayout->addSpacing(25);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_disconnectButton = new YvSuggestButton(tr("Disconnect"), this);
    m_disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    // The list type is spelled out because the two pointers differ in type and a plain braced list
    // would not compile.
    for (QPushButton* button : QList<QPushButton*>{m_cancelButton, m_disconnectButton}) {
        button->setFont(font);
        button->setFixedSize(kButtonSize);
    }
    row->addWidget(m_cancelButton);
    addDialogDivider(row, this);
    row->addWidget(m_disconnectButton);
    m_mainLayout->addLayout(row);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        reject();
        close();
    });
    connect(m_disconnectButton, &QPushButton::clicked, this, [this] {
        // Closed first, so that a directly connected slot runs with the question already off the
        // screen.
        close();
        emit sig_confirmBtnClicked();
    });
}
