// addDialogTitleRow: builds the title bar shared by the prompt, sending and relay dialogs.
#include "dialogtitlerow.h"

#include "dialogpictures.h"
#include "sharppixmap.h"
#include "themetextcolour.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvWindowCloseButton;

namespace {

// Builds the bar at the top of a dialog together with the main layout to which the caller adds the
// rest. The overload that takes a picture turns it into a label, passes that label to the overload
// that takes a leading widget, and then writes it into the tuple's icon slot, which comes back
// null from there. The dialog must not have a layout yet, because the column made here is
// installed as its layout.
constexpr int kIconEdge = 32;

YvLabel* makeIconLabel(const QString& iconPath, QWidget* parent)
{
    auto* label = new YvLabel(parent);
    label->setFixedSize(kIconEdge, kIconEdge);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setScaledContents(true);
    // label->size() is 32 x 32 here only because the fixed size was set first.
    label->setPixmap(SharpPixmap::fromFile(iconPath, label->size(), label->devicePixelRatioF()));
    return label;
}

} // namespace

DialogTitleRow addDialogTitleRow(QDialog* dialog, const DialogTitleLook& look, const QFont& font)
{
    // Has to come before the icon is loaded, since a ":/" path into these resources resolves only
    // after registration.
    registerDialogPictures();
    YvLabel* iconLabel = makeIconLabel(look.iconPath, dialog);
    DialogTitleRow row = addDialogTitleRow(dialog, iconLabel, look, font);
    std::get<2>(row) = iconLabel;
    return row;
}

DialogTitleRow addDialogTitleRow(QDialog* dialog, QWidget* leading, const DialogTitleLook& look, const QFont& font)
{
    auto* mainLayout = new QVBoxLayout(dialog);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 10);

    auto* bar = new QWidget(dialog);
    bar->setFixedHeight(50);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* titleLabel = new YvLabel(bar);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(font);
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleLabel->setFixedHeight(20);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    followThemeTextColour(titleLabel);

    auto* closeButton = new YvWindowCloseButton(bar);
    closeButton->setFocusPolicy(Qt::TabFocus);
    closeButton->setIconSize(look.closeIconSize);
    // Connected before the caller gets the button, so a slot that the caller adds to clicked runs
    // after the dialog's close().
    QObject::connect(closeButton, &YvWindowCloseButton::clicked, dialog, &QDialog::close);

    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addSpacing(10);
    barLayout->addWidget(leading, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // With a gap of 9 and a 32 px icon, the title starts at 10 + 32 + 9 = 51 px.
    barLayout->addSpacing(look.gapAfterIcon);
    barLayout->addWidget(titleLabel);
    barLayout->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    mainLayout->addWidget(bar, 0, Qt::AlignTop);
    return {mainLayout, bar, nullptr, titleLabel, closeButton};
}
