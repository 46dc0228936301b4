// PhoneOpenWithDialogListSparerItem: the heading's line and title.
#include "phoneopenwithdialoglistspareritem.h"

#include "zarn/widget/yvhorizontalline.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Builds a section heading: a horizontal line with an enlarged title below it, as wide as the
// space allows.
constexpr int kTitlePixelSize = 18;
} // namespace

PhoneOpenWithDialogListSparerItem::PhoneOpenWithDialogListSparerItem(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* label = new QLabel(title, this);
    // Starts from the label's own font, so only the size differs.
    QFont font = label->font();
    font.setPixelSize(kTitlePixelSize);
    label->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(new Zarn::Widget::YvHorizontalLine(this));
    layout->addWidget(label);
    // Spare height goes to other widgets, not the heading.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}
