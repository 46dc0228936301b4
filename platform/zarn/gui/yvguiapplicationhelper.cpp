// YvGuiApplicationHelper: theme type, its change signal, the theme's palette colours and colour arithmetic.
#include "zarn/gui/yvguiapplicationhelper.h"

#include <QGuiApplication>

namespace Zarn {
namespace Gui {

namespace {

// Keeps the application's light or dark theme and derives palettes and adjusted colours from it.
// The starting theme comes from the brightness of the application palette's window colour;
// afterwards setThemeType changes it and signals the change. applicationPalette reads the stored
// theme at each call, so a palette made earlier keeps its old colours until it is requested again.
struct ThemeColor
{
    YvPalette::ColorType type;
    QColor light;
    QColor dark;
};

const ThemeColor kThemeColors[] = {
    // Translucent, so that an item drawn over any background stays readable and selection can deepen it.
    {YvPalette::ItemBackground, QColor(0, 0, 0, 15), QColor(255, 255, 255, 15)},
    {YvPalette::TextTitle, QColor(0x00, 0x1A, 0x2E), QColor(0xC0, 0xC6, 0xD4)},
    {YvPalette::TextTips, QColor(0x8A, 0xA1, 0xB4), QColor(0x6D, 0x7C, 0x88)},
    {YvPalette::TextWarning, QColor(0xFF, 0x57, 0x36), QColor(0x9A, 0x2F, 0x2F)},
    {YvPalette::TextLively, QColor(0x00, 0x81, 0xFF), QColor(0x00, 0x59, 0xD2)},
    {YvPalette::LightLively, QColor(0x25, 0xB7, 0xFF), QColor(0x00, 0x59, 0xD2)},
    {YvPalette::DarkLively, QColor(0x14, 0x6E, 0xFF), QColor(0x00, 0x42, 0xA0)},
    {YvPalette::FrameBorder, QColor(0, 0, 0, 20), QColor(255, 255, 255, 20)},
    {YvPalette::PlaceholderText, QColor(0x85, 0x85, 0x85), QColor(0x55, 0x55, 0x55)},
    {YvPalette::FrameShadowBorder, QColor(0, 0, 0, 25), QColor(0, 0, 0, 50)},
    {YvPalette::ObviousBackground, QColor(0xE0, 0xE0, 0xE0), QColor(0x20, 0x20, 0x20)},
};

// Moves value by a percentage of the whole range, not of value itself, and clamps to 0..range.
// With range 255, value 15 and 10 percent give 15 + 25 = 40, the division dropping the fraction;
// value 200 and 50 percent give 327, clamped to 255.
int shifted(int value, int range, qint8 percent)
{
    return qBound(0, value + range * percent / 100, range);
}

} // namespace

YvGuiApplicationHelper::YvGuiApplicationHelper() : m_themeType(toColorType(QGuiApplication::palette().window().color()))
{
    // Lets ColorType travel as a signal argument through queued connections.
    qRegisterMetaType<ColorType>();
}

YvGuiApplicationHelper* YvGuiApplicationHelper::instance()
{
    static YvGuiApplicationHelper* helper = new YvGuiApplicationHelper;
    return helper;
}

YvPalette YvGuiApplicationHelper::applicationPalette(const QPalette& base) const
{
    YvPalette palette(base);
    for (const ThemeColor& color : kThemeColors) {
        // Any theme other than DarkType takes the light column, UnknownType included.
        palette.setColor(QPalette::All, color.type, m_themeType == DarkType ? color.dark : color.light);
    }
    // The theme's most contrasting text, as tiles draw their names.
    palette.setColor(QPalette::All, QPalette::BrightText, m_themeType == DarkType ? Qt::white : Qt::black);
    return palette;
}

YvGuiApplicationHelper::ColorType YvGuiApplicationHelper::toColorType(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // The weights add up to 1000, so the result stays within 0 to 255. Pure green gives 149 and
    // counts as light, pure blue gives 29 and counts as dark.
    const int brightness = (rgb.red() * 299 + rgb.green() * 587 + rgb.blue() * 114) / 1000;
    return brightness < 128 ? DarkType : LightType;
}

QColor YvGuiApplicationHelper::adjustColor(const QColor& base, qint8 hueFloat, qint8 saturationFloat,
                                           qint8 lightnessFloat, qint8 redFloat, qint8 greenFloat, qint8 blueFloat,
                                           qint8 alphaFloat)
{
    QColor hsl = base.toHsl();
    // An achromatic colour has no hue to move.
    const int hue = hsl.hslHue() < 0 ? hsl.hslHue() : shifted(hsl.hslHue(), 359, hueFloat);
    hsl.setHsl(hue, shifted(hsl.hslSaturation(), 255, saturationFloat), shifted(hsl.lightness(), 255, lightnessFloat),
               shifted(hsl.alpha(), 255, alphaFloat));
    QColor rgb = hsl.toRgb();
    // The RGB shifts act on the result of the HSL shifts. Alpha was already moved there and must
    // be passed on, because setRgb would otherwise make the colour opaque.
    rgb.setRgb(shifted(rgb.red(), 255, redFloat), shifted(rgb.green(), 255, greenFloat),
               shifted(rgb.blue(), 255, blueFloat), rgb.alpha());
    return rgb;
}

void YvGuiApplicationHelper::setThemeType(ColorType type)
{
    if (type == m_themeType) {
        return;
    }
    // Stored before the signal, so that slots asking for the theme or a palette get the new one.
    m_themeType = type;
    emit themeTypeChanged(type);
}

} // namespace Gui
} // namespace Zarn
