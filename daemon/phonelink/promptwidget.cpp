// PromptWidget: the title row, the title and message of each kind, its buttons and the theme's text colour.
#include "promptwidget.h"

#include "fontfaces.h"
#include "utils/daemonsettings.h"
#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvverticalline.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

using Zarn::Gui::YvGuiApplicationHelper;

// One button as addButtons() takes it. The text is the untranslated key, marked with QT_TR_NOOP
// where the list is written and translated only when the button is made. A new key needs the same
// mark, or it is not extracted for translation.
struct PromptWidget::Button
{
    const char* text;
    // Emitted before the prompt closes; none for a button that only closes.
    void (PromptWidget::*signal)();
};

namespace {

// Both members point at string literals, so nothing is owned or freed, and a copy of the struct
// stays valid for the whole run.
struct PromptTexts
{
    const char* title;
    const char* message;
};

// Returns source texts, not translations. QT_TRANSLATE_NOOP only marks them under the context
// "PromptWidget", the one that centredLabel() looks them up in through PromptWidget::tr(); under
// another context the lookup would miss and the English text would show.
PromptTexts textsOf(PromptType type)
{
    switch (type) {
    case FileSynchronizationAndAachingTips:
        return {QT_TRANSLATE_NOOP("PromptWidget", "Warning"),
                QT_TRANSLATE_NOOP("PromptWidget", "Phone disconnected, please save it to another location")};
    case ReconnectReminder:
        return {
            QT_TRANSLATE_NOOP("PromptWidget", "Reconnecting your phone"),
            QT_TRANSLATE_NOOP("PromptWidget", "Make sure your phone and computer are connecting to the same network")};
    case ReconnectPhone:
        return {QT_TRANSLATE_NOOP("PromptWidget", "Warning"),
                QT_TRANSLATE_NOOP("PromptWidget", "Your phone is disconnected, please reconnect")};
    case FileReplacement:
        return {QT_TRANSLATE_NOOP("PromptWidget", "The file was edited just on the phone."),
                QT_TRANSLATE_NOOP("PromptWidget", "Replace that file with the current one?")};
    case NoMatched:
        return {QT_TRANSLATE_NOOP("PromptWidget", "Note"),
                QT_TRANSLATE_NOOP("PromptWidget", "Your phone is disconnected")};
    }
    // Reached only by a value that no case above names. The constructor's own switch adds no
    // button for such a value either, so a new type has to be entered in both.
    return {"", ""};
}

// Dividers stand this far from the buttons beside them, as in the plug-ins' dialogs.
constexpr int kButtonGap = 9;

// The prompt's faces in drawing order, as the plug-ins draw theirs: the Latin face, then the CJK font's Simplified
// Chinese face; a font file of one family is drawn with that family. The files are added once per process.
QStringList promptFamilies()
{
    // The static initialiser runs at the first prompt, so font paths changed in the settings later
    // have no effect until the process restarts. A file that cannot be loaded gives the id -1, for
    // which Qt returns no families; the fallback uses mid(0, 1) because, unlike first(), it
    // accepts an empty list.
    static const QStringList families = [] {
        const int cjk = QFontDatabase::addApplicationFont(DaemonSettings::instance().promptFontFile());
        const int latin = QFontDatabase::addApplicationFont(DaemonSettings::instance().promptLatinFontFile());
        const QStringList drawing = FontFaces::families(cjk, latin);
        return drawing.isEmpty() ? QStringList(QFontDatabase::applicationFontFamilies(cjk).mid(0, 1)) : drawing;
    }();
    return families;
}

// Callers that pass a text pass the translated one already set on the widget, so the font is
// chosen for the characters that are drawn and not for the English key.
QFont promptFont(const QString& text = QString())
{
    return FontFaces::forText(FontFaces::font(promptFamilies(), 14, QFont::Normal), promptFamilies(), text);
}

Zarn::Widget::YvLabel* centredLabel(const char* text, QWidget* parent)
{
    auto* label = new Zarn::Widget::YvLabel(PromptWidget::tr(text), parent);
    // Plain text keeps QLabel from guessing the format and reading a translation that holds tags
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(promptFont(label->text()));
    // The fixed width makes word wrap predictable: a longer translation grows in height and not in
    // width.
    label->setFixedWidth(293);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The order matters. The layout must exist before addTitleRow() and addButtons(), which fetch it
// through layout(), and every label must be in m_labels before recolour() runs at the end.
PromptWidget::PromptWidget(PromptType type, QWidget* parent) : YvAbstractDialog(parent), m_type(type)
{
    setFixedWidth(380);
    setMinimumHeight(139);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 10);
    addTitleRow();

    const PromptTexts texts = textsOf(type);
    auto* title = centredLabel(texts.title, this);
    title->setFixedSize(293, 20);
    auto* message = centredLabel(texts.message, this);
    message->setMinimumHeight(21);
    m_labels << title << message;
    // Centred by stretches, not by alignment: an aligned label is not given the height its wrapped lines take.
    for (QWidget* label : {static_cast<QWidget*>(title), static_cast<QWidget*>(message)}) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(label);
        row->addStretch();
        layout->addLayout(row);
    }
    // With a one-line message the rows need at least 50 + 20 + 21 + 25 + 36 + 10 = 162 pixels:
    // title row, title, message, this gap, buttons and bottom margin.
    layout->addSpacing(25);

    switch (type) {
    case FileSynchronizationAndAachingTips:
        addButtons({{QT_TR_NOOP("OK"), nullptr}});
        break;
    case ReconnectReminder:
        addButtons({{QT_TR_NOOP("Cancel"), nullptr}});
        break;
    case ReconnectPhone:
        addButtons({{QT_TR_NOOP("Cancel"), nullptr}, {QT_TR_NOOP("Reconnect"), &PromptWidget::sigMatch}});
        break;
    case FileReplacement:
        addButtons({{QT_TR_NOOP("Keep Both"), &PromptWidget::sigKeep},
                    {QT_TR_NOOP("Cancel"), &PromptWidget::sigCancel},
                    {QT_TR_NOOP("Replace"), &PromptWidget::sigReplace}});
        break;
    case NoMatched:
        addButtons({{QT_TR_NOOP("Cancel"), nullptr}, {QT_TR_NOOP("Connect"), &PromptWidget::sigMatch}});
        break;
    }
    recolour();
    connect(YvGuiApplicationHelper::instance(), &YvGuiApplicationHelper::themeTypeChanged, this,
            &PromptWidget::recolour);
}

// Sets the value that closeEvent() reports for a ReconnectReminder. That prompt's own Cancel
// button overwrites it with true.
void PromptWidget::setCancel(bool cancel)
{
    m_cancel = cancel;
}

// Here the answer goes out before the dialog is dismissed. If a button has already answered,
// answer() drops this cancel.
void PromptWidget::reject()
{
    if (m_type == FileReplacement) {
        answer(&PromptWidget::sigCancel);
    }
    YvAbstractDialog::reject();
}

// Gives at most one answer in the prompt's life. The flag is set before the signal is emitted, so
// a slot that closes or rejects the prompt cannot cause a second one: after sigReplace, a later
// sigCancel is dropped. The pointer must not be null; the button handler tests it first.
void PromptWidget::answer(void (PromptWidget::*signal)())
{
    if (m_answered) {
        return;
    }
    m_answered = true;
    emit(this->*signal)();
}

// Accepts the event without going through reject(), so a close by itself does not emit sigCancel;
// the close button's handler does that separately.
void PromptWidget::closeEvent(QCloseEvent* event)
{
    if (m_type == ReconnectReminder) {
        emit sigCancelReconnect(m_cancel);
    }
    event->accept();
}

void PromptWidget::addTitleRow()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(50);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(bar);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(10);

    auto* icon = new Zarn::Widget::YvLabel(bar);
    icon->setFixedSize(32, 32);
    // Mouse events on the icon pass to the widget beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // At as many device pixels as the screen shows.
    QPixmap picture =
        QIcon(DaemonSettings::instance().promptIconFile()).pixmap(icon->size() * icon->devicePixelRatioF());
    // The ratio comes from the width actually returned. For a 32-pixel label, a 64-pixel picture
    // gives 2 and a 48-pixel one 1.5. A smaller or null picture gives 1, so it is not enlarged.
    picture.setDevicePixelRatio(qMax<qreal>(1, qreal(picture.width()) / icon->width()));
    icon->setPixmap(picture);
    row->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto* titleText = new Zarn::Widget::YvLabel(bar);
    titleText->setFont(promptFont());
    titleText->setAlignment(Qt::AlignCenter);
    titleText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A hidden widget takes no room in the row, yet it is in m_labels and so keeps the theme's
    // colour.
    titleText->hide();
    m_labels << titleText;
    row->addWidget(titleText);

    auto* closeButton = new Zarn::Widget::YvWindowCloseButton(bar);
    closeButton->setIconSize(QSize(50, 50));
    row->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    // The prompt closes first, then reports the dismissal as a cancel.
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        close();
        if (m_type == FileReplacement) {
            answer(&PromptWidget::sigCancel);
        }
    });
    layout()->addWidget(bar);
}

// Places the buttons from left to right with a divider before each but the first, so three buttons
// get two dividers. The last one is the suggested button, which makes the order of the list
// significant.
void PromptWidget::addButtons(const QList<Button>& buttons)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(kButtonGap);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    const bool wide = m_type == ReconnectPhone || m_type == NoMatched;
    const QColor lineColour =
        YvGuiApplicationHelper::instance()->applicationPalette(palette()).color(Zarn::Gui::YvPalette::ItemBackground);
    for (int i = 0; i < buttons.size(); ++i) {
        if (i > 0) {
            auto* line = new Zarn::Widget::YvVerticalLine(this);
            line->setFixedSize(3, 28);
            // Qt fills the background with the palette's Window role, which is why the divider's
            // colour is set there.
            line->setAutoFillBackground(true);
            QPalette linePalette = line->palette();
            linePalette.setColor(QPalette::Window, lineColour);
            line->setPalette(linePalette);
            row->addWidget(line);
        }
        const Button& spec = buttons.at(i);
        QPushButton* button = i + 1 == buttons.size() ? new Zarn::Widget::YvSuggestButton(tr(spec.text), this)
                                                      : new QPushButton(tr(spec.text), this);
        button->setFont(promptFont(button->text()));
        if (wide) {
            button->setFixedSize(170, 36);
        } else {
            button->setFixedHeight(36);
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        row->addWidget(button);
        // Copied because the list is a temporary of the constructor and is gone by the time of a
        // click.
        const auto signal = spec.signal;
        connect(button, &QPushButton::clicked, this, [this, signal] {
            if (signal) {
                answer(signal);
            } else if (m_type == ReconnectReminder) {
                // Must come before close(), as closeEvent() sends m_cancel on.
                m_cancel = true;
            }
            close();
        });
    }
}

void PromptWidget::recolour()
{
    const bool dark = YvGuiApplicationHelper::instance()->themeType() == YvGuiApplicationHelper::DarkType;
    const QColor colour = dark ? QColor(192, 198, 212) : QColor(0, 26, 46);
    for (QWidget* label : qAsConst(m_labels)) {
        // Changes a copy of the label's own palette, so its other roles stay as they are.
        QPalette textPalette = label->palette();
        textPalette.setColor(QPalette::WindowText, colour);
        label->setPalette(textPalette);
    }
}
