// PaintedElision: the ink of a grabbed text compared column by column with the whole text laid out in its own
// direction, and the ellipsis found among it.
#include "paintedelision.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>
#include <QtMath>

#include <algorithm>
#include <optional>

namespace {

const QString kEllipsis(QChar(0x2026));
// Below this difference from the background a pixel holds no ink worth reading.
constexpr int kFaintestInk = 32;
// The columns that end an agreeing run: one odd column is noise of anti-aliasing, three are another glyph.
constexpr int kDisagreeingRun = 3;
// How far the ink where an ellipsis is found may differ from the ellipsis's, as a share of its ink.
constexpr float kMarkLeeway = 0.35f;
// An ellipsis lands a fraction of a pixel off the pixel grid: it is looked for as drawn at each of these offsets.
constexpr qreal kSubpixelSteps[] = {0, 0.25, 0.5, 0.75};
// An ellipsis takes the script of the run it ends, and the face may change with it: it is looked for as drawn alone
// and after an Arabic letter mark, which draws nothing.
const QString kEllipsisContexts[] = {QString(), QStringLiteral("\u061C")};
// How many rows the ellipsis alone may sit off its place in the whole text, whose line a fallback face can heighten.
constexpr int kBaselineReach = 2;

// Which pixels of a picture carry ink: those that differ from its background, its most frequent colour, by at least
// half as much as the most different one.
class Ink
{
public:
    explicit Ink(const QImage& picture)
    {
        const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_width = image.width();
        m_height = image.height();
        m_set.fill(false, m_width * m_height);
        m_levels.fill(0, m_width * m_height);
        const QRgb background = mostFrequent(image);
        QVector<int> differences(m_width * m_height);
        int strongest = 0;
        for (int y = 0; y < m_height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < m_width; ++x) {
                const int difference = distance(line[x], background);
                differences[y * m_width + x] = difference;
                strongest = qMax(strongest, difference);
            }
        }
        if (strongest < kFaintestInk) {
            return;
        }
        for (int i = 0; i < differences.size(); ++i) {
            m_set[i] = differences.at(i) * 2 >= strongest;
            m_levels[i] = float(differences.at(i)) / strongest;
        }
        for (int x = 0; x < m_width; ++x) {
            for (int y = 0; y < m_height; ++y) {
                if (at(x, y)) {
                    m_left = qMin(m_left, x);
                    m_right = qMax(m_right, x);
                    m_top = qMin(m_top, y);
                    m_bottom = qMax(m_bottom, y);
                }
            }
        }
    }

    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height && m_set.at(y * m_width + x); }
    // How much ink covers a pixel, from 0 to 1.
    float level(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < m_width && y < m_height ? m_levels.at(y * m_width + x) : 0;
    }
    bool isEmpty() const { return m_right < m_left; }
    int left() const { return m_left; }
    int right() const { return m_right; }
    int top() const { return m_top; }
    int bottom() const { return m_bottom; }
    int inkWidth() const { return m_right - m_left + 1; }
    int height() const { return m_height; }

private:
    static QRgb mostFrequent(const QImage& image)
    {
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                ++counts[line[x]];
            }
        }
        QRgb frequent = 0;
        int most = -1;
        for (auto count = counts.constBegin(); count != counts.constEnd(); ++count) {
            if (count.value() > most) {
                most = count.value();
                frequent = count.key();
            }
        }
        return frequent;
    }

    static int distance(QRgb a, QRgb b)
    {
        return std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)),
                         qAbs(qAlpha(a) - qAlpha(b))});
    }

    int m_width = 0;
    int m_height = 0;
    QVector<bool> m_set;
    QVector<float> m_levels;
    int m_left = INT_MAX;
    int m_right = -1;
    int m_top = INT_MAX;
    int m_bottom = -1;
};

// A picture of text on one line in its own direction, black on white, shifted right by offset device pixels.
QImage laidOut(const QString& text, const QFont& font, qreal ratio, qreal offset = 0)
{
    const QFontMetricsF metrics(font);
    const qreal margin = metrics.height();
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(metrics.horizontalAdvance(text) + 1);
    layout.endLayout();
    const QSizeF size(line.naturalTextWidth() + 2 * margin, 3 * metrics.height());
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // Every text stands on the same baseline, whatever faces its line takes.
    layout.draw(&painter, QPointF(margin + offset / ratio, 2 * metrics.height() - line.ascent()));
    return image;
}

// A run of columns of a picture's ink, read from its first column in the direction step.
struct Stretch
{
    int first;
    int step;
    int columns;
};

// How many columns of a stretch of painted agree with whole read from its column start in the same direction, at
// the best of shifts of a pixel across and of up to reach rows from dy: up to where a run of columns disagrees.
int agreeingColumns(const Ink& painted, const Stretch& stretch, const Ink& whole, int start, int dy, int reach)
{
    int best = 0;
    for (int shiftY = dy - reach; shiftY <= dy + reach; ++shiftY) {
        for (int shiftX = -1; shiftX <= 1; ++shiftX) {
            int agreeing = 0;
            int disagreeing = 0;
            for (int column = 0; column < stretch.columns && disagreeing < kDisagreeingRun; ++column) {
                const int px = stretch.first + stretch.step * column;
                const int wx = start + stretch.step * column + shiftX;
                int differing = 0;
                int inked = 0;
                for (int y = 0; y < painted.height(); ++y) {
                    const bool a = painted.at(px, y);
                    const bool b = whole.at(wx, y + shiftY);
                    differing += a != b;
                    inked += a || b;
                }
                if (differing > 1 + inked / 4) {
                    ++disagreeing;
                } else {
                    disagreeing = 0;
                    agreeing = column + 1;
                }
            }
            best = qMax(best, agreeing);
        }
    }
    return best;
}

// An ellipsis found in a picture's ink: its columns, the row its dots' ink starts at, and the row it starts at in a
// text laid out alone.
struct Mark
{
    int left;
    int right;
    int top;
    int laidTop;
};

// Where painted shows an ellipsis drawn in font.
QList<Mark> ellipses(const Ink& painted, const QFont& font, qreal ratio)
{
    QList<Mark> found;
    QList<QPair<QString, qreal>> drawings;
    for (const QString& context : kEllipsisContexts) {
        for (const qreal offset : kSubpixelSteps) {
            drawings.append({context + kEllipsis, offset});
        }
    }
    for (const auto& drawing : qAsConst(drawings)) {
        const Ink mark(laidOut(drawing.first, font, ratio, drawing.second));
        float inked = 0;
        for (int x = mark.left(); x <= mark.right(); ++x) {
            for (int y = mark.top(); y <= mark.bottom(); ++y) {
                inked += mark.level(x, y);
            }
        }
        // A faint dot at an end of the ink may stand past what counts as ink.
        for (int x = painted.left() - mark.inkWidth(); x <= painted.right() + 1; ++x) {
            for (int y = -1; y < painted.height(); ++y) {
                float differing = 0;
                for (int mx = mark.left() - 1; mx <= mark.right() + 1 && differing <= inked * kMarkLeeway; ++mx) {
                    for (int my = mark.top() - 1; my <= mark.bottom() + 1; ++my) {
                        differing +=
                            qAbs(mark.level(mx, my) - painted.level(x + mx - mark.left(), y + my - mark.top()));
                    }
                }
                const Mark candidate{x, x + mark.inkWidth() - 1, y, mark.top()};
                const bool known = std::any_of(found.cbegin(), found.cend(), [&](const Mark& other) {
                    return other.left <= candidate.right && candidate.left <= other.right;
                });
                if (differing <= inked * kMarkLeeway && !known) {
                    found.append(candidate);
                }
            }
        }
    }
    return found;
}

// The first column with ink from column from on, in the direction step, up to column to; to past it without one.
int firstInked(const Ink& ink, int from, int to, int step)
{
    for (int x = from; step > 0 ? x <= to : x >= to; x += step) {
        for (int y = 0; y < ink.height(); ++y) {
            if (ink.at(x, y)) {
                return x;
            }
        }
    }
    return to + step;
}

// What an elision shows beside an ellipsis on one side: a stretch that must be the whole text's end on that side.
struct Beside
{
    QString side;
    Stretch stretch;
    int wholeEnd;   // the whole text's ink column on that side
    int wholeOther; // and on the other side
};

// How far the ink beside an ellipsis departs from the whole text: the columns that no end of it accounts for, and
// why; no columns where it reads right.
struct Departure
{
    int columns = 0;
    QString why;
};

// How the ink beside an ellipsis on one side departs from the whole text's end on that side, past allowance columns
// next to the ellipsis (for the glyph that the cut reshapes).
Departure besideDeparture(const Ink& painted, const Ink& whole, const Beside& beside, int dy, int allowance)
{
    const int shown = beside.stretch.columns;
    const int agreeing =
        shown > 0 ? agreeingColumns(painted, beside.stretch, whole, beside.wholeEnd, dy, kBaselineReach) : 0;
    if (shown - agreeing <= allowance) {
        return {};
    }
    // Read from the ellipsis outwards: does it stand beside the whole text's other end?
    const int nearEdge = beside.stretch.first + beside.stretch.step * (shown - 1);
    const Stretch inwards{nearEdge, -beside.stretch.step, shown};
    const int other = agreeingColumns(painted, inwards, whole, beside.wholeOther, dy, kBaselineReach);
    QString why =
        QStringLiteral("%1 of it %2 of %3 px show the whole text's %1 end").arg(beside.side).arg(agreeing).arg(shown);
    if (other > agreeing) {
        why += QStringLiteral(", while %1 px beside the \"…\" show its other end").arg(other);
    }
    return {shown - agreeing, why};
}

// Where mark stands in the ink: at an end when no more than a glyph of ink lies beyond it.
QString placeOf(const Mark& mark, const Ink& painted, int glyph)
{
    if (mark.left - painted.left() <= glyph) {
        return QStringLiteral("at the left");
    }
    if (painted.right() - mark.right <= glyph) {
        return QStringLiteral("at the right");
    }
    return QStringLiteral("in the middle");
}

// How the ink of painted beside mark departs from whole with the span under mark left out.
Departure markDeparture(const Ink& painted, const Ink& whole, const Mark& mark, int dy, int allowance)
{
    const int leftEdge = firstInked(painted, mark.left - 1, painted.left(), -1);
    const int rightEdge = firstInked(painted, mark.right + 1, painted.right(), 1);
    const Beside left{
        QStringLiteral("left"), {painted.left(), 1, leftEdge - painted.left() + 1}, whole.left(), whole.right()};
    const Beside right{
        QStringLiteral("right"), {painted.right(), -1, painted.right() - rightEdge + 1}, whole.right(), whole.left()};
    Departure departure;
    QStringList whys;
    for (const Beside& beside : {left, right}) {
        const Departure side = besideDeparture(painted, whole, beside, dy, allowance);
        departure.columns += side.columns;
        if (!side.why.isEmpty()) {
            whys.append(side.why);
        }
    }
    if (departure.columns > 0) {
        departure.why = QStringLiteral("\"…\" drawn %1 does not stand where its whole text is cut: %2")
                            .arg(placeOf(mark, painted, allowance), whys.join(QStringLiteral("; ")));
    }
    return departure;
}

} // namespace

namespace PaintedElision {

QString fault(const QImage& grab, const QRect& area, const QFont& font, const QString& whole)
{
    const qreal ratio = grab.devicePixelRatio();
    const QRect device(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    const Ink painted(grab.copy(device));
    const Ink laid(laidOut(whole, font, ratio));
    if (painted.isEmpty() || laid.isEmpty()) {
        return {};
    }
    // A text shown whole has no ellipsis to look for.
    const Stretch all{painted.left(), 1, painted.inkWidth()};
    if (qAbs(painted.inkWidth() - laid.inkWidth()) <= 1 &&
        agreeingColumns(painted, all, laid, laid.left(), laid.top() - painted.top(), 1) == painted.inkWidth()) {
        return {};
    }
    const QList<Mark> marks = ellipses(painted, font, ratio);
    // Next to the ellipsis the cut may reshape a glyph of a joining script.
    const int allowance = qCeil(QFontMetricsF(font).height() * ratio);
    // Of the ellipses found (dots of letters may look like one), the one that the whole text explains best.
    std::optional<Departure> closest;
    for (const Mark& mark : marks) {
        const Departure departure = markDeparture(painted, laid, mark, mark.laidTop - mark.top, allowance);
        if (!closest || departure.columns < closest->columns) {
            closest = departure;
        }
    }
    return closest ? closest->why : QString();
}

} // namespace PaintedElision
