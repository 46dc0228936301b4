// LoadingWidget: a 30 x 30 spinner in a 100 x 100 label, centred, turning from the start.
#include "loadingwidget.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvspinner.h"

#include <QHBoxLayout>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSpinner;

// Nests two centring layouts, so that the label stays in the middle of whatever size the widget
// gets and the spinner in the middle of the label.
LoadingWidget::LoadingWidget(QWidget* parent) : QWidget(parent)
{
    auto* label = new YvLabel(this);
    label->setFixedSize(100, 100);
    auto* spinner = new YvSpinner(label);
    spinner->setFixedSize(30, 30);
    spinner->start();

    // Without this inner layout the spinner would sit in the label's top left corner.
    auto* labelLayout = new QHBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->addWidget(spinner, 0, Qt::AlignCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignCenter);
}
