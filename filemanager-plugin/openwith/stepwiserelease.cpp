// StepwiseRelease: children deleted newest first within a budget per turn, on a zero timer.
#include "stepwiserelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QWidget>

namespace {

// Widgets are deleted while the application still has its style and screens.
void releaseAllNow()
{
    const QList<StepwiseRelease*> pending =
        QCoreApplication::instance()->findChildren<StepwiseRelease*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(pending);
}

} // namespace

void StepwiseRelease::release(QWidget* widget, qint64 budgetMs)
{
    if (!widget) {
        return;
    }
    static const bool flushedAtExit = (qAddPostRoutine(releaseAllNow), true);
    Q_UNUSED(flushedAtExit)
    new StepwiseRelease(widget, budgetMs);
}

StepwiseRelease::StepwiseRelease(QWidget* widget, qint64 budgetMs)
    : QObject(QCoreApplication::instance()), m_widget(widget), m_budgetMs(budgetMs)
{
    // Without its layout, a child that goes is not looked for among thousands of layout items.
    delete m_widget->layout();
    m_turns.setSingleShot(true);
    m_turns.setInterval(0);
    connect(&m_turns, &QTimer::timeout, this, &StepwiseRelease::step);
    m_turns.start();
}

StepwiseRelease::~StepwiseRelease()
{
    delete m_widget;
}

void StepwiseRelease::step()
{
    QElapsedTimer turn;
    turn.start();
    const QObjectList& children = m_widget->children();
    while (!children.isEmpty() && turn.elapsed() < m_budgetMs) {
        delete children.constLast();
    }
    if (children.isEmpty()) {
        deleteLater();
        return;
    }
    m_turns.start();
}
