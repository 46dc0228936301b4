// YvLabel: elided painting of plain one-line texts and theme-following text colours.
#include "zarn/widget/yvlabel.h"

#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/widget/yvapplicationhelper.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace Zarn {
namespace Widget {

// Extends QLabel in two independent ways: elides() decides for both the minimum width and the
// painting whether the text may be cut, and a stored colour type is turned into palette colours
// now and again whenever the theme changes.
YvLabel::YvLabel(QWidget* parent, Qt::WindowFlags flags) : YvLabel(QString(), parent, flags) {}

YvLabel::YvLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags) : QLabel(text, parent, flags)
{
    connect(YvApplicationHelper::instance(), &Gui::YvGuiApplicationHelper::themeTypeChanged, this,
            &YvLabel::applyColorType);
}

void YvLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    // The minimum width depends on the mode, so layouts have to ask again.
    updateGeometry();
    update();
}

void YvLabel::setForegroundRole(Gui::YvPalette::ColorType type)
{
    m_colorType = type;
    applyColorType();
}

void YvLabel::applyColorType()
{
    // Leaves the palette untouched, which also means that going back to NoType keeps the last
    // colour set.
    if (m_colorType == Gui::YvPalette::NoType) {
        return;
    }
    const Gui::YvPalette theme = YvApplicationHelper::palette(this);
    QPalette own = palette();
    // Sets each group by itself so that a disabled label gets the theme's disabled shade; other
    // roles stay as they were.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::WindowText, theme.color(group, m_colorType));
    }
    setPalette(own);
}

bool YvLabel::elides() const
{
    // AutoText has to be guessed from the content, because cutting rich text could split its
    // markup.
    const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    return m_elideMode != Qt::ElideNone && !wordWrap() && !rich && !text().isEmpty();
}

QSize YvLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    // Lets a layout shrink the label down to the ellipsis, while sizeHint() still asks for the
    // full text.
    return elides() ? QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), hint.height()) : hint;
}

void YvLabel::paintEvent(QPaintEvent* event)
{
    if (!elides()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Comes back unchanged if the text fits.
    const QString shown = fontMetrics().elidedText(text(), m_elideMode, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

} // namespace Widget
} // namespace Zarn
