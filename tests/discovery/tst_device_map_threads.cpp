// DeviceMap under eight threads that read, copy, change and replace it at once; meant for the thread sanitizer too.
#include "discovery/devicemap.h"
#include "utils/accountdevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Eight threads share one DeviceMap for 2000 rounds each, two threads per role: replacing the
// whole map, copying it, changing one entry, or looking entries up. Each replacement carries the
// same four ids, with the round number in every name, so a copy that mixed two rounds would show
// differing names. After the join, the ids must be unchanged in the map and also be visible
// through AccountDevices.
QMap<QString, MqttDevice> devicesNamed(int round)
{
    QMap<QString, MqttDevice> devices;
    for (int index = 0; index < 4; ++index) {
        MqttDevice device;
        device.deviceId = QStringLiteral("dev%1").arg(index);
        device.deviceName = QStringLiteral("round %1").arg(round);
        devices.insert(device.deviceId, device);
    }
    return devices;
}

TEST(DeviceMapThreads, EightThreadsReadCopyAndReplace)
{
    DeviceMap map;
    // Filled before the threads start, because first() on a copy needs at least one entry.
    map.replace(devicesNamed(0));
    std::atomic_bool torn{false};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 8; ++worker) {
        threads.emplace_back([&map, &torn, worker] {
            for (int round = 1; round <= 2000; ++round) {
                switch (worker % 4) {
                case 0:
                    map.replace(devicesNamed(round));
                    break;
                case 1: {
                    // A copy is always one whole answer.
                    const QMap<QString, MqttDevice> copy = map.snapshot();
                    const QString name = copy.first().deviceName;
                    for (const MqttDevice& device : copy) {
                        torn = torn || device.deviceName != name;
                    }
                    break;
                }
                case 2:
                    // Only the answered flag changes here; touching deviceName would break the
                    // equal names that the copying threads check.
                    map.update(QStringLiteral("dev1"), [](MqttDevice& device) { device.answered = true; });
                    map.allAnswered();
                    break;
                default:
                    map.value(QStringLiteral("dev2"));
                    map.contains(QStringLiteral("dev3"));
                    AccountDevices::instance().contains(QStringLiteral("dev0"));
                    break;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(torn);
    EXPECT_EQ(map.snapshot().keys(), devicesNamed(0).keys());
    // Nothing in this test adds to AccountDevices directly, so the id can only get there by way of
    // the DeviceMap.
    EXPECT_TRUE(AccountDevices::instance().contains(QStringLiteral("dev3")));
}

} // namespace
