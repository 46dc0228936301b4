// PromptWidget: the daemon's own prompt dialog. The daemon shows only the file-replacement kind, whose three
// answers it takes by signal; a kind beyond the known ones has texts but no buttons.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

enum PromptType : int
{
    FileSynchronizationAndAachingTips = 0,
    ReconnectReminder = 1,
    ReconnectPhone = 2,
    FileReplacement = 3,
    NoMatched = 4,
};

class PromptWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    explicit PromptWidget(PromptType type, QWidget* parent = nullptr);

    // What a ReconnectReminder prompt reports when it closes (true at construction).
    void setCancel(bool cancel);

signals:
    void sigKeep();
    void sigCancel();
    void sigReplace();
    void sigMatch();
    void sigCancelReconnect(bool bCancel);

public slots:
    // Escape: a file-replacement prompt reports it as a cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Button;
    void addTitleRow();
    void addButtons(const QList<Button>& buttons);
    void recolour();
    // Emits signal unless the prompt answered already.
    void answer(void (PromptWidget::*signal)());

    const PromptType m_type;
    bool m_cancel = true;
    bool m_answered = false;
    QList<QWidget*> m_labels;
};
