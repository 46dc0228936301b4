// ConnectSuccessDialog: picture, phone name and "connected", a separator and the disconnect invitation.
#include "connectsuccessdialog.h"

#include "utils.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvhorizontalline.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

using Zarn::Widget::YvCommandLinkButton;
using Zarn::Widget::YvHorizontalLine;
using Zarn::Widget::YvLabel;
using Zarn::Widget::YvWindowCloseButton;

namespace {

// Black at alpha, in every colour group.
void setBlack(QWidget* widget, QPalette::ColorRole role, qreal alpha)
{
    QPalette palette = widget->palette();
    palette.setColor(role, QColor::fromRgbF(0, 0, 0, alpha));
    widget->setPalette(palette);
}

YvLabel* strongLine(const QString& text, QWidget* parent)
{
    auto* label = new YvLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setElideMode(Qt::ElideRight);
    label->setFixedSize(180, 20);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(Utils::getFont(14, QFont::DemiBold));
    setBlack(label, QPalette::WindowText, 0.85);
    return label;
}

} // namespace

ConnectSuccessDialog::ConnectSuccessDialog(QWidget* parent) : YvAbstractDialog(parent)
{
    auto* content = new QWidget(this);
    content->setFixedSize(310, 154);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    column->addLayout(makeTopRow(content));
    column->addLayout(makeSeparatorRow(content));
    column->addSpacing(8);
    column->addLayout(makeDisconnectRow(content));

    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);
    dialogLayout->addWidget(content);
}

void ConnectSuccessDialog::closeEvent(QCloseEvent* event)
{
    emit sigCloseDialog();
    event->accept();
}

QLayout* ConnectSuccessDialog::makeTopRow(QWidget* content)
{
    auto* picture = new YvLabel(content);
    picture->setFixedSize(55, 55);
    picture->setPixmap(
        QPixmap(QStringLiteral(":/images/phone.png")).scaled(55, 55, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->addSpacing(20);
    pictureColumn->addWidget(picture);
    pictureColumn->addStretch();

    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    textColumn->addSpacing(27);
    textColumn->addWidget(strongLine(Utils::instance()->getRealMobileName(), content));
    textColumn->addWidget(strongLine(tr("connected"), content));
    textColumn->addStretch();

    auto* closeButton = new YvWindowCloseButton(content);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setIconSize(QSize(50, 50));
    connect(closeButton, &YvWindowCloseButton::clicked, this, &ConnectSuccessDialog::close);
    auto* closeColumn = new QVBoxLayout;
    closeColumn->addWidget(closeButton);
    closeColumn->addStretch();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 32);
    row->addLayout(pictureColumn);
    row->addSpacing(8);
    row->addLayout(textColumn);
    row->addStretch();
    row->addLayout(closeColumn);
    return row;
}

QLayout* ConnectSuccessDialog::makeSeparatorRow(QWidget* content)
{
    auto* line = new YvHorizontalLine(content);
    line->setFixedSize(278, 1);
    // The frame draws its line in the text colour over its window colour: both are the faint line.
    setBlack(line, QPalette::Window, 0.1);
    setBlack(line, QPalette::WindowText, 0.1);
    line->setAutoFillBackground(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(line);
    row->addStretch();
    return row;
}

QLayout* ConnectSuccessDialog::makeDisconnectRow(QWidget* content)
{
    const QFont small = Utils::getFont(12, QFont::Normal);
    auto* invitation = new YvLabel(tr("If it was not your request, please"), content);
    invitation->setWordWrap(true);
    invitation->setFont(small);
    invitation->setFixedSize(QFontMetrics(small).horizontalAdvance(invitation->text()) + 1, 18);

    auto* link = new YvCommandLinkButton(tr("disconnect"), content);
    link->setFont(small);
    link->setFixedSize(QFontMetrics(small).horizontalAdvance(link->text()), 18);
    connect(link, &YvCommandLinkButton::clicked, this, &ConnectSuccessDialog::sigDisconnect);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(invitation);
    row->addWidget(link);
    row->addStretch();
    return row;
}
