// The toolkit's label: elides a one-line text that does not fit, and takes its text colour from a colour type.
#pragma once

#include "zarn/gui/yvpalette.h"

#include <QLabel>

namespace Zarn {
namespace Widget {

class YvLabel : public QLabel
{
    Q_OBJECT

public:
    explicit YvLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    explicit YvLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Applies to plain one-line texts; text() keeps the whole text.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }

    using QLabel::setForegroundRole;
    // Text colour of the toolkit palette's type, set again on every theme change.
    void setForegroundRole(Gui::YvPalette::ColorType type);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool elides() const;
    void applyColorType();

    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    Gui::YvPalette::ColorType m_colorType = Gui::YvPalette::NoType;
};

} // namespace Widget
} // namespace Zarn
