// showElided: plain text, elision and the tooltip that holds the whole text.
#include "elidedlabel.h"

#include "textfit.h"

#include "zarn/widget/yvlabel.h"

#include <QString>

void showElided(Zarn::Widget::YvLabel* label, const QString& text, Qt::TextElideMode mode)
{
    label->setTextFormat(Qt::PlainText);
    // A right-to-left name aligns to the right and loses its end, at the left, when it does not fit.
    label->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    label->setElideMode(mode);
    label->setText(text);
    label->setToolTip(TextFit::wholeTextTip(text));
}

QString isolatedName(const QString& name)
{
    constexpr QChar kFirstStrongIsolate(0x2068);
    constexpr QChar kPopDirectionalIsolate(0x2069);
    return name.isRightToLeft() ? kFirstStrongIsolate + name + kPopDirectionalIsolate : name;
}
