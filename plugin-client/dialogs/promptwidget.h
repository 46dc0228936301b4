// PromptWidget: the plug-ins' warning dialog of one of eight kinds; it decides nothing and reports the user's
// choice by signals. The daemon has a prompt of its own, which is not this one.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <QFont>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSuggestButton;
class YvWindowCloseButton;
} // namespace Widget
} // namespace Zarn

enum PromptType : int
{
    FileSynchronizationAndAachingTips = 0,
    ReconnectReminder = 1,
    ReconnectPhone = 2,
    FileReplacement = 3,
    NoMatched = 4,
    NoCatalogAuth = 5,
    NoUploadFileAuth = 6,
    NoEmptyFolder = 7,
};

class PromptWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // A type outside 0 to 7 gets no buttons. Not deleted on close: the owner frees it.
    explicit PromptWidget(PromptType type, QWidget* parent = nullptr);

    // What a ReconnectReminder dialog reports when it closes (true at construction).
    void setCancel(bool cancel);

signals:
    void sigKeep();
    void sigCancel();
    void sigReplace();
    void sigMatch();
    void sigCancelReconnect(bool bCancel = true);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initUITitle();
    void initUI(PromptType type);
    void initFileSynchronizationAndAachingTipsUI();
    void initReconnectReminderUI();
    void initReconnectPhoneUI();
    void initFileReplacementUI();
    void initNoMatchedUI();
    void initNoCatalogAuthUI();
    void initNoUploadFileAuthUI();
    void initNoEmptyFolder();

    // An empty heading hides the heading label.
    void setTexts(const QString& heading, const QString& message);
    QHBoxLayout* addButtonRow();
    // A button in the dialog font that shares the row's width at a height of 36.
    template <typename Button> Button* addButton(QHBoxLayout* row, const QString& text);
    // "OK" that only closes: kinds 0, 5, 6 and 7.
    void addOkButton();

    QWidget* m_titleBar = nullptr;
    Zarn::Widget::YvLabel* m_iconLabel = nullptr;
    Zarn::Widget::YvLabel* m_titleLabel = nullptr;
    Zarn::Widget::YvWindowCloseButton* m_closeBtn = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_okBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_reconnectCancelBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_loseHeartOkBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_connectBtn = nullptr;
    QPushButton* m_keepBothBtn = nullptr;
    Zarn::Widget::YvSuggestButton* m_replaceBtn = nullptr;
    Zarn::Widget::YvLabel* m_headingLabel = nullptr;
    Zarn::Widget::YvLabel* m_messageLabel = nullptr;
    PromptType m_type;
    bool m_cancel = true;
    QFont m_font;
};
