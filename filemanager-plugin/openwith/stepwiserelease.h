// StepwiseRelease: deletes a widget of thousands of children a few children per turn of the event loop, so that
// the window that held them closes at once.
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

class StepwiseRelease : public QObject
{
    Q_OBJECT

public:
    // Takes widget, hidden and without parent, and deletes its children for about budgetMs per turn, then widget
    // itself. What is left when the application ends is deleted then, at once.
    static void release(QWidget* widget, qint64 budgetMs);
    ~StepwiseRelease() override;

private:
    StepwiseRelease(QWidget* widget, qint64 budgetMs);
    void step();

    QWidget* m_widget;
    qint64 m_budgetMs;
    QTimer m_turns;
};
