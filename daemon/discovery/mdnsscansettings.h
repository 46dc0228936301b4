// The daemon's settings behind the mDNS interface scan.
#pragma once

// Makes every later interface scan read the links under the daemon's sysfs-root setting.
void installMdnsScanSettings();
