// RemoteLabel: a blue rounded badge with the word "Remote" in white.
#include "remotelabel.h"

#include "utils.h"

#include <QPainter>

// Sets the translated word once and then paints badge and word itself on each repaint, without the
// base label's painting.
RemoteLabel::RemoteLabel(QWidget* parent) : YvLabel(parent)
{
    setText(tr("Remote"));
}

void RemoteLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor badge(QStringLiteral("#0081FF"));
    painter.setPen(badge);
    painter.setBrush(badge);
    painter.drawRoundedRect(rect(), 4, 4);

    // The word is centred by this font's width, while the painter draws in the label's own font:
    // the two have to agree.
    const int textWidth = QFontMetrics(Utils::getFont(10, QFont::Normal)).horizontalAdvance(text());
    const int left = (width() - textWidth) / 2;
    painter.setPen(Qt::white);
    painter.drawText(QRect(left, 0, width() - left, height()), 0, text());
}
