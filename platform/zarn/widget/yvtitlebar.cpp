// YvTitlebar: a 50-pixel row of icon, title and close button.
#include "zarn/widget/yvtitlebar.h"

#include "zarn/widget/iconpixmap_p.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QHBoxLayout>

namespace Zarn {
namespace Widget {

namespace {
// Lays out icon, title and close button in a bar of fixed height that stretches sideways; the
// setters only update the two labels, and a click closes whichever window holds the bar.
constexpr int kHeight = 50;
constexpr int kIconEdge = 32;
} // namespace

YvTitlebar::YvTitlebar(QWidget* parent)
    : QFrame(parent), m_iconLabel(new YvLabel(this)), m_titleLabel(new YvLabel(this)),
      m_closeButton(new YvWindowCloseButton(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_iconLabel->setFixedSize(kIconEdge, kIconEdge);
    m_iconLabel->hide();
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Lets a long title shrink instead of forcing the window wider.
    m_titleLabel->setElideMode(Qt::ElideRight);
    m_closeButton->setIconSize(QSize(kHeight, kHeight));
    // window() is looked up at the click, so the bar may be moved to another window after
    // construction.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { window()->close(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    // Takes all spare width, so the title is centred between its neighbours, not across the whole
    // bar.
    row->addWidget(m_titleLabel, 1);
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
}

void YvTitlebar::setIcon(const QIcon& icon)
{
    m_iconLabel->setPixmap(Internal::iconPixmap(icon, QSize(kIconEdge, kIconEdge), m_iconLabel));
    m_iconLabel->setVisible(!icon.isNull());
}

void YvTitlebar::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

QString YvTitlebar::title() const
{
    return m_titleLabel->text();
}

} // namespace Widget
} // namespace Zarn
