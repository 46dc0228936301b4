// The pieces of layout that the dock's notices near the screen's corner share: the connection notice and the
// access notice.
#pragma once

#include <QFont>
#include <QString>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace Zarn {
namespace Widget {
class YvCommandLinkButton;
class YvWindowCloseButton;
} // namespace Widget
} // namespace Zarn

namespace CornerNotice {

// topSpacing, the phone's picture scaled to 55 × 55, a stretch.
QVBoxLayout* pictureColumn(int topSpacing, QWidget* parent);
// button, without focus and with its icon at 50 × 50, above a stretch.
QVBoxLayout* closeColumn(Zarn::Widget::YvWindowCloseButton* button);

struct InvitationRow
{
    QHBoxLayout* layout;
    Zarn::Widget::YvCommandLinkButton* link;
};
// Margins (16, 0, 0, 0), spacing 0: the word-wrapping invitation, as wide as its text plus 1 px, then the link, as
// wide as its text, both 18 px high, then a stretch.
InvitationRow invitationRow(const QString& invitation, const QFont& invitationFont, const QString& linkText,
                            const QFont& linkFont, QWidget* parent);

} // namespace CornerNotice
