// TransmissionWidget: title row, file name, finish line and cancel button.
#include "transmissionwidget.h"

#include "dialogtitlerow.h"
#include "elidedlabel.h"
#include "textfit.h"
#include "themetextcolour.h"
#include "utils.h"
#include "windowpositionmemory.h"

#include "zarn/widget/yvlabel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

// Builds a fixed-size window that names the receiving phone above a file name, a finish line and a
// cancel button. The title row has to come first, since building it yields the main layout to
// which initUI() appends its rows. The labels, button and task id that change per upload are
// public and set from outside; a cancel click only emits the task id and closes the window.
// Position writes are left to the position memory, a child of the window.
TransmissionWidget::TransmissionWidget(QWidget* parent)
    : YvAbstractDialog(parent), m_font(Utils::getFont(14, QFont::Normal)),
      m_position(new WindowPositionMemory(QStringLiteral("transmission"), this))
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(380, 139);
    initUITitle();
    initUI();
}

void TransmissionWidget::setPhoneName(const QString& name)
{
    showElided(m_titleLabel, tr("Sending to") + QLatin1Char(' ') + TextFit::isolatedName(name));
}

void TransmissionWidget::setConfigContext(const QString& x, const QString& y)
{
    m_position->write(x, y);
}

void TransmissionWidget::closeEvent(QCloseEvent* event)
{
    // Accepting without calling the base handler keeps QDialog from turning the close into a
    // reject().
    event->accept();
}

void TransmissionWidget::initUITitle()
{
    // The members are filled by position, so their order must match the values that
    // addDialogTitleRow returns.
    std::tie(m_mainLayout, m_titleBar, m_iconLabel, m_titleLabel, m_closeBtn) =
        addDialogTitleRow(this, {QStringLiteral(":/images/relayphoneicon.svg"), 12, QSize(50, 48)}, m_font);
    m_titleLabel->setText(tr("Sending to"));
}

void TransmissionWidget::initUI()
{
    m_nameLabel = new YvLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    // A file name that contains markup is shown literally.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFont(m_font);
    m_nameLabel->setFixedSize(293, 20);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    followThemeTextColour(m_nameLabel);
    auto* nameRow = new QHBoxLayout;
    nameRow->addSpacing(54);
    nameRow->addWidget(m_nameLabel);
    nameRow->addStretch();
    m_mainLayout->addLayout(nameRow);
    m_mainLayout->addSpacing(25);

    m_cancelBtn = new QPushButton(tr("Cancel"), this);
    m_cancelBtn->setFixedSize(60, 28);
    m_cancelBtn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_cancelBtn->setFont(m_font);
    // The task id is read at the click, so one connection serves every upload. close() delivers
    // the close event on which the position memory writes.
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit sig_transmissionCancle(m_taskId);
        reject();
        close();
    });

    m_finishLabel = new YvLabel(tr("Sending finished"), this);
    m_finishLabel->setFixedSize(120, 20);
    m_finishLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_finishLabel->setFont(m_font);
    QPalette green = m_finishLabel->palette();
    green.setColor(QPalette::WindowText, QColor(0x07, 0xC1, 0x60));
    m_finishLabel->setPalette(green);
    // A hidden widget takes no room in its layout, and the stretch keeps the cancel button on the
    // right either way.
    m_finishLabel->hide();

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(54, 0, 50, 0);
    buttonRow->addWidget(m_finishLabel);
    buttonRow->addStretch();
    buttonRow->addWidget(m_cancelBtn);
    m_mainLayout->addLayout(buttonRow);
}
