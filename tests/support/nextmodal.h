// Answers the modal dialog or popup menu that a test's action opens.
#pragma once

#include <QApplication>
#include <QWidget>

#include <functional>

// Runs action, then hands the modal widget or popup menu of type T that it left open to answer; whether there was
// one. The widget runs without a loop of its own, so it is up when action returns.
template <typename T> bool whileNextModal(const std::function<void()>& action, const std::function<void(T*)>& answer)
{
    action();
    QWidget* shown =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activePopupWidget();
    auto* widget = qobject_cast<T*>(shown);
    if (widget) {
        answer(widget);
    }
    return widget != nullptr;
}
