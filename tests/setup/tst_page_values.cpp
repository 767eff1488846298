#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include "common/test_main.h"
#include "setup/page_values.h"

// A technique's start values read from its page's widgets by a table of
// member and widget.
class tst_page_values : public QObject {
    Q_OBJECT
private slots:
    void reads_each_member_from_its_widget();
    void converts_as_an_assignment_does_data();
    void converts_as_an_assignment_does();
};

namespace {

struct start_values {
    double quiet_time = 1.5;
    int count = 7;
    int range = 3;
    bool ticked = false;
    double not_on_the_page = 42.0;
};

}  // namespace

void tst_page_values::reads_each_member_from_its_widget()
{
    QDoubleSpinBox quiet;
    quiet.setRange(0, 100);
    quiet.setValue(12.25);
    QSpinBox count;
    count.setValue(9);
    QComboBox range;
    range.addItems({"50 mA", "2 mA", "20 uA"});
    range.setCurrentIndex(2);
    QCheckBox ticked;
    ticked.setChecked(true);

    using page = start_values;
    const start_values v = page_values::read_start_values<page>({
        {&page::quiet_time, &quiet},
        {&page::count, &count},
        {&page::range, &range},
        {&page::ticked, &ticked},
    });
    QCOMPARE(v.quiet_time, 12.25);
    QCOMPARE(v.count, 9);
    QCOMPARE(v.range, 2);
    QCOMPARE(v.ticked, true);
    QCOMPARE(v.not_on_the_page, 42.0);  // a member the table does not list keeps its default
}

void tst_page_values::converts_as_an_assignment_does_data()
{
    QTest::addColumn<double>("shown");
    QTest::addColumn<int>("whole");
    QTest::newRow("truncated toward zero") << 2.99 << 2;
    QTest::newRow("negative") << -2.99 << -2;
    QTest::newRow("whole") << 4.0 << 4;
}

void tst_page_values::converts_as_an_assignment_does()
{
    // A whole-number member read from a box with decimals takes the value as
    // `int member = box->value()` would.
    QFETCH(double, shown);
    QDoubleSpinBox box;
    box.setRange(-10, 10);
    box.setValue(shown);
    QRadioButton radio;  // no number: a member read from it is 0
    QLabel label;        // no tick: a flag read from it is false
    using page = start_values;
    const start_values v = page_values::read_start_values<page>({
        {&page::count, &box},
        {&page::range, &radio},
        {&page::ticked, &label},
    });
    QTEST(v.count, "whole");
    QCOMPARE(v.range, 0);
    QCOMPARE(v.ticked, false);
}

ONDV_TEST_MAIN(tst_page_values)
#include "tst_page_values.moc"
