// MqttThread stand-in: starts, idles until stopped, ends.
#include "mqttthread.h"

#include <QDebug>

QString MqttThread::accessToken;

MqttThread::MqttThread(QObject* parent) : QThread(parent) {}

MqttThread::~MqttThread()
{
    stopThread();
}

void MqttThread::startThread()
{
    qInfo() << "stand-in: MqttThread::startThread";
    m_calls.append(QStringLiteral("start:") + accessToken);
    m_running = true;
    start(QThread::InheritPriority);
}

void MqttThread::stopThread()
{
    m_calls.append(QStringLiteral("stop"));
    m_running = false;
    wait();
}

void MqttThread::endSession()
{
    m_running = false;
}

void MqttThread::run()
{
    while (m_running) {
        msleep(10);
    }
}
