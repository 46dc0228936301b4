// CornerNotice: the picture column, close column and disconnect invitation of the dock's corner notices.
#include "cornernotice.h"

#include "sharppixmap.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace CornerNotice {

// The label belongs to parent, but the returned column has no parent yet. The caller must add it
// to a layout of that same widget, or nobody owns the column.
QVBoxLayout* pictureColumn(int topSpacing, QWidget* parent)
{
    auto* picture = new Zarn::Widget::YvLabel(parent);
    picture->setFixedSize(55, 55);
    picture->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/phone.png"), picture->size(), picture->devicePixelRatioF()));
    auto* column = new QVBoxLayout;
    column->addSpacing(topSpacing);
    column->addWidget(picture);
    column->addStretch();
    return column;
}

QVBoxLayout* closeColumn(Zarn::Widget::YvWindowCloseButton* button)
{
    // Neither Tab nor a click can then move the keyboard focus onto the close button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(50, 50));
    auto* column = new QVBoxLayout;
    column->addWidget(button);
    column->addStretch();
    return column;
}

InvitationRow invitationRow(const QString& invitation, const QFont& invitationFont, const QString& linkText,
                            const QFont& linkFont, QWidget* parent)
{
    auto* label = new Zarn::Widget::YvLabel(parent);
    // Set before the text: the label's default format guesses, and an invitation that contains
    // markup would be rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(invitation);
    label->setWordWrap(true);
    label->setFont(invitationFont);
    // Measured with the same font the label uses. The spare pixel keeps word wrap from pushing the
    // last word onto a second line, which a height of 18 would hide: a text 120 wide gets 121.
    label->setFixedSize(QFontMetrics(invitationFont).horizontalAdvance(invitation) + 1, 18);

    auto* link = new Zarn::Widget::YvCommandLinkButton(linkText, parent);
    link->setFont(linkFont);
    link->setFixedSize(QFontMetrics(linkFont).horizontalAdvance(linkText), 18);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(label);
    row->addWidget(link);
    row->addStretch();
    return {row, link};
}

} // namespace CornerNotice
