// ClearRecordTipDialog: the warning picture, the question and "Cancel" | "Delete"; sizes by UI language, grown where
// the question needs more lines.
#include "clearrecordtipdialog.h"

#include "clientsettings.h"
#include "common/uilanguage.h"
#include "sharppixmap.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvverticalline.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

// Asks a yes-or-no question in a window whose height follows its text. The constructor sets the
// font and then runs initUI once, which takes starting heights from sizesForLanguage, measures the
// wrapped question and adds what is missing to the text frame and the dialog alike. The widgets
// sit on one content widget of the dialog's size. The answer leaves through accept or reject, and
// the deleting itself is left to the caller.
constexpr int kTextWidth = 293;
constexpr QSize kButtonSize(170, 36);

// The two heights belong together: dialog less frameHeight is 111 pixels for both languages (153 -
// 42 and 195 - 84). initUI relies on this when it adds only the difference to the dialog.
struct Sizes
{
    QSize dialog;
    int frameHeight;
};

// A Chinese text takes half the lines of the others.
Sizes sizesForLanguage()
{
    return isChineseUi() ? Sizes{QSize(380, 153), 42} : Sizes{QSize(380, 195), 84};
}

// Has no parent at first; topRow takes it over in addLayout.
QVBoxLayout* column(int left, int top)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(left, top, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setFixedSize(kButtonSize);
    result->setFont(Utils::getFont(14, QFont::Weight(50)));
    return result;
}

} // namespace

ClearRecordTipDialog::ClearRecordTipDialog(QWidget* parent) : YvAbstractDialog(parent)
{
    // Set before initUI, so that the labels made there can inherit it before the question is
    // measured.
    setFont(Utils::getFont(14, QFont::Weight(50)));
    initUI();
    // Changing a window flag hides a widget that is already shown, so this is done before the
    // first show.
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

ClearRecordTipDialog::~ClearRecordTipDialog() = default;

void ClearRecordTipDialog::initUI()
{
    const Sizes sizes = sizesForLanguage();
    // No layout holds content here, so it gets its size by hand once the dialog's is known.
    auto* content = new QWidget(this);

    auto* icon = new YvLabel(content);
    icon->setFixedSize(32, 32);
    icon->setPixmap(
        SharpPixmap::fromFile(ClientSettings::instance().warningIconFile(), QSize(32, 32), icon->devicePixelRatioF()));
    QVBoxLayout* iconColumn = column(10, 10);
    iconColumn->addWidget(icon);
    iconColumn->addStretch();

    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("textFrame"));
    auto* text = new YvLabel(frame);
    text->setFixedWidth(kTextWidth);
    text->setMinimumHeight(21);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setText(tr("The transfer record cannot be recovered after being deleted. This action does not delete the "
                     "corresponding file. Are you sure you want to delete the transfer record?"));
    // The question is shown whole: the frame, and the dialog with it, grow by the lines it needs beyond the sizes.
    const int frameHeight = qMax(sizes.frameHeight, text->heightForWidth(kTextWidth));
    text->setMaximumHeight(frameHeight);
    // No layout places the text inside the frame, so it must size itself, up to the maximum height
    // set above.
    text->adjustSize();
    frame->setFixedSize(kTextWidth, frameHeight);
    // From 195 and 84, a question 105 pixels tall gives 195 + 105 - 84 = 216; one of 63 leaves
    // 195, as qMax keeps frameHeight at 84.
    const QSize dialog(sizes.dialog.width(), sizes.dialog.height() + frameHeight - sizes.frameHeight);
    setFixedSize(dialog);
    content->setFixedSize(dialog);
    QPalette textColours = text->palette();
    // Without a colour group, setColor covers the inactive group too, so the text stays black when
    // the window loses focus.
    textColours.setColor(QPalette::WindowText, QColor(0, 0, 0, 255));
    text->setPalette(textColours);
    QVBoxLayout* textColumn = column(0, 49);
    textColumn->addWidget(frame);
    textColumn->addStretch();

    auto* closeButton = new Zarn::Widget::YvWindowCloseButton(content);
    closeButton->setFixedSize(50, 50);
    closeButton->setIconSize(QSize(50, 50));
    closeButton->setFocusPolicy(Qt::NoFocus);
    // Closing the window counts as "Cancel".
    connect(closeButton, &QAbstractButton::clicked, this, &ClearRecordTipDialog::reject);
    auto* closeColumn = new QVBoxLayout;
    closeColumn->addWidget(closeButton);
    closeColumn->addStretch();

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    topRow->addLayout(iconColumn);
    topRow->addLayout(textColumn);
    topRow->addLayout(closeColumn);

    QPushButton* cancel = button(tr("Cancel"), content);
    connect(cancel, &QPushButton::clicked, this, &ClearRecordTipDialog::reject);
    QPushButton* remove = button(tr("Delete"), content);
    QPalette removeColours = remove->palette();
    removeColours.setColor(QPalette::ButtonText, QColor(255, 87, 54));
    remove->setPalette(removeColours);
    connect(remove, &QPushButton::clicked, this, &ClearRecordTipDialog::accept);
    auto* line = new Zarn::Widget::YvVerticalLine(content);
    line->setFixedSize(3, 28);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(10, 0, 10, 0);
    buttonRow->setSpacing(0);
    buttonRow->addWidget(cancel);
    buttonRow->addSpacing(9);
    buttonRow->addWidget(line);
    buttonRow->addSpacing(9);
    buttonRow->addWidget(remove);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    layout->addLayout(topRow);
    // The 49 above the frame, these 16, the 36 of the buttons and the 10 below them make the 111
    // pixels around the text; changing one means changing both dialog heights.
    layout->addSpacing(16);
    layout->addLayout(buttonRow);
}
