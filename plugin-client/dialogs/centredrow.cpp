// centredRow: stretch, widget, stretch.
#include "centredrow.h"

#include <QHBoxLayout>

// The equal stretches share the spare width; the caller must place the parentless row.
QHBoxLayout* centredRow(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}
