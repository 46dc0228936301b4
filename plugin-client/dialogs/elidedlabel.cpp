// showElided, showShortened: plain text in its own direction, elision and the tooltip that holds the whole text.
#include "elidedlabel.h"

#include "textfit.h"

#include "zarn/widget/yvlabel.h"

#include <QString>

namespace {

// Plain text, aligned in its direction: a right-to-left name aligns to the right and loses its end, at the left,
// when it does not fit.
void plainInItsDirection(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
}

} // namespace

void showElided(Zarn::Widget::YvLabel* label, const QString& text, Qt::TextElideMode mode)
{
    plainInItsDirection(label, text);
    label->setElideMode(mode);
    label->setText(TextFit::isolatedName(text));
    label->setToolTip(TextFit::wholeTextTip(text));
}

void showShortened(QLabel* label, const QString& shown, const QString& whole)
{
    plainInItsDirection(label, whole);
    label->setText(shown);
    label->setToolTip(TextFit::toolTip(shown, whole));
}
