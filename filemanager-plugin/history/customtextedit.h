// CustomTextEdit: the history panel's input box: Enter sends, Ctrl+Enter breaks the line, pasted local files are
// sent instead of pasted, and drags pass through to the panel's body.
#pragma once

#include <QList>
#include <QTextEdit>
#include <QUrl>

class CustomTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit CustomTextEdit(QWidget* parent = nullptr);

signals:
    // Local files to send.
    void sigSendToPhone(const QList<QUrl>& urls);
    // Send the box's text.
    void sigSendToPhoneText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private slots:
    void creatCustomRightMenu(const QPoint& pos);

private:
    // The Paste key and the menu's Paste: copied local files are sent, text is pasted, anything else is left.
    void pasteFromClipboard();
    // A line break at the cursor that cannot be undone; the box's undo history is emptied with it.
    void insertLineBreak();
};
