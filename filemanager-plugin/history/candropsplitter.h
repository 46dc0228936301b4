// CanDropSplitter: the history panel's body, which takes every drop on the list or the input box.
#pragma once

#include <QList>
#include <QSplitter>
#include <QUrl>

class CanDropSplitter : public QSplitter
{
    Q_OBJECT

public:
    explicit CanDropSplitter(QWidget* parent = nullptr);

signals:
    // The dropped URLs, to send.
    void sigSendToPhone(const QList<QUrl>& urls);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
