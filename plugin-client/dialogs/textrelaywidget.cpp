// TextRelayWidget: clipboard, elided text label and its place under the title.
#include "textrelaywidget.h"

#include "themetextcolour.h"

#include "zarn/widget/yvlabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

// The one-line width the text is cut to, about three lines of the label.
constexpr int kElideWidth = 825;

} // namespace

TextRelayWidget::TextRelayWidget(QWidget* parent) : RelayBaseWidget(QStringLiteral("text"), parent)
{
    setFixedSize(380, 133);
    initUI();
}

void TextRelayWidget::setTextLabel(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    m_textLabel->setText(m_textLabel->fontMetrics().elidedText(text, Qt::ElideRight, kElideWidth));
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
