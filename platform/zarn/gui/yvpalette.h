// The toolkit's palette: Qt's colour roles plus the toolkit's own colour types.
#pragma once

#include <QBrush>
#include <QPalette>

namespace Zarn {
namespace Gui {

// Extends QPalette with a second table of brushes, indexed by colour group and ColorType. Colours
// are read from those brushes and written as new ones, so brush and colour calls share one store.
// The using declarations keep Qt's role overloads callable beside the ColorType ones.
class YvPalette : public QPalette
{
public:
    enum ColorType
    {
        NoType,
        ItemBackground,
        TextTitle,
        TextTips,
        TextWarning,
        TextLively,
        LightLively,
        DarkLively,
        FrameBorder,
        PlaceholderText,
        FrameShadowBorder,
        ObviousBackground,
        // Sizes the table and bounds the checks, so new types belong before it.
        NColorTypes
    };

    YvPalette() = default;
    // Copies Qt's roles only; the toolkit's brushes stay default until set.
    explicit YvPalette(const QPalette& palette);

    using QPalette::brush;
    using QPalette::color;
    using QPalette::setBrush;
    using QPalette::setColor;

    const QBrush& brush(ColorGroup group, ColorType type) const;
    const QBrush& brush(ColorType type) const { return brush(currentColorGroup(), type); }
    const QColor& color(ColorGroup group, ColorType type) const { return brush(group, type).color(); }
    const QColor& color(ColorType type) const { return brush(type).color(); }
    // QPalette::All sets every group, QPalette::Current the current one.
    void setBrush(ColorGroup group, ColorType type, const QBrush& brush);
    void setColor(ColorGroup group, ColorType type, const QColor& color) { setBrush(group, type, QBrush(color)); }

private:
    ColorGroup resolved(ColorGroup group) const;

    // Lost when the object is copied into a plain QPalette.
    QBrush m_brushes[NColorGroups][NColorTypes];
};

} // namespace Gui
} // namespace Zarn
