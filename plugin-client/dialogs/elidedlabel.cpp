// showElided: plain text, elision and the tooltip that holds the whole text.
#include "elidedlabel.h"

#include "textfit.h"

#include "zarn/widget/yvlabel.h"

void showElided(Zarn::Widget::YvLabel* label, const QString& text, Qt::TextElideMode mode)
{
    label->setTextFormat(Qt::PlainText);
    label->setElideMode(mode);
    label->setText(text);
    label->setToolTip(TextFit::wholeTextTip(text));
}
