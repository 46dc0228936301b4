// RecordingEngine and RecordingDevice: the painter's state kept, and the metrics of a 96 dpi screen.
#include "recordingdevice.h"

#include <climits>

// Keeps the painter's pen and transform as they change, for subclasses to read when a draw
// arrives, and answers the painter's questions about the device's size and resolution.
void RecordingEngine::updateState(const QPaintEngineState& state)
{
    if (state.state() & DirtyPen) {
        m_pen = state.pen();
    }
    if (state.state() & DirtyTransform) {
        m_transform = state.transform();
    }
}

int RecordingDevice::metric(PaintDeviceMetric metric) const
{
    constexpr int kDotsPerInch = 96;
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        // Width times 25.4 / 96 in whole numbers: 960 pixels give 254 mm.
        return m_size.width() * 254 / (kDotsPerInch * 10);
    case PdmHeightMM:
        return m_size.height() * 254 / (kDotsPerInch * 10);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return kDotsPerInch;
    case PdmDevicePixelRatio:
        return qRound(m_ratio);
    case PdmDevicePixelRatioScaled:
        // The scaled form keeps fractions: a ratio of 1.5 survives here, while PdmDevicePixelRatio
        // rounds it to 2.
        return qRound(m_ratio * devicePixelRatioFScale());
    }
    return 0;
}
