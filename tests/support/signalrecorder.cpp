// SignalRecorder: one dynamic slot per recorded signal, dispatched by qt_metacall.
#include "signalrecorder.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QTest>
#include <QVariant>

SignalRecorder::SignalRecorder(QObject* source, const QHash<QByteArray, Formatter>& formatters)
    : m_formatters(formatters)
{
    const QMetaObject* meta = source->metaObject();
    const int slotBase = QObject::staticMetaObject.methodCount();
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        // A signal with default arguments also has a clone per dropped argument; one emission reaches both.
        if (method.methodType() != QMetaMethod::Signal || (method.attributes() & QMetaMethod::Cloned)) {
            continue;
        }
        QMetaObject::connect(source, index, this, slotBase + m_signals.size(), Qt::DirectConnection);
        m_signals.append(method);
    }
}

QStringList SignalRecorder::eventsOf(const QStringList& names) const
{
    QStringList lines;
    for (const QString& event : m_events) {
        if (names.contains(event.section(QLatin1Char('('), 0, 0))) {
            lines.append(event);
        }
    }
    return lines;
}

bool SignalRecorder::waitFor(const QString& event, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!m_events.contains(event)) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

int SignalRecorder::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) {
        return id;
    }
    if (id < m_signals.size()) {
        m_events.append(format(m_signals.at(id), arguments));
    }
    return -1;
}

QString SignalRecorder::format(const QMetaMethod& signal, void** arguments) const
{
    QStringList texts;
    for (int i = 0; i < signal.parameterCount(); ++i) {
        const void* value = arguments[i + 1];
        const QByteArray typeName = signal.parameterTypes().at(i);
        const int type = signal.parameterType(i);
        if (m_formatters.contains(typeName)) {
            texts.append(m_formatters.value(typeName)(value));
        } else if (type == QMetaType::UChar) {
            texts.append(QString::number(*static_cast<const uchar*>(value)));
        } else if (type == QMetaType::QStringList) {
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
