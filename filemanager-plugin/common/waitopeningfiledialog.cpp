// WaitOpeningFileDialog: the "Tips" row, the message with the file's name and "stop load" | "continue wait".
#include "waitopeningfiledialog.h"

#include "clientsettings.h"
#include "dialogdivider.h"
#include "fittingsize.h"
#include "sharppixmap.h"
#include "textfit.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSuggestButton;
using Zarn::Widget::YvWindowCloseButton;

namespace {

// Builds a fixed-size dialog that stays on top, names the file and asks for a choice. The
// constructor calls initUi, which stacks the rows built by initTopRow, initMessageRow and
// initButtonRow. Each row comes back as a layout without an owner, and adding it to the main
// layout gives it one. The choice leaves the dialog only as its result, through accept or reject.
constexpr int kMessageWidth = 293;
constexpr int kMessageHeight = 42;
constexpr QSize kButtonSize(170, 36);

// The layout has no parent yet; the caller must add it to another layout, which then owns it.
QVBoxLayout* column(int left, int top)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(left, top, 0, 0);
    return layout;
}

} // namespace

WaitOpeningFileDialog::WaitOpeningFileDialog(const QString& fileName, QWidget* parent)
    : YvAbstractDialog(parent), m_fileName(fileName)
{
    initUi();
    // Changing a window flag hides a window that is already shown, so this is done before the
    // dialog can be.
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void WaitOpeningFileDialog::initUi()
{
    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 10);
    mainLayout->addLayout(initTopRow());
    mainLayout->addSpacing(8);
    mainLayout->addLayout(initMessageRow());
    mainLayout->addSpacing(16);
    mainLayout->addLayout(initButtonRow());
    // The rows and gaps fill the height exactly: 69 + 8 + 42 + 16 + 36 + 10 = 181, where 69 is the
    // title's top margin of 48 plus its 21. Changing one of them means changing the total.
    setFixedSizeFitting(this, QSize(380, 181));
}

QLayout* WaitOpeningFileDialog::initTopRow()
{
    auto* icon = new YvLabel(this);
    icon->setFixedSize(32, 32);
    icon->setScaledContents(true);
    // Loaded for the screen's pixel ratio, so that the icon stays sharp on a scaled display.
    icon->setPixmap(
        SharpPixmap::fromFile(ClientSettings::instance().warningIconFile(), QSize(32, 32), icon->devicePixelRatioF()));
    QVBoxLayout* iconColumn = column(10, 10);
    iconColumn->addWidget(icon);
    iconColumn->addStretch();

    auto* title = new YvLabel(tr("Tips"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFont(Utils::getFont(14, QFont::Bold));
    title->setFixedSize(kMessageWidth, 21);
    title->setAlignment(Qt::AlignCenter);
    title->setForegroundRole(QPalette::ToolTipText);
    QVBoxLayout* titleColumn = column(0, 48);
    titleColumn->addWidget(title);

    auto* closeButton = new YvWindowCloseButton(this);
    closeButton->setFixedSize(50, 50);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setIconSize(QSize(50, 50));
    connect(closeButton, &YvWindowCloseButton::clicked, this, &WaitOpeningFileDialog::reject);
    QVBoxLayout* closeColumn = column(0, 0);
    closeColumn->addWidget(closeButton);
    closeColumn->addStretch();

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(iconColumn);
    row->addLayout(titleColumn);
    row->addLayout(closeColumn);
    return row;
}

QLayout* WaitOpeningFileDialog::initMessageRow()
{
    auto* frame = new QFrame(this);
    frame->setFixedSize(kMessageWidth, kMessageHeight);
    auto* message = new YvLabel(frame);
    message->setObjectName(QStringLiteral("messageLabel"));
    // Under the label's default format, a file name that holds HTML tags could be rendered as rich
    // text.
    message->setTextFormat(Qt::PlainText);
    message->setFixedWidth(kMessageWidth);
    message->setMinimumHeight(21);
    message->setMaximumHeight(kMessageHeight);
    message->setFont(Utils::getFont(14, QFont::Normal));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft);
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    message->setPalette(palette);
    // The file's name gives way, in its middle, to the question.
    const auto text = [](const QString& name) {
        return name + tr(" The file is not loaded. Do you want to stop loading now?");
    };
    // split keeps empty parts, so last() is valid even for an empty path; "/DCIM/a.jpg" gives
    // "a.jpg".
    const QString name = TextFit::visibleName(m_fileName.split(QLatin1Char('/')).last());
    // The lambda rebuilds the whole message for a candidate name, so the fitting measures name and
    // question together against the lines that 42 pixels hold.
    const QString shown = TextFit::fittedInLabel(text, name, Qt::ElideMiddle, message->font(), kMessageWidth,
                                                 TextFit::linesIn(message->font(), kMessageHeight));
    message->setText(shown);
    message->setToolTip(TextFit::toolTip(shown, text(name)));
    // The label is in no layout, so it must take its own height here, between 21 and 42 pixels.
    message->adjustSize();

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The side margins leave just the frame's width: 380 - 44 - 43 = 293.
    row->setContentsMargins(44, 0, 43, 0);
    row->addWidget(frame);
    return row;
}

QLayout* WaitOpeningFileDialog::initButtonRow()
{
    const QFont font = Utils::getFont(14, QFont::Normal);
    auto* stopButton = new QPushButton(tr("stop load"), this);
    stopButton->setObjectName(QStringLiteral("stopLoadButton"));
    auto* waitButton = new YvSuggestButton(tr("continue wait"), this);
    waitButton->setObjectName(QStringLiteral("continueWaitButton"));
    for (QPushButton* button : QList<QPushButton*>{stopButton, waitButton}) {
        button->setFont(font);
        button->setFixedSize(kButtonSize);
    }
    connect(stopButton, &QPushButton::clicked, this, &WaitOpeningFileDialog::accept);
    connect(waitButton, &QPushButton::clicked, this, &WaitOpeningFileDialog::reject);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Margins, buttons and gaps take 10 + 170 + 9 + 9 + 170 + 10 = 378 of the 380 pixels, which
    // leaves 2 for the divider.
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(stopButton);
    row->addSpacing(9);
    addDialogDivider(row, this);
    row->addSpacing(9);
    row->addWidget(waitButton);
    return row;
}
