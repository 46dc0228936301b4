// SignalRecorder: the signals a QObject emits on any thread, as "name(arg, arg)" lines and as argument lists.
#pragma once

#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <mutex>

// Signals emitted on workers or server threads reach a QSignalSpy there, which appends to its list while the test
// reads it; this recorder keeps its list under a lock and offers the spy's reading operations on copies.
class SignalRecorder : public QObject
{
public:
    // Formats one argument of a type the meta-type system does not know, from a pointer to the value.
    using Formatter = std::function<QString(const void* value)>;

    // Connects directly to the signals declared by source's most derived class and keeps their lines only: a
    // formatter may stand for a large value (a text) that the recorder must not hold. A type without a formatter
    // and unknown to the meta-type system prints as "?".
    explicit SignalRecorder(QObject* source, const QHash<QByteArray, Formatter>& formatters = {});
    // Connects directly to this one signal, as QSignalSpy does, and keeps its arguments too.
    template <typename Signal>
    SignalRecorder(const typename QtPrivate::FunctionPointer<Signal>::Object* source, Signal signal)
        : m_signals{QMetaMethod::fromSignal(signal)}, m_keepsArguments(true)
    {
        connectSignals(source);
    }

    QStringList events() const;
    // The lines of the signals with these names, in order.
    QStringList eventsOf(const QStringList& names) const;
    int count(const QString& event) const;
    // Waits until a line equal to event arrived, at most timeoutMs; the lines up to it stay recorded.
    bool waitFor(const QString& event, int timeoutMs = 5000);

    // The arguments of each emission, as a QSignalSpy holds them; a recorder of one signal only.
    QList<QList<QVariant>> emissions() const;
    int size() const;
    int count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    QList<QVariant> at(int index) const;
    QList<QVariant> first() const { return at(0); }
    QList<QVariant> last() const { return at(size() - 1); }
    QList<QVariant> takeFirst();
    // Waits until a signal arrives after the call, at most timeoutMs, as QSignalSpy::wait.
    bool wait(int timeoutMs = 5000);

    void clear();

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

private:
    struct Emission
    {
        QString line;
        QList<QVariant> arguments;
    };

    void connectSignals(const QObject* source);
    QString format(const QMetaMethod& signal, void** arguments) const;
    static QList<QVariant> variants(const QMetaMethod& signal, void** arguments);

    // Complete before the first connection: the emitting threads read it from then on.
    QList<QMetaMethod> m_signals;
    QHash<QByteArray, Formatter> m_formatters;
    const bool m_keepsArguments = false;

    // A std::mutex, whose locking the thread sanitizer sees, unlike QMutex's inside Qt's library.
    mutable std::mutex m_mutex; // covers m_emissions and m_emitted
    QList<Emission> m_emissions;
    // Every emission so far, the cleared and taken ones too.
    int m_emitted = 0;
};
