// SignalRecorder: every signal a QObject's own class declares, as "name(arg, arg)" lines in emission order.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class SignalRecorder : public QObject
{
public:
    // Formats one argument of a type the meta-type system does not know, from a pointer to the value.
    using Formatter = std::function<QString(const void* value)>;

    // Connects directly to the signals declared by source's most derived class. A type without a formatter
    // and unknown to the meta-type system prints as "?".
    explicit SignalRecorder(QObject* source, const QHash<QByteArray, Formatter>& formatters = {});

    QStringList events() const { return m_events; }
    // The lines of the signals with these names, in order.
    QStringList eventsOf(const QStringList& names) const;
    int count(const QString& event) const { return m_events.count(event); }
    void clear() { m_events.clear(); }
    // Waits until a line equal to event arrived, at most timeoutMs; the lines up to it stay recorded.
    bool waitFor(const QString& event, int timeoutMs = 5000);

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

private:
    QString format(const QMetaMethod& signal, void** arguments) const;

    QList<QMetaMethod> m_signals;
    QHash<QByteArray, Formatter> m_formatters;
    QStringList m_events;
};
