// addDialogTitleRow: builds the title bar shared by the prompt, sending and relay dialogs.
#include "dialogtitlerow.h"

#include "themetextcolour.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvWindowCloseButton;

// Resources of a static library are registered by hand, from the global namespace.
static void registerDialogPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(clientdialogs);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

constexpr int kIconEdge = 32;

YvLabel* makeIconLabel(const QString& iconPath, QWidget* parent)
{
    auto* label = new YvLabel(parent);
    label->setFixedSize(kIconEdge, kIconEdge);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setScaledContents(true);
    label->setPixmap(QPixmap(iconPath).scaled(kIconEdge, kIconEdge));
    return label;
}

} // namespace

DialogTitleRow addDialogTitleRow(QDialog* dialog, const DialogTitleLook& look, const QFont& font)
{
    registerDialogPictures();
    DialogTitleRow row;
    row.mainLayout = new QVBoxLayout(dialog);
    row.mainLayout->setSpacing(0);
    row.mainLayout->setContentsMargins(0, 0, 0, 10);

    row.bar = new QWidget(dialog);
    row.bar->setFixedHeight(50);
    row.bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.iconLabel = makeIconLabel(look.iconPath, row.bar);

    row.titleLabel = new YvLabel(row.bar);
    row.titleLabel->setObjectName(QStringLiteral("titleLabel"));
    row.titleLabel->setTextFormat(Qt::PlainText);
    row.titleLabel->setFont(font);
    row.titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.titleLabel->setFixedHeight(20);
    row.titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    followThemeTextColour(row.titleLabel);

    row.closeButton = new YvWindowCloseButton(row.bar);
    row.closeButton->setFocusPolicy(Qt::TabFocus);
    row.closeButton->setIconSize(look.closeIconSize);
    QObject::connect(row.closeButton, &YvWindowCloseButton::clicked, dialog, &QDialog::close);

    auto* barLayout = new QHBoxLayout(row.bar);
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addSpacing(10);
    barLayout->addWidget(row.iconLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    barLayout->addSpacing(look.gapAfterIcon);
    barLayout->addWidget(row.titleLabel);
    barLayout->addWidget(row.closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    row.mainLayout->addWidget(row.bar, 0, Qt::AlignTop);
    return row;
}
