// StepwiseRelease: deletes the thousands of child widgets of a closed window a few per turn of the event loop, then the
// window, so that closing it is not held up by their deletion.
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

class StepwiseRelease : public QObject
{
    Q_OBJECT

public:
    // Deletes crowded's children for about budgetMs per turn, then window, which holds crowded and stays hidden
    // meanwhile. Taken out of the window instead, crowded would first tell each child of its new font and palette.
    // Ends with window when something else deletes it first.
    static void release(QWidget* window, QWidget* crowded, qint64 budgetMs);

private:
    StepwiseRelease(QWidget* window, QWidget* crowded, qint64 budgetMs);
    void step();

    QWidget* m_window;
    QWidget* m_crowded;
    qint64 m_budgetMs;
    QTimer m_turns;
};
