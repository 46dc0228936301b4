// textsPaintedBy: a paint engine that records text items, on a device as large as the widget.
#include "textrecorder.h"

#include "recordingdevice.h"

#include <QTextItem>
#include <QWidget>

namespace {

class TextRecordingEngine : public RecordingEngine
{
public:
    QList<DrawnText> texts;

    void drawTextItem(const QPointF& point, const QTextItem& item) override
    {
        texts << DrawnText{item.text(), transform().map(point), pen().color(), item.width()};
    }
};

} // namespace

QList<DrawnText> textsPaintedBy(QWidget* widget)
{
    TextRecordingEngine engine;
    RecordingDevice device(engine, widget->size());
    widget->render(&device);
    return engine.texts;
}
