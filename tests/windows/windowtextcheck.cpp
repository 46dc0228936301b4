// WindowTextCheck: measures the texts of a window's labels and buttons with their own fonts and compares their
// places.
#include "windowtextcheck.h"

#include "drawingfaces.h"
#include "paintedelision.h"
#include "paintedpictures.h"
#include "utils.h"
#include "zarn/widget/yvlabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr int kUnbounded = 1 << 20;

struct Shown
{
    QWidget* widget;
    QString text;
    QRect visible; // of the widget, in window coordinates
    QRect drawn;   // what it paints there: a label's text or picture, a whole button, a line
    bool picture;
    bool line = false;
};

QString describe(const QWidget* widget, const QString& text)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char(' ') + widget->objectName();
    }
    return QStringLiteral("%1 \"%2\"").arg(name, text.simplified());
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

bool scrolls(const QScrollBar* bar, Qt::ScrollBarPolicy policy)
{
    return policy != Qt::ScrollBarAlwaysOff && bar->maximum() > bar->minimum();
}

QRect rectIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget == window ? QPoint(0, 0) : widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The part of widget, in window coordinates, that its ancestors let through. Inside the viewport of a scroll area
// that can scroll in a direction nothing clips in that direction: the user scrolls to the rest.
QRect visibleRect(const QWidget* widget, const QWidget* window)
{
    QRect visible = rectIn(widget, window);
    bool scrollsAcross = false;
    bool scrollsDown = false;
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(ancestor->parentWidget());
        if (area && area->viewport() == ancestor) {
            scrollsAcross = scrollsAcross || scrolls(area->horizontalScrollBar(), area->horizontalScrollBarPolicy());
            scrollsDown = scrollsDown || scrolls(area->verticalScrollBar(), area->verticalScrollBarPolicy());
        }
        QRect clip = rectIn(ancestor, window);
        if (scrollsAcross) {
            clip.setLeft(-kUnbounded);
            clip.setRight(kUnbounded);
        }
        if (scrollsDown) {
            clip.setTop(-kUnbounded);
            clip.setBottom(kUnbounded);
        }
        visible &= clip;
        if (ancestor == window) {
            break;
        }
    }
    return visible;
}

// The part of widget, in window coordinates, that is on screen now: every ancestor clips, a scrolled viewport too.
QRect onScreenRect(const QWidget* widget, const QWidget* window)
{
    QRect shown = rectIn(widget, window);
    for (const QWidget* ancestor = widget->parentWidget(); ancestor && shown.isValid();
         ancestor = ancestor->parentWidget()) {
        shown &= rectIn(ancestor, window);
        if (ancestor == window) {
            break;
        }
    }
    return shown;
}

bool isRich(const QLabel* label)
{
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

QString plainText(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The text's size as the label lays it out in area: as wide as its widest line's advance, as high as its lines.
QSize textSize(const QLabel* label, const QRect& area)
{
    if (isRich(label)) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        document.setTextWidth(label->wordWrap() ? area.width() : -1);
        return QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
    }
    QString text = label->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->wordWrap() ? area.width() : kUnbounded);
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const int width = label->wordWrap() ? area.width() : kUnbounded;
    const int height =
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, width, kUnbounded), flags, label->text()).height();
    // Whole pixels: QFontMetrics::elidedText may leave a text a fraction of a pixel wider than asked.
    return QSize(qFloor(widest), height);
}

// A font's line is taller than its letters (the shared font's 14 px lines are 22 px high): above and below the
// text's ink the line may run past the widget without cutting anything.
QMargins inkSlack(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    const QRect ink = metrics.tightBoundingRect(plainText(text).simplified());
    if (ink.isEmpty()) {
        return {};
    }
    return QMargins(0, qMax(0, metrics.ascent() + ink.top()), 0,
                    qMax(0, metrics.height() - metrics.ascent() - ink.bottom() - 1));
}

// The characters that a reader sees: without the invisible ones that steer shaping and direction (the joiner that
// keeps a cut Arabic letter joined to the ellipsis, the marks that isolate a name).
QString visibleCharacters(const QString& text)
{
    QString visible;
    for (const QChar character : text) {
        if (character.category() != QChar::Other_Format) {
            visible.append(character);
        }
    }
    return visible;
}

// A text cut with an ellipsis must carry the whole text as its tooltip: what stands before and after the ellipsis
// begins and ends it.
QString elisionFault(const QWidget* widget, const QString& painted)
{
    // Format characters (a zero-width joiner keeps a cut Arabic letter joined to the ellipsis) are not drawn.
    // Chinese writes its own ellipsis twice ("正在打开……"); eliding puts one.
    const QString shown = visibleCharacters(painted).remove(QStringLiteral("\u2026\u2026"));
    const int ellipsis = shown.indexOf(QChar(0x2026));
    if (ellipsis < 0) {
        return {};
    }
    const QString whole = visibleCharacters(plainText(widget->toolTip()));
    if (whole.isEmpty()) {
        return describe(widget, shown) + QStringLiteral(": elided without a tooltip");
    }
    if (!whole.startsWith(shown.left(ellipsis)) || !whole.endsWith(shown.mid(ellipsis + 1))) {
        return describe(widget, shown) + QStringLiteral(": tooltip \"%1\" is not its whole text").arg(whole);
    }
    return {};
}

QRect labelArea(const QLabel* label)
{
    return label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
}

// A text that reads right to left starts at the label's right edge unless the label centres it.
QString alignmentFault(const QLabel* label)
{
    // An isolated name reads in its own direction.
    const QString text = visibleCharacters(plainText(label->text()));
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    if (!text.isRightToLeft() || horizontal & Qt::AlignHCenter) {
        return {};
    }
    const Qt::Alignment shown = QStyle::visualAlignment(label->layoutDirection(), horizontal);
    if (shown & Qt::AlignRight) {
        return {};
    }
    return describe(label, label->text()) + QStringLiteral(": right-to-left text aligned to the left");
}

// The whole text of a one-line label that elides: a toolkit label's own text when it elides it, or the tooltip of a
// text shown with an ellipsis; none for any other label.
std::optional<QString> elidedWhole(const QLabel* label)
{
    if (label->wordWrap() || isRich(label) || label->text().isEmpty()) {
        return std::nullopt;
    }
    const auto* toolkitLabel = qobject_cast<const Zarn::Widget::YvLabel*>(label);
    if (toolkitLabel && toolkitLabel->elideMode() != Qt::ElideNone) {
        return label->text();
    }
    const QString tip = plainText(label->toolTip());
    if (label->text().contains(QChar(0x2026)) && !tip.isEmpty()) {
        return tip;
    }
    return std::nullopt;
}

// Where the grab shows the label's ellipsis and which ends of its whole text beside it.
QString paintedElisionFault(const QLabel* label, const QWidget* window, const QImage& grab)
{
    const std::optional<QString> whole = elidedWhole(label);
    if (!whole) {
        return {};
    }
    const QString fault = PaintedElision::fault(grab, labelArea(label).translated(rectIn(label, window).topLeft()),
                                                label->font(), *whole);
    return fault.isEmpty() ? fault : describe(label, *whole) + QStringLiteral(": ") + fault;
}

// A toolkit label that elides its one line itself reads right once its tooltip holds the text.
bool elidesWithTooltip(const QLabel* label)
{
    const auto* toolkitLabel = qobject_cast<const Zarn::Widget::YvLabel*>(label);
    const bool elides =
        toolkitLabel && toolkitLabel->elideMode() != Qt::ElideNone && !label->wordWrap() && !isRich(label);
    return elides && visibleCharacters(plainText(label->toolTip())) == visibleCharacters(label->text());
}

// Where the label's text lies in the label: its ink, laid out and aligned as the label does.
QRect labelText(const QLabel* label)
{
    const QRect area = labelArea(label);
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), textSize(label, area), area)
        .marginsRemoved(inkSlack(label->font(), label->text()));
}

QRect labelPicture(const QLabel* label)
{
    const QRect area = labelArea(label);
    if (label->hasScaledContents()) {
        return area;
    }
    const QSize picture = label->pixmap()->size() / label->pixmap()->devicePixelRatioF();
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), picture, area);
}

QString labelFault(const QLabel* label, const QWidget* window, const QRect& visible)
{
    const QRect area = labelArea(label);
    const QRect text = labelText(label);
    const QRect shown = text.translated(rectIn(label, window).topLeft());
    if (area.contains(text) && visible.contains(shown)) {
        return elisionFault(label, plainText(label->text()));
    }
    if (elidesWithTooltip(label)) {
        return {};
    }
    const QRect room = visible & area.translated(rectIn(label, window).topLeft());
    return describe(label, label->text()) + QStringLiteral(": needs %1, has %2").arg(rectText(shown), rectText(room));
}

// What a plain-text label paints and how: a toolkit label's one elided line, or its text with the flags QLabel gives
// it (its own direction, wrapped where it wraps).
struct PaintedText
{
    QString text;
    int flags;
};

PaintedText paintedText(const QLabel* label)
{
    const auto* toolkitLabel = qobject_cast<const Zarn::Widget::YvLabel*>(label);
    if (elidedWhole(label) && toolkitLabel && toolkitLabel->elideMode() != Qt::ElideNone) {
        return {label->fontMetrics().elidedText(label->text(), toolkitLabel->elideMode(), labelArea(label).width()),
                int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()))};
    }
    const bool rightToLeft = label->text().isRightToLeft();
    int flags = int(QStyle::visualAlignment(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, label->alignment()));
    flags |= rightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    if (label->wordWrap()) {
        flags |= Qt::TextWordWrap;
    }
    return {label->text(), flags};
}

// Where a plain-text label's letters leave ink when it paints them without a clip, in its device pixels with its
// top-left corner at (0, 0); empty without ink. Pixels the letters' edges barely touch do not count.
QRect inkOfText(const QLabel* label)
{
    constexpr int kLeastInk = 64;
    const PaintedText painted = paintedText(label);
    const int room = 2 * label->fontMetrics().height();
    const qreal ratio = label->devicePixelRatioF();
    QImage image((label->size() + QSize(2 * room, 2 * room)) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(label->font());
    painter.setPen(Qt::black);
    // drawText clips a text taller than its rectangle itself, as the label's own painting does.
    painter.drawText(labelArea(label).translated(room, room), painted.flags | Qt::TextDontClip, painted.text);
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) >= kLeastInk) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink.translated(-QPoint(room, room) * ratio);
}

// The ink of a plain-text label's lines lies between the top and the bottom of the part of the label that is seen:
// no line loses the heads or feet of its letters to a label lower than the font's lines, or to an ancestor that clips
// it. (Across, the text's advance is judged: a letter's swash may reach a pixel past it.)
QString inkFault(const QLabel* label, const QWidget* window, const QRect& visible)
{
    if (isRich(label)) {
        return {};
    }
    const QRect ink = inkOfText(label);
    const qreal ratio = label->devicePixelRatioF();
    const QRect seen = visible.translated(-rectIn(label, window).topLeft());
    const int top = qRound(seen.top() * ratio);
    const int bottom = qRound((seen.bottom() + 1) * ratio) - 1;
    if (ink.isEmpty() || (ink.top() >= top && ink.bottom() <= bottom)) {
        return {};
    }
    return describe(label, label->text()) +
           QStringLiteral(": its lines leave ink from device px %1 to %2, the label shows %3 to %4")
               .arg(ink.top())
               .arg(ink.bottom())
               .arg(top)
               .arg(bottom);
}

QRect buttonContents(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->isFlat()) {
            option.features |= QStyleOptionButton::Flat;
        }
        if (push->isDefault()) {
            option.features |= QStyleOptionButton::DefaultButton;
        }
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (qobject_cast<const QCheckBox*>(button)) {
        return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    }
    if (qobject_cast<const QRadioButton*>(button)) {
        return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    }
    return button->rect();
}

QString buttonFault(const QAbstractButton* button, const QWidget* window, const QRect& visible)
{
    const QRect area = buttonContents(button);
    const QFontMetrics metrics(button->font());
    int width = metrics.horizontalAdvance(button->text());
    if (!button->icon().isNull() && !qobject_cast<const QCheckBox*>(button)) {
        width += button->iconSize().width() + 4;
    }
    const QRect text =
        QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, QSize(width, metrics.height()), area)
            .marginsRemoved(inkSlack(button->font(), button->text()));
    const QRect shown = text.translated(rectIn(button, window).topLeft());
    if (area.contains(text) && visible.contains(shown)) {
        return elisionFault(button, button->text());
    }
    return describe(button, button->text()) +
           QStringLiteral(": needs %1, has %2").arg(rectText(shown), rectText(visible));
}

// The family of the face that draws character with font.
QString drawingFace(const QFont& font, const QString& character)
{
    static QHash<QString, QString> faces;
    const QString key = font.key() + font.families().join(QLatin1Char(',')) + character;
    if (const auto found = faces.constFind(key); found != faces.constEnd()) {
        return *found;
    }
    const QString face = drawingFaces(font, character).value(0);
    faces.insert(key, face);
    return face;
}

bool isHan(uint character)
{
    return QChar::script(character) == QChar::Script_Han;
}

// Marks that both shared faces hold: narrow in the Latin face, full width in the CJK face.
bool isSharedMark(uint character)
{
    static const QVector<uint> marks{0x00B7, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026};
    return marks.contains(character);
}

// The nearest character on the side of at that step walks to which is neither such a mark nor a space; 0 at an end.
uint neighbourOf(const QVector<uint>& text, int at, int step)
{
    for (int i = at + step; i >= 0 && i < text.size(); i += step) {
        if (!isSharedMark(text.at(i)) && !QChar::isSpace(text.at(i))) {
            return text.at(i);
        }
    }
    return 0;
}

// Chinese text: a shared mark beside a Han character punctuates Chinese, and Chinese is set in the CJK face.
bool isChinesePunctuated(const QVector<uint>& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (isSharedMark(text.at(i)) && (isHan(neighbourOf(text, i, -1)) || isHan(neighbourOf(text, i, 1)))) {
            return true;
        }
    }
    return false;
}

// The shared face that must draw character: the first of the shared font's faces that holds it, the CJK face taken
// first in Chinese text; none when no face holds it.
QString sharedFace(uint character, bool chinese)
{
    static QList<QPair<QString, QRawFont>> faces;
    if (faces.isEmpty()) {
        for (const QString& family : Utils::sharedFontFamilies()) {
            QFont font(family);
            font.setPixelSize(14);
            faces.append({family, QRawFont::fromFont(font)});
        }
    }
    QList<QPair<QString, QRawFont>> order = faces;
    if (chinese) {
        std::reverse(order.begin(), order.end());
    }
    for (const auto& face : qAsConst(order)) {
        if (face.second.supportsCharacter(character)) {
            return face.first;
        }
    }
    return {};
}

// Every character that a face of the shared font holds is drawn from that face, not from the system's default; in
// Chinese text the quotes, ellipses and dashes take the CJK face's full-width forms.
QString faceFault(const QWidget* widget, const QString& text)
{
    const QVector<uint> characters = plainText(text).toUcs4();
    const bool chinese = isChinesePunctuated(characters);
    for (const uint character : characters) {
        if (QChar::isSpace(character) || QChar::category(character) == QChar::Other_Control ||
            QChar::category(character) == QChar::Other_Format) {
            continue;
        }
        const QString expected = sharedFace(character, chinese);
        const QString glyph = QString::fromUcs4(&character, 1);
        const QString drawn = expected.isEmpty() ? expected : drawingFace(widget->font(), glyph);
        if (drawn != expected) {
            return describe(widget, text) +
                   QStringLiteral(": \"%1\" drawn from %2, not from %3").arg(glyph, drawn, expected);
        }
    }
    return {};
}

// Chinese text takes full-width punctuation: no ASCII colon, comma, opening bracket or run of dots after a Han
// character, nor dots before one (a name's own brackets may close beside Chinese).
QString asciiPunctuationFault(const QWidget* widget, const QString& text)
{
    static const QRegularExpression ascii(QStringLiteral("(?<=\\p{Han})(\\.\\.\\.|[:,;?!(\\[])|\\.\\.\\.(?=\\p{Han})"));
    const QRegularExpressionMatch found = ascii.match(plainText(text));
    if (!found.hasMatch()) {
        return {};
    }
    return describe(widget, text) + QStringLiteral(": ASCII \"%1\" in Chinese text").arg(found.captured());
}

// English punctuation stands apart from the words it follows: no bracket or list number glued to a word, no colon
// glued to what it introduces ("Cancel(30S)", "1.Please", "File path:/Documents").
QString gluedPunctuationFault(const QWidget* widget, const QString& text)
{
    static const QRegularExpression glued(
        QStringLiteral("(?<=[A-Za-z])\\(|^\\s*\\d+\\.(?=[A-Za-z])|(?<=[A-Za-z]):(?=[^\\s\\d])"));
    const QString plain = plainText(text);
    if (plain.contains(QRegularExpression(QStringLiteral("\\p{Han}"))) || !glued.match(plain).hasMatch()) {
        return {};
    }
    return describe(widget, text) + QStringLiteral(": punctuation glued to a word");
}

// The lines of a word-wrapped label as it lays them out: each line's text.
QStringList wrappedLines(const QLabel* label)
{
    const int width = labelArea(label).width();
    QStringList lines;
    if (isRich(label)) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        document.setTextWidth(width);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                lines.append(block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()));
            }
        }
        return lines;
    }
    QString text = label->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// A count stays with its classifier and noun: no line of Chinese text ends in a number or right after its classifier
// ("3 / 张照片", "2个 / 视频").
QString countBreakFault(const QLabel* label)
{
    if (!label->wordWrap()) {
        return {};
    }
    static const QRegularExpression countEnd(QStringLiteral("\\d\\x{2060}?(\\p{Han}\\x{2060}?)?$"));
    const QStringList lines = wrappedLines(label);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString next = QString(lines.at(i + 1)).remove(QChar(0x2060));
        if (!next.isEmpty() && isHan(next.at(0).unicode()) && countEnd.match(lines.at(i)).hasMatch()) {
            return describe(label, label->text()) +
                   QStringLiteral(": a line breaks in a count, \"%1 / %2\"").arg(lines.at(i), lines.at(i + 1));
        }
    }
    return {};
}

bool isAncestor(const QWidget* ancestor, const QWidget* widget)
{
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == ancestor) {
            return true;
        }
    }
    return false;
}

bool isLine(const QFrame* frame)
{
    return frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
}

// What a line frame paints: a line across its middle (a plain one as thick as its line width), or all of it where it
// fills its background.
QRect lineDrawn(const QFrame* frame)
{
    const QRect all = frame->rect();
    if (frame->autoFillBackground()) {
        return all;
    }
    const int width =
        frame->frameShadow() == QFrame::Plain ? frame->lineWidth() : frame->lineWidth() * 2 + frame->midLineWidth();
    const int thickness = qMax(1, width);
    if (frame->frameShape() == QFrame::HLine) {
        return QRect(all.left(), all.top() + all.height() / 2 - thickness / 2, all.width(), thickness);
    }
    return QRect(all.left() + all.width() / 2 - thickness / 2, all.top(), thickness, all.height());
}

// The child of ancestor on the way down to widget.
const QObject* branchOf(const QWidget* ancestor, const QWidget* widget)
{
    const QObject* branch = widget;
    while (branch && branch->parent() != ancestor) {
        branch = branch->parent();
    }
    return branch;
}

// Whether above paints over below: at their nearest common ancestor it comes later among the children.
bool stackedAbove(const QWidget* above, const QWidget* below)
{
    for (const QWidget* common = below->parentWidget(); common; common = common->parentWidget()) {
        if (isAncestor(common, above)) {
            const QObjectList& children = common->children();
            return children.indexOf(const_cast<QObject*>(branchOf(common, above))) >
                   children.indexOf(const_cast<QObject*>(branchOf(common, below)));
        }
    }
    return false;
}

// A widget stacked above a text or a line, other than its own parts, covers it: a title bar floating over the top of
// a dialog's content, a notice over a row. Pictures may lie under what is drawn over them.
QString coveringFault(const Shown& item, QWidget* window)
{
    if (item.picture || (item.text.isEmpty() && !item.line)) {
        return {};
    }
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget == item.widget || !widget->isVisibleTo(window) || widget->window() != window ||
            isAncestor(widget, item.widget) || isAncestor(item.widget, widget)) {
            continue;
        }
        const QRect common = item.drawn & onScreenRect(widget, window);
        if (!common.isEmpty() && stackedAbove(widget, item.widget)) {
            return describe(item.widget, item.text) + QStringLiteral(" lies under ") + describe(widget, QString()) +
                   QStringLiteral(" in ") + rectText(common);
        }
    }
    return {};
}

QList<Shown> shownItems(QWidget* window)
{
    QList<Shown> items;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window) {
            continue;
        }
        const QRect visible = visibleRect(widget, window);
        // What covers a neighbour is what is on screen: a row half scrolled out of its list paints only its inside.
        const QRect onScreen = onScreenRect(widget, window);
        const QPoint place = rectIn(widget, window).topLeft();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty()) {
                items.append({widget, label->text(), visible, labelText(label).translated(place) & onScreen, false});
            } else if (label->pixmap() && !label->pixmap()->isNull()) {
                items.append({widget, QString(), visible, labelPicture(label).translated(place) & onScreen, true});
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            items.append({widget, button->text(), visible, onScreen, false});
        } else if (auto* frame = qobject_cast<QFrame*>(widget); frame && isLine(frame)) {
            items.append({widget, QString(), visible, lineDrawn(frame).translated(place) & onScreen, false, true});
        }
    }
    return items;
}

// An ellipsis that touches the widget beside it reads as part of it.
QString ellipsisTouch(const Shown& elided, const Shown& other)
{
    constexpr int kEllipsisClearance = 3;
    const QString text = elided.text.trimmed().remove(QStringLiteral("\u2026\u2026"));
    if (!text.endsWith(QChar(0x2026)) && !text.startsWith(QChar(0x2026))) {
        return {};
    }
    // The neighbour's whole widget counts: a badge paints all of it.
    const QRect around = elided.drawn.adjusted(-kEllipsisClearance, 0, kEllipsisClearance, 0);
    if (!around.intersects(other.visible) || elided.drawn.intersects(other.visible)) {
        return {};
    }
    return describe(elided.widget, elided.text) +
           QStringLiteral(" ends less than %1 px from ").arg(kEllipsisClearance) + describe(other.widget, other.text);
}

// A paragraph in a scroll area shows whole at rest: the fold of the viewport does not cut it, so that its last
// lines are not left for the user to find by scrolling.
QString foldFault(const QLabel* label)
{
    if (!label->wordWrap()) {
        return {};
    }
    for (const QWidget* ancestor = label->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const auto* area = qobject_cast<const QScrollArea*>(ancestor->parentWidget());
        if (!area || area->viewport() != ancestor) {
            continue;
        }
        const QRect text = labelText(label).translated(label->mapTo(ancestor, QPoint(0, 0)));
        if (text.top() < ancestor->height() && text.bottom() >= ancestor->height()) {
            return describe(label, label->text()) +
                   QStringLiteral(": %1 of its %2 px lie below the fold of its scroll area")
                       .arg(text.bottom() + 1 - ancestor->height())
                       .arg(text.height());
        }
        return {};
    }
    return {};
}

// A push button with a text keeps clear of its window's left and right edges.
QString edgeFault(const QAbstractButton* button, const QWidget* window)
{
    constexpr int kEdgeClearance = 4;
    if (!qobject_cast<const QPushButton*>(button) || button->text().isEmpty()) {
        return {};
    }
    const QRect place = rectIn(button, window);
    const int nearest = qMin(place.left(), window->width() - 1 - place.right());
    if (nearest >= kEdgeClearance) {
        return {};
    }
    return describe(button, button->text()) + QStringLiteral(": %1 px from the window's edge").arg(nearest);
}

// A line between two buttons of a row stands clear of both, as far from one as from the other.
QString lineClearanceFault(const Shown& line, const QList<Shown>& items)
{
    constexpr int kLineClearance = 4;
    if (line.drawn.height() <= line.drawn.width()) {
        return {};
    }
    std::optional<int> left;
    std::optional<int> right;
    for (const Shown& item : items) {
        if (!qobject_cast<QAbstractButton*>(item.widget) || item.drawn.bottom() < line.drawn.top() ||
            item.drawn.top() > line.drawn.bottom()) {
            continue;
        }
        if (item.drawn.right() < line.drawn.left()) {
            left = qMin(left.value_or(kUnbounded), line.drawn.left() - item.drawn.right() - 1);
        } else if (item.drawn.left() > line.drawn.right()) {
            right = qMin(right.value_or(kUnbounded), item.drawn.left() - line.drawn.right() - 1);
        }
    }
    if (!left || !right || (qMin(*left, *right) >= kLineClearance && qAbs(*left - *right) <= 1)) {
        return {};
    }
    return describe(line.widget, QString()) +
           QStringLiteral(": %1 px from the button on its left, %2 px from the one on its right")
               .arg(*left)
               .arg(*right);
}

// A list scrolled to its end shows its last row at the bottom of its viewport: no blank space stays under it.
QString blankUnderLastRow(const QAbstractItemView* view)
{
    const QScrollBar* bar = view->verticalScrollBar();
    const QAbstractItemModel* model = view->model();
    if (!model || bar->maximum() == bar->minimum() || bar->value() != bar->maximum()) {
        return {};
    }
    int lowest = -1;
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        lowest = qMax(lowest, view->visualRect(model->index(row, 0, view->rootIndex())).bottom());
    }
    const int blank = view->viewport()->height() - 1 - lowest;
    if (blank <= 0) {
        return {};
    }
    return QStringLiteral("%1: scrolled to its end, %2 px blank under its last row")
        .arg(QString::fromLatin1(view->metaObject()->className()))
        .arg(blank);
}

// A shown window of its own on the desktop: not a menu, tooltip or tool window.
bool standsAlone(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Tool;
}

// Two frames of one pile: windows of one width on one left edge, one standing higher than the other.
bool inOnePile(const QRect& a, const QRect& b)
{
    return a.left() == b.left() && a.width() == b.width() && a.bottom() != b.bottom() && a.intersects(b);
}

// The buttons of a piled window that the windows piled over it (those standing higher) cover whole: a pile shows
// the bottom of each of its windows, and every button must keep a part there.
QStringList buttonsUnderPile(const QWidget* window, const QList<QWidget*>& shown)
{
    const QRect frame = window->frameGeometry();
    int coveredTo = frame.top() - 1;
    for (const QWidget* other : shown) {
        const QRect over = other->frameGeometry();
        if (other != window && inOnePile(frame, over) && over.bottom() < frame.bottom()) {
            coveredTo = qMax(coveredTo, over.bottom());
        }
    }
    QStringList found;
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (button->isVisibleTo(window) && !button->text().isEmpty() && place.bottom() <= coveredTo) {
            found.append(describe(button, button->text()) + QStringLiteral(" of ") +
                         QString::fromLatin1(window->metaObject()->className()) +
                         QStringLiteral(" lies under the windows piled over it"));
        }
    }
    return found;
}

// Windows that stand by the screen's right or bottom edge and keep different gaps from it.
QStringList unevenEdgeGaps(const QList<const QWidget*>& shown)
{
    // Nearer than this to an edge, a window stands by it.
    constexpr int kEdgeReach = 50;
    // Per edge, each window that stands by it with its gap.
    QMap<QString, QList<QPair<QString, int>>> byEdge;
    for (const QWidget* window : shown) {
        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        const QString name = QString::fromLatin1(window->metaObject()->className());
        for (const auto& [edge, gap] : {std::pair{QStringLiteral("right"), screen.right() - frame.right()},
                                        std::pair{QStringLiteral("bottom"), screen.bottom() - frame.bottom()}}) {
            if (gap >= 0 && gap < kEdgeReach) {
                byEdge[edge].append({name, gap});
            }
        }
    }
    QStringList found;
    for (auto edge = byEdge.cbegin(); edge != byEdge.cend(); ++edge) {
        const QList<QPair<QString, int>>& standing = edge.value();
        const bool even = std::all_of(standing.cbegin(), standing.cend(), [&](const QPair<QString, int>& other) {
            return other.second == standing.first().second;
        });
        if (!even) {
            QStringList texts;
            for (const auto& [name, gap] : standing) {
                texts.append(QStringLiteral("%1 %2 px").arg(name).arg(gap));
            }
            found.append(QStringLiteral("uneven gaps from the screen's %1 edge: %2")
                             .arg(edge.key(), texts.join(QLatin1String(", "))));
        }
    }
    return found;
}

// Windows of one kind stacked with one left edge, whose gaps from top to bottom differ.
QStringList unevenColumnGaps(const QList<const QWidget*>& shown)
{
    QMap<QPair<QString, int>, QList<QRect>> columns;
    for (const QWidget* window : shown) {
        const QRect frame = window->frameGeometry();
        columns[{QString::fromLatin1(window->metaObject()->className()), frame.left()}].append(frame);
    }
    QStringList found;
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        QList<QRect>& frames = column.value();
        std::sort(frames.begin(), frames.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        QList<int> gaps;
        for (int i = 1; i < frames.size(); ++i) {
            // Windows of a pile stand over each other, not apart.
            if (!inOnePile(frames.at(i), frames.at(i - 1))) {
                gaps.append(frames.at(i).top() - frames.at(i - 1).bottom() - 1);
            }
        }
        if (std::adjacent_find(gaps.cbegin(), gaps.cend(), std::not_equal_to<int>()) == gaps.cend()) {
            continue;
        }
        QStringList texts;
        for (const int gap : gaps) {
            texts.append(QString::number(gap));
        }
        found.append(QStringLiteral("uneven gaps between the %1 windows at x %2, top to bottom: %3 px")
                         .arg(column.key().first)
                         .arg(column.key().second)
                         .arg(texts.join(QLatin1String(", "))));
    }
    return found;
}

// The pixels a picture was drawn from. A label with scaled contents stretches its picture to its device pixels
// before it paints: its own picture is the source.
QSize sourcePixels(const PaintedPictures::Drawn& drawn)
{
    const auto* label = qobject_cast<const QLabel*>(drawn.painter);
    if (label && label->hasScaledContents() && label->pixmap() && !label->pixmap()->isNull()) {
        return label->pixmap()->size();
    }
    return drawn.pixels;
}

} // namespace

namespace WindowTextCheck {

QStringList faults(QWidget* window)
{
    QStringList found;
    if (auto* menu = qobject_cast<QMenu*>(window)) {
        for (const QAction* action : menu->actions()) {
            if (const QString fault = faceFault(menu, action->text()); !action->text().isEmpty() && !fault.isEmpty()) {
                found.append(fault);
            }
        }
    }
    const QList<Shown> items = shownItems(window);
    const QImage grab = window->grab().toImage();
    for (const Shown& item : items) {
        const QRect whole = rectIn(item.widget, window);
        if (item.visible != whole) {
            found.append(describe(item.widget, item.text) +
                         QStringLiteral(": cut to %1 of %2").arg(rectText(item.visible), rectText(whole)));
            continue;
        }
        QString fault = coveringFault(item, window);
        if (!fault.isEmpty()) {
            found.append(fault);
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(item.widget); label && !item.text.isEmpty()) {
            fault = labelFault(label, window, item.visible);
            if (fault.isEmpty()) {
                fault = inkFault(label, window, item.visible);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(item.widget); button && !item.text.isEmpty()) {
            fault = buttonFault(button, window, item.visible);
            if (fault.isEmpty()) {
                fault = edgeFault(button, window);
            }
        }
        if (fault.isEmpty() && !item.text.isEmpty()) {
            fault = faceFault(item.widget, item.text);
        }
        if (fault.isEmpty() && !item.text.isEmpty()) {
            fault = asciiPunctuationFault(item.widget, item.text);
        }
        if (fault.isEmpty() && !item.text.isEmpty()) {
            fault = gluedPunctuationFault(item.widget, item.text);
        }
        if (auto* label = qobject_cast<QLabel*>(item.widget); fault.isEmpty() && label && !item.text.isEmpty()) {
            fault = countBreakFault(label);
        }
        if (auto* label = qobject_cast<QLabel*>(item.widget); fault.isEmpty() && label && !item.text.isEmpty()) {
            fault = alignmentFault(label);
            if (fault.isEmpty()) {
                fault = paintedElisionFault(label, window, grab);
            }
            if (fault.isEmpty()) {
                fault = foldFault(label);
            }
        }
        if (fault.isEmpty() && item.line) {
            fault = lineClearanceFault(item, items);
        }
        if (!fault.isEmpty()) {
            found.append(fault);
        }
    }
    for (const QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (view->isVisibleTo(window) && view->window() == window) {
            const QString blank = blankUnderLastRow(view);
            if (!blank.isEmpty()) {
                found.append(blank);
            }
        }
    }
    for (int first = 0; first < items.size(); ++first) {
        for (int second = first + 1; second < items.size(); ++second) {
            const Shown& a = items.at(first);
            const Shown& b = items.at(second);
            if (isAncestor(a.widget, b.widget) || isAncestor(b.widget, a.widget)) {
                continue;
            }
            if (const QString touch = ellipsisTouch(a, b) + ellipsisTouch(b, a); !touch.isEmpty()) {
                found.append(touch);
            }
            const QRect common = a.drawn & b.drawn;
            if (common.isEmpty()) {
                continue;
            }
            if ((a.picture && a.drawn.contains(b.drawn)) || (b.picture && b.drawn.contains(a.drawn))) {
                continue;
            }
            found.append(describe(a.widget, a.text) + QStringLiteral(" overlaps ") + describe(b.widget, b.text) +
                         QStringLiteral(" in ") + rectText(common));
        }
    }
    return found;
}

QStringList coveredWindows(const QList<QWidget*>& windows)
{
    QList<QWidget*> shown;
    for (QWidget* window : windows) {
        if (standsAlone(window)) {
            shown.append(window);
        }
    }
    QStringList found;
    for (int first = 0; first < shown.size(); ++first) {
        const QWidget* a = shown.at(first);
        const QString aName = QString::fromLatin1(a->metaObject()->className());
        const QRect screen = a->screen()->availableGeometry();
        if (!screen.contains(a->frameGeometry())) {
            found.append(aName + QStringLiteral(" at ") + rectText(a->frameGeometry()) +
                         QStringLiteral(" leaves the screen's ") + rectText(screen));
        }
        found += buttonsUnderPile(a, shown);
        for (int second = first + 1; second < shown.size(); ++second) {
            const QWidget* b = shown.at(second);
            const QRect common = a->frameGeometry() & b->frameGeometry();
            if (!common.isEmpty() && !inOnePile(a->frameGeometry(), b->frameGeometry())) {
                found.append(aName + QStringLiteral(" and ") + QString::fromLatin1(b->metaObject()->className()) +
                             QStringLiteral(" cover each other in ") + rectText(common));
            }
        }
    }
    return found;
}

QStringList unevenGaps(const QList<QWidget*>& windows)
{
    QList<const QWidget*> shown;
    for (const QWidget* window : windows) {
        if (standsAlone(window)) {
            shown.append(window);
        }
    }
    return unevenEdgeGaps(shown) + unevenColumnGaps(shown);
}

QStringList coveringMenus(const QList<QWidget*>& windows)
{
    QStringList found;
    for (const QWidget* menu : windows) {
        if (!menu->isVisible() || menu->windowType() != Qt::Popup) {
            continue;
        }
        const QRect shown = menu->frameGeometry();
        const QWidget* owner = menu->parentWidget() ? menu->parentWidget()->window() : nullptr;
        const QString menuName = QStringLiteral("the menu at ") + rectText(shown);
        for (const QWidget* window : windows) {
            const Qt::WindowType type = window->windowType();
            if (window == owner || !window->isVisible() || type == Qt::Popup || type == Qt::ToolTip) {
                continue;
            }
            const QRect common = shown & window->frameGeometry();
            if (!common.isEmpty()) {
                found.append(menuName + QStringLiteral(" covers ") +
                             QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" in ") +
                             rectText(common));
            }
        }
        if (!owner) {
            continue;
        }
        for (const QAbstractButton* button : owner->findChildren<QAbstractButton*>()) {
            const QRect common = shown & QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (button->isVisible() && !common.isEmpty()) {
                found.append(menuName + QStringLiteral(" covers the button ") + button->objectName() +
                             QStringLiteral(" in ") + rectText(common));
            }
        }
    }
    return found;
}

QStringList stretchedPictures(QWidget* window)
{
    // A device pixel of slack: a picture placed at a fractional position may touch one more on each axis.
    constexpr qreal kPlacementSlack = 1;
    QStringList found;
    for (const PaintedPictures::Drawn& drawn : PaintedPictures::of(window)) {
        const QSize pixels = sourcePixels(drawn);
        if (drawn.covered.width() > pixels.width() + kPlacementSlack ||
            drawn.covered.height() > pixels.height() + kPlacementSlack) {
            found.append((drawn.painter ? describe(drawn.painter, QString()) : QStringLiteral("a painter of its own")) +
                         QStringLiteral(": a picture of %1x%2 px stretched over %3 device px")
                             .arg(pixels.width())
                             .arg(pixels.height())
                             .arg(rectText(drawn.covered.toAlignedRect())));
        }
    }
    return found;
}

QString standInPicture(QWidget* window, const QColor& colour, int leastPixels)
{
    constexpr int kTolerance = 6;
    const QImage grab = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int matching = 0;
    for (int y = 0; y < grab.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(grab.constScanLine(y));
        for (int x = 0; x < grab.width(); ++x) {
            matching += qAbs(qRed(line[x]) - colour.red()) <= kTolerance &&
                        qAbs(qGreen(line[x]) - colour.green()) <= kTolerance &&
                        qAbs(qBlue(line[x]) - colour.blue()) <= kTolerance;
        }
    }
    if (matching >= leastPixels) {
        return {};
    }
    return QStringLiteral("shows a stand-in, not its picture (%1 pixels of %2)").arg(matching).arg(colour.name());
}

} // namespace WindowTextCheck
