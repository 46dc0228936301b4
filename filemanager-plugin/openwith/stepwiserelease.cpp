// StepwiseRelease: children deleted newest first within a budget per turn, on a zero timer, then the window.
#include "stepwiserelease.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QWidget>

void StepwiseRelease::release(QWidget* window, QWidget* crowded, qint64 budgetMs)
{
    new StepwiseRelease(window, crowded, budgetMs);
}

StepwiseRelease::StepwiseRelease(QWidget* window, QWidget* crowded, qint64 budgetMs)
    : QObject(window), m_window(window), m_crowded(crowded), m_budgetMs(budgetMs)
{
    // Without its layout, a child that goes is not looked for among thousands of layout items.
    delete m_crowded->layout();
    m_turns.setSingleShot(true);
    m_turns.setInterval(0);
    connect(&m_turns, &QTimer::timeout, this, &StepwiseRelease::step);
    m_turns.start();
}

void StepwiseRelease::step()
{
    QElapsedTimer turn;
    turn.start();
    const QObjectList& children = m_crowded->children();
    while (!children.isEmpty() && turn.elapsed() < m_budgetMs) {
        delete children.constLast();
    }
    if (children.isEmpty()) {
        m_window->deleteLater();
        return;
    }
    m_turns.start();
}
