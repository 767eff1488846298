#include "common/test_main.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <qcustomplot.h>

#include "instrument/frames.h"
#include "instrument/run_frames.h"
#include "instrument/run_state.h"
#include "plots/plot_units.h"
#include "store/store_state.h"
#include "store/techniques.h"

// The session stores a run's data frames without a window: the point goes
// into the newest record of the run's technique and onto its curve in the
// unit the window last set for the curve's boxes; what it does not store
// itself leaves by its signal.
class tst_run_points : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ampero_point_in_the_set_units_data();
    void ampero_point_in_the_set_units();
    void frames_of_another_technique_are_left_alone();
    void dispatch_stores_data_and_hands_on_the_rest();
};

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// 12.5 mA at 1000 ms.
const QByteArray ampero_frame = hex("28 00004841 00007a44 00000000 00000000");

// An amperometry run begun and watched by the link, as the window's start does.
void start_ampero_run()
{
    const technique_row& row = technique_of(technique_id::ampero);
    session.set_instrument_ready(true);
    session.begin(row.command, row.run_kind, ampero_start_frame(ampero_start_values{}), 10.0);
    session.watch();
}

}  // namespace

void tst_run_points::init()
{
    reset_run_state();
    reset_store_state();
}

void tst_run_points::cleanup()
{
    reset_run_state();
    reset_store_state();
}

void tst_run_points::ampero_point_in_the_set_units_data()
{
    QTest::addColumn<int>("time_unit");
    QTest::addColumn<int>("current_unit");
    QTest::newRow("start units") << plots::start_index(plots::unit_box::ampero_x)
                                 << plots::start_index(plots::unit_box::ampero_y);
    QTest::newRow("first units") << 0 << 0;
    QTest::newRow("last current unit") << 0 << int(plots::unit_items(plots::unit_box::ampero_y).size() - 1);
}

void tst_run_points::ampero_point_in_the_set_units()
{
    QFETCH(int, time_unit);
    QFETCH(int, current_unit);
    QCustomPlot plot;
    ampero_record r;
    r.curve = new QCPCurve(plot.xAxis, plot.yAxis);
    ampero_records.append(r);
    start_ampero_run();
    session.set_shown_unit(plots::unit_box::ampero_x, time_unit);
    session.set_shown_unit(plots::unit_box::ampero_y, current_unit);

    QVERIFY(session.store_points(reply_route::ampero, ampero_frame));

    const ampero_record& stored = ampero_records.last();
    QCOMPARE(stored.current, QList<double>{12.5});
    QCOMPARE(stored.time, QList<double>{1000.0});
    QCOMPARE(stored.curve->data()->size(), 1);
    const QCPCurveData& point = *stored.curve->data()->constBegin();
    QCOMPARE(point.key, plots::shown_value(plots::unit_box::ampero_x, time_unit, 1000.0));
    QCOMPARE(point.value, plots::shown_value(plots::unit_box::ampero_y, current_unit, 12.5));
    QCOMPARE(session.last_frame_kind, frame_kind_of_reply(reply_code::ampero));
    QCOMPARE(session.newest_results.kind, results_values::line::ampero);
    QCOMPARE(session.newest_results.a, 12.5);
    QCOMPARE(session.newest_results.b, 1000.0);
}

void tst_run_points::frames_of_another_technique_are_left_alone()
{
    ampero_records.append(ampero_record{});
    // No run: an amperometry frame would land in an older experiment.
    QVERIFY(session.store_points(reply_route::ampero, ampero_frame));
    QVERIFY(ampero_records.last().current.isEmpty());
    QCOMPARE(session.newest_results.kind, results_values::line::none);
    // Device information and the end of a run are not stored here.
    QVERIFY(!session.store_points(reply_route::end_of_run, QByteArray(17, '\xff')));
    QVERIFY(!session.store_points(reply_route::device_info, QByteArray(17, '\x02')));
}

void tst_run_points::dispatch_stores_data_and_hands_on_the_rest()
{
    QSerialPort port;  // closed: nothing is written
    session.serial_port = &port;
    ampero_records.append(ampero_record{});
    start_ampero_run();
    session.dispatch();  // the start frame goes out
    QSignalSpy reports(&session, &run_session::report_arrived);

    QByteArray end(17, '\0');
    end[0] = char(reply_code::end_of_run);
    session.receive(ampero_frame + ampero_frame + end);
    // The line then stays quiet past the time the link waits to settle the
    // newest frames.
    session.instrument_link.elapse(link_clock_ms() + 10 * reply_link::settle_ms);
    session.dispatch();

    QCOMPARE(ampero_records.last().current, (QList<double>{12.5, 12.5}));
    QCOMPARE(reports.size(), 1);
    const link_report report = reports.at(0).at(0).value<link_report>();
    QVERIFY(report.what == link_report::kind::frame);
    QCOMPARE(route_of(static_cast<unsigned char>(report.bytes.at(0))), reply_route::end_of_run);
    session.serial_port = nullptr;
}

ONDV_TEST_MAIN(tst_run_points)
#include "tst_run_points.moc"
