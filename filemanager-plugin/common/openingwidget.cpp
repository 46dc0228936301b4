// OpeningWidget: spinner title row, "Opening..." and "Cancel".
#include "openingwidget.h"

#include "centredrow.h"
#include "dialogtitlerow.h"
#include "fittingsize.h"
#include "themetextcolour.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvspinner.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSpinner;
using Zarn::Widget::YvWindowCloseButton;

// Builds the dialog from top to bottom: a title row with the running spinner, the message and a
// cancel button. The title row comes first because it supplies the main layout to which the other
// rows are added. Both ways of cancelling emit sigCancelOpen before they dismiss the dialog, so
// directly connected receivers run while it is still open.
OpeningWidget::OpeningWidget(QWidget* parent) : YvAbstractDialog(parent)
{
    const QFont font = Utils::getFont(14, QFont::Normal);

    m_spinner = new YvSpinner(this);
    m_spinner->setFixedSize(36, 36);
    m_spinner->start();
    QWidget* titleLabel = nullptr;
    YvWindowCloseButton* closeButton = nullptr;
    std::tie(m_mainLayout, std::ignore, std::ignore, titleLabel, closeButton) =
        addDialogTitleRow(this, m_spinner, {QString(), 0, QSize(50, 50)}, font);
    // The row is created with an empty title, so its label is hidden.
    titleLabel->hide();
    // The notice reports the cancel before it closes.
    disconnect(closeButton, nullptr, this, nullptr);
    // Must follow the disconnect above, which would otherwise cut this connection too.
    connect(closeButton, &YvWindowCloseButton::clicked, this, [this] {
        emit sigCancelOpen();
        close();
    });

    m_messageLabel = new YvLabel(tr("Opening..."), this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // Chosen from the label's own text, so the font follows the translation actually shown.
    m_messageLabel->setFont(Utils::fontForText(font, m_messageLabel->text()));
    m_messageLabel->setFixedSize(293, 20);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    followThemeTextColour(m_messageLabel);
    m_mainLayout->addLayout(centredRow(m_messageLabel));
    m_mainLayout->addSpacing(25);

    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setFont(font);
    cancelButton->setFixedHeight(36);
    cancelButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Emits first, as the close button does, and then also calls reject() before closing.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        emit sigCancelOpen();
        reject();
        close();
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(cancelButton);
    m_mainLayout->addLayout(row);
    // 380 x 139 leave the title row, the notice and the button too little height: they would overlap.
    setFixedSizeFitting(this, QSize(380, 139));
}
