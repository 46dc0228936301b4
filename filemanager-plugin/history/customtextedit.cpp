// CustomTextEdit: keys, paste, context menu and drags of the input box.
#include "customtextedit.h"

#include "ownedwindows.h"
#include "utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>

#include <algorithm>

CustomTextEdit::CustomTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CustomTextEdit::creatCustomRightMenu);
}

void CustomTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteFromClipboard();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ControlModifier) {
            insertLineBreak();
        } else {
            emit sigSendToPhoneText();
        }
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Ignored, so that the drag is offered to the parents and the panel's body takes the drop.
void CustomTextEdit::dragEnterEvent(QDragEnterEvent* event)
{
    event->ignore();
}

void CustomTextEdit::pasteFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) {
        return;
    }
    const QList<QUrl> urls = data->urls();
    // A copied web link is pasted as its text, not sent as a file.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        emit sigSendToPhone(urls);
    } else if (data->hasText() || data->hasHtml()) {
        paste();
    }
}

void CustomTextEdit::insertLineBreak()
{
    QTextCursor cursor = textCursor();
    setUndoRedoEnabled(false);
    cursor.insertBlock();
    setUndoRedoEnabled(true);
    setTextCursor(cursor);
}

// Without a loop of its own: the view may delete the panel while the menu is open.
void CustomTextEdit::creatCustomRightMenu(const QPoint& pos)
{
    auto* menu = new QMenu(this);
    menu->setFont(Utils::getFont(14, QFont::Normal));
    const bool selected = textCursor().hasSelection();
    QAction* cut = menu->addAction(tr("Cut"), this, &QTextEdit::cut);
    cut->setEnabled(selected);
    QAction* copyAction = menu->addAction(tr("Copy"), this, &QTextEdit::copy);
    copyAction->setEnabled(selected);
    menu->addAction(tr("Paste"), this, &CustomTextEdit::pasteFromClipboard);
    OwnedWindows::popUp(menu, mapToGlobal(pos));
}
