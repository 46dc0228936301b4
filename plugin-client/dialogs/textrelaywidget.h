// TextRelayWidget: the "Copied to clipboard" pop-up of a text from the phone, which also puts the text on the
// clipboard.
#pragma once

#include "relaybasewidget.h"

class TextRelayWidget : public RelayBaseWidget
{
    Q_OBJECT

public:
    // Not deleted on close: the owner shows it again for every text.
    explicit TextRelayWidget(QWidget* parent = nullptr);

    // The whole text goes to the clipboard; the label shows it as plain text, cut with an ellipsis to at most
    // about three lines.
    void setTextLabel(const QString& text);

private:
    void initUI();

    Zarn::Widget::YvLabel* m_textLabel = nullptr;
};
