// ConnectSuccessDialog: picture, phone name and "connected", a separator and the disconnect invitation.
#include "connectsuccessdialog.h"

#include "cornernotice.h"
#include "elidedlabel.h"
#include "textcolour.h"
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

// Builds a small notice of fixed size from three stacked rows: a picture with two strong lines of
// text and a close button, a separator, and an invitation ending in a link. The constructor only
// assembles the rows, and the user's actions leave as signals: the link emits sigDisconnect and
// closing emits sigCloseDialog. Disconnecting itself is left to whoever receives the signal.
YvLabel* strongLine(const QString& text, QWidget* parent)
{
    auto* label = new YvLabel(parent);
    showElided(label, text);
    label->setFixedSize(180, 20);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(Utils::getFont(14, QFont::DemiBold));
    setTextColour(label, blackAt(0.85));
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
    // Ties the dialog to its layout's size hint. With no margins and a fixed content widget, that
    // is 310 by 154, and the user cannot resize it.
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);
    dialogLayout->addWidget(content);
}

void ConnectSuccessDialog::closeEvent(QCloseEvent* event)
{
    // The close button arrives here too, through close(), so both ways of closing the window are
    // reported by this one signal.
    emit sigCloseDialog();
    event->accept();
}

QLayout* ConnectSuccessDialog::makeTopRow(QWidget* content)
{
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    textColumn->addSpacing(27);
    // The name is read once, while the dialog is built; a later change does not reach a notice
    // that already exists.
    textColumn->addWidget(strongLine(Utils::instance()->getRealMobileName(), content));
    textColumn->addWidget(strongLine(tr("connected"), content));
    // Takes up the spare height, so both lines stay together below the 27 px gap at the top.
    textColumn->addStretch();

    auto* closeButton = new YvWindowCloseButton(content);
    connect(closeButton, &YvWindowCloseButton::clicked, this, &ConnectSuccessDialog::close);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 32);
    row->addLayout(CornerNotice::pictureColumn(20, content));
    row->addSpacing(8);
    row->addLayout(textColumn);
    row->addStretch();
    row->addLayout(CornerNotice::closeColumn(closeButton));
    return row;
}

QLayout* ConnectSuccessDialog::makeSeparatorRow(QWidget* content)
{
    YvHorizontalLine* line = faintLine(content);
    // 278 is the content width of 310 less 16 on each side; the two stretches centre the line. A
    // change of the content width needs a new value here.
    line->setFixedWidth(278);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(line);
    row->addStretch();
    return row;
}

QLayout* ConnectSuccessDialog::makeDisconnectRow(QWidget* content)
{
    const QFont small = Utils::getFont(12, QFont::Normal);
    // The invitation ends in a space, as the access notice's: the link's word follows it.
    const CornerNotice::InvitationRow row =
        CornerNotice::invitationRow(tr("If it was not your request, please "), small, tr("disconnect"), small, content);
    // The click is only passed on: nothing here closes the notice, so it stays open unless the
    // receiver closes it.
    connect(row.link, &YvCommandLinkButton::clicked, this, &ConnectSuccessDialog::sigDisconnect);
    return row.layout;
}
