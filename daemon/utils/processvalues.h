// Values the daemon's threads hand to each other, under one process-wide mutex; getters return copies.
#pragma once

#include <QString>

void setDeviceId(const QString& id);
QString deviceId();
