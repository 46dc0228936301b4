// Answers a modal dialog or a popup menu that a test's action opens, from a timer of the event loop it runs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs action while the first modal widget of type T that comes up is handed to answer; whether it came up.
template <typename T> bool whileNextModal(const std::function<void()>& action, const std::function<void(T*)>& answer)
{
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* shown =
            QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activePopupWidget();
        if (auto* widget = qobject_cast<T*>(shown)) {
            poll.stop();
            answered = true;
            answer(widget);
        }
    });
    poll.start();
    action();
    return answered;
}
