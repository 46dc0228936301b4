// The toolkit's application-wide theme (light or dark) and its colour rules.
#pragma once

#include "zarn/gui/yvpalette.h"

#include <QColor>
#include <QObject>

namespace Zarn {
namespace TestHooks {
void setThemeType(int type);
} // namespace TestHooks

namespace Gui {

class YvGuiApplicationHelper : public QObject
{
    Q_OBJECT

public:
    enum ColorType
    {
        UnknownType = 0,
        LightType = 1,
        DarkType = 2
    };
    Q_ENUM(ColorType)

    // Made on the first call; GUI thread only.
    static YvGuiApplicationHelper* instance();

    ColorType themeType() const { return m_themeType; }
    // base with the colour types of the current theme and its bright text.
    YvPalette applicationPalette(const QPalette& base) const;

    // Dark when the colour's perceived brightness is below the middle of the range.
    static ColorType toColorType(const QColor& color);
    // Each factor moves its channel by that percentage (-100 to 100) of the channel's range, clamped to it.
    static QColor adjustColor(const QColor& base, qint8 hueFloat, qint8 saturationFloat, qint8 lightnessFloat,
                              qint8 redFloat, qint8 greenFloat, qint8 blueFloat, qint8 alphaFloat);

signals:
    void themeTypeChanged(Zarn::Gui::YvGuiApplicationHelper::ColorType themeType);

private:
    YvGuiApplicationHelper();
    // Emits themeTypeChanged when type differs from the current one.
    void setThemeType(ColorType type);
    friend void Zarn::TestHooks::setThemeType(int type);

    ColorType m_themeType;
};

} // namespace Gui
} // namespace Zarn
