// The grab reading of elided labels tells a name cut at its real end from one whose ellipsis stands beside its
// first word, as a toolkit label with a left-to-right painter draws a right-to-left name that is not isolated.
#include "elidedlabel.h"
#include "paintedelision.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"

#include <QVBoxLayout>
#include <QtTest>

using Zarn::Widget::YvLabel;

namespace {

const QString kArabicName = QStringLiteral("هاتف مريم عبد الرحمن الشخصي الجديد للعمل والسفر");
const QString kLatinName = QStringLiteral("Galaxy S23 Ultra of Alexandra Montgomery-Whitfield");

// How the name reaches the label: by showElided, or by the label's own setters.
enum class Shown
{
    ThroughSharedPath,
    AsItIs
};

} // namespace

// addColumn and QFETCH need Shown as a metatype, declared at global scope ahead of their use.
Q_DECLARE_METATYPE(Shown)

class TestPaintedElision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Utils::addSharedFont(); }

    void readsWhereTheNameIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::TextElideMode>("mode");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("readsRight");
        QTest::newRow("right-to-left name cut at its end")
            << kArabicName << Qt::ElideRight << Shown::ThroughSharedPath << 180 << true;
        QTest::newRow("right-to-left name cut in its middle")
            << kArabicName << Qt::ElideMiddle << Shown::ThroughSharedPath << 180 << true;
        // The wide label is for a text without an ellipsis, which fault answers before it looks
        // for one.
        QTest::newRow("right-to-left name shown whole")
            << kArabicName << Qt::ElideRight << Shown::ThroughSharedPath << 600 << true;
        // Same name, mode and width as the first row; only the way into the label differs. It is
        // the one row that expects a fault, so a reading that found nothing wrong anywhere would
        // fail here.
        QTest::newRow("right-to-left name, ellipsis beside its first word")
            << kArabicName << Qt::ElideRight << Shown::AsItIs << 180 << false;
        QTest::newRow("left-to-right name cut at its end")
            << kLatinName << Qt::ElideRight << Shown::AsItIs << 180 << true;
        QTest::newRow("left-to-right name cut in its middle")
            << kLatinName << Qt::ElideMiddle << Shown::AsItIs << 180 << true;
    }

    void readsWhereTheNameIsCut()
    {
        QFETCH(QString, text);
        QFETCH(Qt::TextElideMode, mode);
        QFETCH(Shown, shown);
        QFETCH(int, width);
        QFETCH(bool, readsRight);
        QWidget window;
        auto* label = new YvLabel(&window);
        label->setFont(Utils::getFont(14, QFont::DemiBold));
        if (shown == Shown::ThroughSharedPath) {
            showElided(label, text, mode);
        } else {
            label->setElideMode(mode);
            label->setText(text);
        }
        // The fixed size holds the label at the row's width, whatever room the layout has.
        label->setFixedSize(width, 24);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(label);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The layout's margins move the label off the window's corner, so its place is mapped. The
        // area is in device-independent pixels: at ratio 2, fault reads 360 x 48 pixels of the
        // grab for a label of 180 x 24.
        const QRect area = QRect(label->mapTo(&window, QPoint(0, 0)), label->size());
        // The text and font are taken back from the label, so the reading lays out what the label
        // holds after either way of filling it.
        const QString fault = PaintedElision::fault(window.grab().toImage(), area, label->font(), label->text());
        QVERIFY2(fault.isEmpty() == readsRight, qPrintable(fault.isEmpty() ? QStringLiteral("no fault") : fault));
    }
};

QTEST_MAIN(TestPaintedElision)
#include "tst_painted_elision.moc"
