// SignalRecorder: one dynamic slot per recorded signal, dispatched by qt_metacall on the emitting thread.
#include "signalrecorder.h"

#include <QTest>

// Each emission enters through qt_metacall, which formats the arguments into a line and appends it
// to a list under m_mutex; a recorder made for one signal stores the argument values as well.
// Entry i of m_signals belongs to the i-th slot number that connectSignals hands out, which is how
// a call finds its signal again. The reading methods copy out of the list under the same lock, and
// the waiting ones poll it while the test's events go on being processed.
SignalRecorder::SignalRecorder(QObject* source, const QHash<QByteArray, Formatter>& formatters)
    : m_formatters(formatters)
{
    const QMetaObject* meta = source->metaObject();
    // Methods are numbered from the base class up, so starting at methodOffset leaves out
    // inherited signals such as QObject's destroyed.
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        // A signal with default arguments also has a clone per dropped argument; one emission reaches both.
        if (method.methodType() == QMetaMethod::Signal && !(method.attributes() & QMetaMethod::Cloned)) {
            m_signals.append(method);
        }
    }
    connectSignals(source);
}

void SignalRecorder::connectSignals(const QObject* source)
{
    // Without Q_OBJECT this class shares QObject's meta-object, so the numbers from its
    // methodCount up are free to use as slots.
    const int slotBase = QObject::staticMetaObject.methodCount();
    for (int i = 0; i < m_signals.size(); ++i) {
        // A direct connection runs qt_metacall inside the emit, while the argument pointers are
        // still valid.
        QMetaObject::connect(source, m_signals.at(i).methodIndex(), this, slotBase + i, Qt::DirectConnection);
    }
}

QStringList SignalRecorder::events() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QStringList lines;
    for (const Emission& emission : m_emissions) {
        lines.append(emission.line);
    }
    return lines;
}

QStringList SignalRecorder::eventsOf(const QStringList& names) const
{
    QStringList lines;
    for (const QString& event : events()) {
        // The name is the text before the first parenthesis, so "moved(1, 2)" is looked up as
        // "moved".
        if (names.contains(event.section(QLatin1Char('('), 0, 0))) {
            lines.append(event);
        }
    }
    return lines;
}

int SignalRecorder::count(const QString& event) const
{
    return events().count(event);
}

bool SignalRecorder::waitFor(const QString& event, int timeoutMs)
{
    // A line recorded before the call ends this wait at once, while wait() counts new emissions
    // only.
    return QTest::qWaitFor([&] { return events().contains(event); }, timeoutMs);
}

QList<QList<QVariant>> SignalRecorder::emissions() const
{
    Q_ASSERT(m_keepsArguments);
    const std::lock_guard<std::mutex> lock(m_mutex);
    QList<QList<QVariant>> all;
    for (const Emission& emission : m_emissions) {
        all.append(emission.arguments);
    }
    return all;
}

int SignalRecorder::size() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_emissions.size();
}

QList<QVariant> SignalRecorder::at(int index) const
{
    Q_ASSERT(m_keepsArguments);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_emissions.at(index).arguments;
}

QList<QVariant> SignalRecorder::takeFirst()
{
    Q_ASSERT(m_keepsArguments);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_emissions.takeFirst().arguments;
}

bool SignalRecorder::wait(int timeoutMs)
{
    // Compares totals and not list lengths, so a clear() or takeFirst() during the wait cannot
    // hide a new signal: with 3 before, the fourth ends it.
    const auto emitted = [this] {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_emitted;
    };
    const int before = emitted();
    return QTest::qWaitFor([&] { return emitted() > before; }, timeoutMs);
}

void SignalRecorder::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_emissions.clear();
}

int SignalRecorder::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    // QObject takes the ids of its own methods and subtracts their number from the others, so
    // slotBase + 2 comes back as 2, the index in m_signals.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) {
        return id;
    }
    if (id < m_signals.size()) {
        const QMetaMethod& signal = m_signals.at(id);
        // Formatting comes before the lock, so a slow formatter does not hold up readers, but two
        // emitting threads may run the same formatter at once.
        Emission emission{format(signal, arguments),
                          m_keepsArguments ? variants(signal, arguments) : QList<QVariant>()};
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_emissions.append(emission);
        ++m_emitted;
    }
    return -1;
}

QString SignalRecorder::format(const QMetaMethod& signal, void** arguments) const
{
    QStringList texts;
    for (int i = 0; i < signal.parameterCount(); ++i) {
        // Entry 0 of the array is for the return value, so parameter i is at i + 1.
        const void* value = arguments[i + 1];
        const QByteArray typeName = signal.parameterTypes().at(i);
        const int type = signal.parameterType(i);
        if (m_formatters.contains(typeName)) {
            texts.append(m_formatters.value(typeName)(value));
        } else if (type == QMetaType::UChar) {
            texts.append(QString::number(*static_cast<const uchar*>(value)));
        } else if (type == QMetaType::QStringList) {
            // QVariant::toString gives text only for a list of exactly one item, hence the join.
            texts.append(QLatin1Char('[') + static_cast<const QStringList*>(value)->join(QLatin1String(", ")) +
                         QLatin1Char(']'));
        } else if (type != QMetaType::UnknownType) {
            texts.append(QVariant(type, value).toString());
        } else {
            texts.append(QStringLiteral("?"));
        }
    }
    return QString::fromLatin1(signal.name()) + QLatin1Char('(') + texts.join(QLatin1String(", ")) + QLatin1Char(')');
}

QList<QVariant> SignalRecorder::variants(const QMetaMethod& signal, void** arguments)
{
    QList<QVariant> values;
    for (int i = 0; i < signal.parameterCount(); ++i) {
        const int type = signal.parameterType(i);
        if (type == QMetaType::QVariant) {
            values.append(*static_cast<const QVariant*>(arguments[i + 1]));
        } else if (type != QMetaType::UnknownType) {
            values.append(QVariant(type, arguments[i + 1]));
        } else {
            // An invalid variant keeps the place, so later arguments stay at their own index.
            values.append(QVariant());
        }
    }
    return values;
}
