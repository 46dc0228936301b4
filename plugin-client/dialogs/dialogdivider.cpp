// addDialogDivider: a toolkit vertical line in the item-background colour.
#include "dialogdivider.h"

#include "zarn/widget/yvapplicationhelper.h"
#include "zarn/widget/yvverticalline.h"

#include <QHBoxLayout>

using Zarn::Gui::YvPalette;
using Zarn::Widget::YvApplicationHelper;
using Zarn::Widget::YvVerticalLine;

// Builds a line of fixed size, recolours a copy of its palette and appends it to the row.
void addDialogDivider(QHBoxLayout* row, QWidget* parent)
{
    auto* line = new YvVerticalLine(parent);
    line->setFixedSize(3, 28);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, YvApplicationHelper::palette(line).color(YvPalette::ItemBackground));
    line->setPalette(palette);
    // Makes Qt fill the line with the Window colour set above.
    line->setAutoFillBackground(true);
    row->addWidget(line);
}
