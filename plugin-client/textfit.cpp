// TextFit: line layout of wrapped texts and the search for the longest part of a name that still fits.
#include "textfit.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>

namespace TextFit {

namespace {

Lines laidOut(const QString& text, const QFont& font, qreal width, QTextOption::WrapMode mode)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    Lines result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++result.count;
        result.widest = qMax(result.widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return result;
}

} // namespace

Lines wrapped(const QString& text, const QFont& font, qreal width)
{
    return laidOut(text, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
}

int linesIn(const QFont& font, int height)
{
    const QFontMetrics metrics(font);
    // Latin capitals and descenders and a CJK ideograph span the letters' height.
    const QRect ink = metrics.tightBoundingRect(QStringLiteral("Ag\u4e2d"));
    const int inkHeight = metrics.height() - qMax(0, metrics.ascent() + ink.top()) -
                          qMax(0, metrics.height() - metrics.ascent() - ink.bottom() - 1);
    return qMax(1, 1 + (height - inkHeight) / metrics.lineSpacing());
}

bool fitsLabel(const QString& text, const QFont& font, int width, int maxLines)
{
    const Lines lines = laidOut(text, font, width, QTextOption::WordWrap);
    // Whole pixels, as the labels' texts are elided.
    return lines.count <= maxLines && qFloor(lines.widest) <= width;
}

QString withNameFitted(const std::function<QString(const QString&)>& compose, const QString& name,
                       Qt::TextElideMode mode, const QFont& font, const std::function<bool(const QString&)>& fits)
{
    // A name within other text is isolated, its ellipsis inside, so that it is read and cut in its own direction;
    // a name alone is a paragraph of its own.
    const bool within = compose(name) != name;
    const auto placed = [&](const QString& shown) { return compose(within ? isolatedName(shown) : shown); };
    const QString whole = placed(name);
    if (fits(whole)) {
        return whole;
    }
    const QFontMetrics metrics(font);
    const auto elided = [&](int width) { return placed(metrics.elidedText(name, mode, width)); };
    // The widest elision of name whose text fits: fitting only gets harder as the name grows.
    int low = 0;
    int high = metrics.horizontalAdvance(name);
    QString best = elided(0);
    while (low <= high) {
        const int middle = (low + high) / 2;
        const QString candidate = elided(middle);
        if (fits(candidate)) {
            best = candidate;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

QString fittedInLabel(const std::function<QString(const QString&)>& compose, const QString& name,
                      Qt::TextElideMode mode, const QFont& font, int width, int maxLines)
{
    return withNameFitted(compose, name, mode, font,
                          [&](const QString& text) { return fitsLabel(text, font, width, maxLines); });
}

QString nameInLabel(const QString& name, Qt::TextElideMode mode, const QFont& font, int width, int maxLines)
{
    return fittedInLabel([](const QString& shown) { return shown; }, name, mode, font, width, maxLines);
}

QString isolatedName(const QString& name)
{
    constexpr QChar kFirstStrongIsolate(0x2068);
    constexpr QChar kPopDirectionalIsolate(0x2069);
    return name.isRightToLeft() ? kFirstStrongIsolate + name + kPopDirectionalIsolate : name;
}

QString visibleName(const QString& name)
{
    if (name.isEmpty() || !name.trimmed().isEmpty()) {
        return name;
    }
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString wholeTextTip(const QString& whole)
{
    return whole.isEmpty() ? QString() : Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal);
}

QString toolTip(const QString& shown, const QString& whole)
{
    return shown == whole ? QString() : wholeTextTip(whole);
}

} // namespace TextFit
