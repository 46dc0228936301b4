// keptPhoneText: a text cut between whole characters by its size in UTF-8.
#include "keptphonetext.h"

#include "clientsettings.h"

namespace {

struct Utf8Measure
{
    qint64 bytes = 0;     // of the whole text
    int fittingUnits = 0; // UTF-16 units of the longest head within the limit
};

// Stops counting past limit unless whole is asked for.
Utf8Measure measureUtf8(const QString& text, qint64 limit, bool whole)
{
    Utf8Measure measure;
    const int size = text.size();
    bool fits = true;
    for (int i = 0; i < size;) {
        const ushort unit = text.at(i).unicode();
        int units = 1;
        int bytes = 3;
        if (unit < 0x80) {
            bytes = 1;
        } else if (unit < 0x800) {
            bytes = 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            bytes = 4;
        }
        measure.bytes += bytes;
        if (fits && measure.bytes <= limit) {
            measure.fittingUnits = i + units;
        } else {
            fits = false;
            if (!whole) {
                break;
            }
        }
        i += units;
    }
    return measure;
}

} // namespace

KeptPhoneText keptPhoneText(const QString& text)
{
    const qint64 limit = ClientSettings::instance().phoneTextBytes();
    // A UTF-16 unit takes at most 3 bytes in UTF-8: a text this short fits without counting.
    if (qint64(text.size()) * 3 <= limit) {
        return {text, false, 0};
    }
    const Utf8Measure measure = measureUtf8(text, limit, true);
    if (measure.bytes <= limit) {
        return {text, false, 0};
    }
    return {text.left(measure.fittingUnits), true, quint64(measure.bytes)};
}

bool isCutPhoneText(const QString& info, quint64 size)
{
    return qint64(size) > 0 && qint64(size) > measureUtf8(info, qint64(size), false).bytes;
}
