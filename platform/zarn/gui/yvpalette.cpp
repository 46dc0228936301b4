// YvPalette: the toolkit's colour types kept beside Qt's palette, per colour group.
#include "zarn/gui/yvpalette.h"

namespace Zarn {
namespace Gui {

// Stores and looks up the toolkit's brushes by colour group and type. Reading and writing both
// turn Current into a real group and check bounds before indexing the table.
YvPalette::YvPalette(const QPalette& palette) : QPalette(palette) {}

QPalette::ColorGroup YvPalette::resolved(ColorGroup group) const
{
    return group == Current ? currentColorGroup() : group;
}

const QBrush& YvPalette::brush(ColorGroup group, ColorType type) const
{
    const ColorGroup actual = resolved(group);
    if (actual >= NColorGroups || type >= NColorTypes) {
        // Groups that are no table row, such as All, and unknown types read the NoType slot
        // instead.
        return m_brushes[Active][NoType];
    }
    return m_brushes[actual][type];
}

void YvPalette::setBrush(ColorGroup group, ColorType type, const QBrush& brush)
{
    if (type >= NColorTypes) {
        return;
    }
    // Handled first, since All lies beyond NColorGroups and the check below would drop it.
    if (group == All) {
        for (int each = 0; each < NColorGroups; ++each) {
            m_brushes[each][type] = brush;
        }
        return;
    }
    const ColorGroup actual = resolved(group);
    if (actual < NColorGroups) {
        m_brushes[actual][type] = brush;
    }
}

} // namespace Gui
} // namespace Zarn
