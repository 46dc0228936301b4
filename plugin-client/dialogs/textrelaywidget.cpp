// TextRelayWidget: clipboard, the text shortened to what its label holds, and its place under the title.
#include "textrelaywidget.h"

#include "textfit.h"
#include "themetextcolour.h"

#include "zarn/widget/yvlabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

// More than three lines of the label ever hold: the rest of a long text is not laid out.
constexpr int kLongestShown = 1024;

} // namespace

TextRelayWidget::TextRelayWidget(QWidget* parent) : RelayBaseWidget(QStringLiteral("text"), parent)
{
    setFixedSize(380, 133);
    initUI();
}

void TextRelayWidget::setTextLabel(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    const QString start = text.left(kLongestShown);
    const QString shown = TextFit::nameInLabel(start, Qt::ElideRight, m_textLabel->font(), m_textLabel->width(),
                                               TextFit::linesIn(m_textLabel->font(), m_textLabel->height()));
    m_textLabel->setText(shown);
    m_textLabel->setToolTip(TextFit::toolTip(shown, text));
}

void TextRelayWidget::initUI()
{
    m_titleLabel->setText(tr("Copied to clipboard"));

    m_textLabel = new YvLabel(this);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_textLabel->setFont(m_font);
    m_textLabel->setFixedSize(293, 60);
    m_textLabel->setAlignment(Qt::AlignVCenter);
    followThemeTextColour(m_textLabel);

    auto* row = new QHBoxLayout;
    row->addSpacing(44);
    row->addWidget(m_textLabel);
    row->addSpacing(43);
    m_mainLayout->addLayout(row);
    m_mainLayout->addSpacing(25);
}
