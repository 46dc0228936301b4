// PromptWidget: the close row, the title and message of each kind, and the file-replacement buttons.
#include "promptwidget.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct PromptTexts
{
    const char* title;
    const char* message;
};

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
    return {"", ""};
}

Zarn::Widget::YvLabel* centredLabel(const char* text, QWidget* parent)
{
    auto* label = new Zarn::Widget::YvLabel(PromptWidget::tr(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(293);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

PromptWidget::PromptWidget(PromptType type, QWidget* parent) : YvAbstractDialog(parent), m_type(type)
{
    setFixedWidth(380);
    setMinimumHeight(139);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 10);

    auto* closeButton = new Zarn::Widget::YvWindowCloseButton(this);
    closeButton->setIconSize(QSize(50, 50));
    layout->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    // The prompt closes first, then reports the dismissal as a cancel.
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        close();
        answer(&PromptWidget::sigCancel);
    });

    const PromptTexts texts = textsOf(type);
    layout->addWidget(centredLabel(texts.title, this), 0, Qt::AlignHCenter);
    layout->addWidget(centredLabel(texts.message, this), 0, Qt::AlignHCenter);
    layout->addSpacing(25);
    if (type == FileReplacement) {
        addReplacementButtons();
    }
}

void PromptWidget::setCancel(bool cancel)
{
    m_cancel = cancel;
}

void PromptWidget::reject()
{
    if (m_type == FileReplacement) {
        answer(&PromptWidget::sigCancel);
    }
    YvAbstractDialog::reject();
}

void PromptWidget::answer(void (PromptWidget::*signal)())
{
    if (m_answered) {
        return;
    }
    m_answered = true;
    emit(this->*signal)();
}

void PromptWidget::closeEvent(QCloseEvent* event)
{
    if (m_type == ReconnectReminder) {
        emit sigCancelReconnect(m_cancel);
    }
    event->accept();
}

void PromptWidget::addReplacementButtons()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    const auto addAnswer = [this, row](QPushButton* button, void (PromptWidget::*signal)()) {
        button->setFixedHeight(36);
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, signal] {
            answer(signal);
            close();
        });
    };
    addAnswer(new QPushButton(tr("Keep Both"), this), &PromptWidget::sigKeep);
    addAnswer(new QPushButton(tr("Cancel"), this), &PromptWidget::sigCancel);
    addAnswer(new Zarn::Widget::YvSuggestButton(tr("Replace"), this), &PromptWidget::sigReplace);
}
