// RelayBaseWidget: title row, position memory and the "View Location" pieces.
#include "relaybasewidget.h"

#include "dialogtitlerow.h"
#include "utils.h"
#include "windowpositionmemory.h"

#include "zarn/widget/yvdesktopservices.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QCloseEvent>

using Zarn::Widget::YvDesktopServices;
using Zarn::Widget::YvSuggestButton;

// Gives the relay pop-ups their common frame: a window kept on top, the title row and a position
// memory under the subclass's group name. m_mainLayout is ready before a subclass's constructor
// body runs, so subclasses only append to it. They connect the button from makeLocationButton
// themselves and pass their path to showLocation.
RelayBaseWidget::RelayBaseWidget(const QString& positionGroup, QWidget* parent)
    : YvAbstractDialog(parent), m_font(Utils::getFont(14, QFont::Normal)),
      m_position(new WindowPositionMemory(positionGroup, this))
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    initUITitle();
}

void RelayBaseWidget::setConfigContext(const QString& x, const QString& y)
{
    m_position->write(x, y);
}

void RelayBaseWidget::closeEvent(QCloseEvent* event)
{
    // Accepts without QDialog's own handling, so closing does not call reject().
    event->accept();
}

YvSuggestButton* RelayBaseWidget::makeLocationButton(const QString& text)
{
    auto* button = new YvSuggestButton(text, this);
    button->setObjectName(QStringLiteral("locationButton"));
    button->setFont(m_font);
    button->setFixedSize(220, 36);
    return button;
}

void RelayBaseWidget::showLocation(const QString& path)
{
    if (!path.isEmpty()) {
        YvDesktopServices::showFolder(path, QString());
    }
}

void RelayBaseWidget::initUITitle()
{
    std::tie(m_mainLayout, m_titleBar, m_iconLabel, m_titleLabel, m_closeBtn) =
        addDialogTitleRow(this, {QStringLiteral(":/images/relayphoneicon.svg"), 9, QSize(50, 48)}, m_font);
}
