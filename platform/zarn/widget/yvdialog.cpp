// YvDialog: lays out title bar, content and buttons, and reports which button ended it.
#include "zarn/widget/yvdialog.h"

#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvtitlebar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {
namespace Widget {

namespace {

// Builds a dialog from a title bar, a content area and a button row, and turns a click into the
// result of exec. All ways of adding a button end in the insertButton overload that takes a
// widget, which keeps the button list and the layout in the same order. A click is reported by
// signal first and then, if closing is enabled, ends the dialog with the button's index.
QAbstractButton* makeButton(const QString& text, YvDialog::ButtonType type)
{
    if (type == YvDialog::ButtonRecommend) {
        return new YvSuggestButton(text);
    }
    auto* button = new QPushButton(text);
    if (type == YvDialog::ButtonWarning) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, QColor(0xFF, 0x57, 0x36));
        button->setPalette(palette);
    }
    return button;
}

} // namespace

YvDialog::YvDialog(QWidget* parent)
    : YvAbstractDialog(parent), m_titlebar(new YvTitlebar(this)), m_contentLayout(new QVBoxLayout),
      m_buttonLayout(new QHBoxLayout)
{
    m_contentLayout->setContentsMargins(10, 0, 10, 0);
    m_buttonLayout->setContentsMargins(10, 10, 10, 10);
    m_buttonLayout->setSpacing(10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titlebar);
    // The stretch gives spare height to the content rather than to the title bar or buttons.
    layout->addLayout(m_contentLayout, 1);
    layout->addLayout(m_buttonLayout);
}

YvDialog::~YvDialog()
{
    // The buttons outlive the list while the base class deletes its children.
    for (QAbstractButton* button : qAsConst(m_buttons)) {
        disconnect(button, &QObject::destroyed, this, nullptr);
    }
}

void YvDialog::setIcon(const QIcon& icon)
{
    m_titlebar->setIcon(icon);
}

void YvDialog::setTitle(const QString& title)
{
    m_titlebar->setTitle(title);
}

void YvDialog::addContent(QWidget* widget, Qt::Alignment alignment)
{
    m_contentLayout->addWidget(widget, 0, alignment);
}

int YvDialog::addButton(const QString& text, bool isDefault, ButtonType type)
{
    return insertButton(m_buttons.size(), makeButton(text, type), isDefault);
}

int YvDialog::addButton(QAbstractButton* button, bool isDefault)
{
    return insertButton(m_buttons.size(), button, isDefault);
}

int YvDialog::insertButton(int index, const QString& text, bool isDefault, ButtonType type)
{
    return insertButton(index, makeButton(text, type), isDefault);
}

int YvDialog::insertButton(int index, QAbstractButton* button, bool isDefault)
{
    // Out-of-range positions are clamped: with three buttons, 7 becomes 3 and -2 becomes 0.
    const int position = qBound(0, index, m_buttons.size());
    // The dialog takes ownership of the button.
    button->setParent(this);
    m_buttons.insert(position, button);
    m_buttonLayout->insertWidget(position, button);
    // Other kinds of button have no default state, so isDefault has no effect on them.
    if (auto* pushButton = qobject_cast<QPushButton*>(button)) {
        pushButton->setDefault(isDefault);
    }
    connect(button, &QAbstractButton::clicked, this, [this, button] { onButtonClicked(button); });
    // A button deleted from outside leaves the list, and the ones after it move down by one index.
    connect(button, &QObject::destroyed, this, [this, button] { m_buttons.removeOne(button); });
    return position;
}

QAbstractButton* YvDialog::getButton(int index) const
{
    // Gives null for an index out of range.
    return m_buttons.value(index);
}

void YvDialog::setOnButtonClickedClose(bool close)
{
    m_closeOnClick = close;
}

int YvDialog::exec()
{
    // Cleared so that an index from an earlier run is not returned again.
    m_clickedIndex = -1;
    const int result = YvAbstractDialog::exec();
    // Kept apart from the dialog result because the numbers overlap: button 0 ends with done(0),
    // which equals Rejected and would otherwise come back as -1.
    if (m_clickedIndex >= 0) {
        return m_clickedIndex;
    }
    return result == Rejected ? -1 : result;
}

void YvDialog::onButtonClicked(QAbstractButton* button)
{
    // Looked up at click time, since insertions and removals may have moved the button after it
    // was connected.
    const int index = m_buttons.indexOf(button);
    emit buttonClicked(index, button->text());
    // Read after the signal, so a slot can still decide through setOnButtonClickedClose whether
    // this click closes the dialog.
    if (m_closeOnClick) {
        m_clickedIndex = index;
        done(index);
    }
}

} // namespace Widget
} // namespace Zarn
