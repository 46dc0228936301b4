// DiscoveryRulesPicture: the ground, the two cards of rows, the radio buttons and the switch.
#include "discoveryrulespicture.h"

#include "connectsettingdialog.h"
#include "textcolour.h"
#include "utils.h"

#include <QPainter>

namespace {

constexpr QSize kSize(320, 180);
constexpr int kCardLeft = 12;
constexpr int kCardWidth = 296;
constexpr int kCardRadius = 8;
constexpr int kCardGap = 7;
// Texts start this far into a card; the radio buttons and the switch end as far from its right edge.
constexpr int kInset = 12;
constexpr int kRowHeight = 20;
constexpr int kCaptionHeight = 18;
const QColor kGround(0xF2, 0xF3, 0xF7);
const QColor kSelected(0x00, 0x80, 0xFF);

QRect card(int top, int height)
{
    return QRect(kCardLeft, top, kCardWidth, height);
}

// The text's room in a row of a card, left of its control.
QRect textRoom(const QRect& row, int controlWidth)
{
    return row.adjusted(kInset, 0, -(kInset + controlWidth + kInset), 0);
}

void drawCard(QPainter& painter, const QRect& rect)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect, kCardRadius, kCardRadius);
}

void drawCaption(QPainter& painter, const QRect& card, const QString& text)
{
    painter.setFont(Utils::getFont(10, QFont::Normal));
    painter.setPen(blackAt(0.45));
    const QRect room(card.left() + kInset, card.top() + 2, card.width() - 2 * kInset, kCaptionHeight);
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, room.width()));
}

void drawRadio(QPainter& painter, const QPointF& centre, bool chosen)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(chosen ? kSelected : blackAt(0.25), 1.5));
    painter.drawEllipse(centre, 5.5, 5.5);
    if (chosen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSelected);
        painter.drawEllipse(centre, 2.5, 2.5);
    }
}

void drawSwitchOn(QPainter& painter, const QRectF& rect)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSelected);
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.setBrush(Qt::white);
    const qreal knob = rect.height() / 2 - 2;
    painter.drawEllipse(QPointF(rect.right() - rect.height() / 2, rect.center().y()), knob, knob);
}

// The local network's card: its caption, then a row for each choice with its radio button, the first one taken.
// Returns the card's bottom edge.
int drawLanCard(QPainter& painter, int top, const QStringList& choices)
{
    constexpr int kRadioSide = 11;
    const QRect lan = card(top, kCaptionHeight + kRowHeight * choices.size() + 6);
    drawCard(painter, lan);
    drawCaption(painter, lan, ConnectSettingDialog::tr("LAN"));
    painter.setFont(Utils::getFont(10, QFont::Normal));
    for (int i = 0; i < choices.size(); ++i) {
        const QRect row(lan.left(), lan.top() + 2 + kCaptionHeight + kRowHeight * i, lan.width(), kRowHeight);
        const QRect text = textRoom(row, kRadioSide);
        painter.setPen(i == 0 ? kSelected : blackAt(0.85));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(choices.at(i), Qt::ElideRight, text.width()));
        drawRadio(painter, QPointF(row.right() - kInset - kRadioSide / 2.0, row.center().y() + 0.5), i == 0);
    }
    return lan.bottom();
}

// The remote card: its caption, then its row with the switch on; the text takes two lines where one is too short.
void drawRemoteCard(QPainter& painter, int top)
{
    constexpr QSize kSwitch(26, 14);
    const QRect remote = card(top, kCaptionHeight + 2 * kRowHeight - 4);
    drawCard(painter, remote);
    drawCaption(painter, remote, ConnectSettingDialog::tr("Remote"));
    const QRect row(remote.left(), remote.top() + 2 + kCaptionHeight, remote.width(),
                    remote.height() - kCaptionHeight - 4);
    painter.setFont(Utils::getFont(10, QFont::Normal));
    painter.setPen(blackAt(0.85));
    painter.drawText(textRoom(row, kSwitch.width()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     ConnectSettingDialog::tr("Discoverable for remote devices with the same Tessel ID only"));
    drawSwitchOn(painter, QRectF(QPointF(row.right() - kInset - kSwitch.width() + 1,
                                         row.center().y() - kSwitch.height() / 2.0 + 0.5),
                                 kSwitch));
}

} // namespace

DiscoveryRulesPicture::DiscoveryRulesPicture(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSize);
}

// The texts are the dialog's own messages, in its translation context.
void DiscoveryRulesPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGround);
    painter.drawRoundedRect(rect(), kCardRadius, kCardRadius);

    painter.setFont(Utils::getFont(12, QFont::DemiBold));
    painter.setPen(blackAt(0.85));
    painter.drawText(QRect(0, 4, width(), 20), Qt::AlignCenter, ConnectSettingDialog::tr("Discovery Settings"));

    constexpr int kLanTop = 28;
    const QStringList lanChoices{ConnectSettingDialog::tr("Discoverable for everyone"),
                                 ConnectSettingDialog::tr("Discoverable for the same Tessel ID only"),
                                 ConnectSettingDialog::tr("Undiscoverable")};
    const int lanBottom = drawLanCard(painter, kLanTop, lanChoices);
    drawRemoteCard(painter, lanBottom + kCardGap);
}
