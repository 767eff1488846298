/*
 * Checks that reset_working_state() puts every variable of the working state back to its start
 * value. parts() builds a table once, and each state_part entry pairs a variable with a change
 * that moves it off its start value and a test of whether it is at start. The data-driven test
 * runs each entry alone: it checks the start value, changes it, checks the change, resets and
 * checks again. A second test changes every entry before one reset. Each row first asserts its
 * start value, so each row depends on the reset in the row before it having left the shared state
 * at start.
 */
#include <QDir>
#include <QSerialPort>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QtTest>

#include <functional>
#include <vector>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/background_writer.h"
#include "styling/plot_settings.h"

namespace {

// One variable of the working state: how to move it off its start value and
// whether it stands at its start value.
struct state_part {
    // The row name in the data-driven test, and the message when the combined test fails.
    const char* name;
    // Sets the variable to a value different from its start value.
    std::function<void()> change;
    // True while the variable equals what reset_working_state() should leave in it.
    std::function<bool()> at_start;
};

// An object made once the application exists, and kept to the end.
template <typename T>
T* kept()
{
    // Allocated on the first call and never deleted, so one object per type is shared by every row
    // that uses it. The pointer stays valid after reset sets the variable back to nullptr.
    static auto* object = new T;
    return object;
}

// The start value of device_info: a list of four identical entries.
const QStringList not_connected(4, QStringLiteral("Not connected"));

// Each row that passes nullptr spells out T. kept<T>() gives T* while nullptr has its own type, so
// T could not be deduced from both arguments.
template <typename T>
state_part part(const char* name, T& variable, T changed, T start)
{
    // The lambdas capture the variable by reference and the two values by copy, so T needs
    // operator==. For example, part("run_seconds", ..., 60, 0) writes 60 and reports being at
    // start only while the value is 0.
    return {name, [&variable, changed] { variable = changed; }, [&variable, start] { return variable == start; }};
}

// Returns the same static table on every call. It is built on the first call, in the first data
// function, after the application exists.
const std::vector<state_part>& parts()
{
    // Read when the table is made, as the state's own start folders read it.
    const QString home = QDir::homePath();
    // The start values here must match what reset_working_state() writes, or the row fails on its
    // first check. Entries with their own pair of lambdas test what == cannot, such as isEmpty()
    // or one field of a struct.
    static const std::vector<state_part> all = {
        // The run, in instrument/.
        part<QSerialPort*>("serial_port", session.serial_port, kept<QSerialPort>(), nullptr),
        part<QTimer*>("run_timer", session.run_timer, kept<QTimer>(), nullptr),
        part<QTimer*>("redraw_timer", session.redraw_timer, kept<QTimer>(), nullptr),
        part<QTimer*>("link_timer", session.link_timer, kept<QTimer>(), nullptr),
        {"instrument_link", [] { session.instrument_link.start_run(make_command_frame(command_code::cv), {}, 1000.0, 0);
                                 // at_start needs both pending() to be zero and no run to be
                                 // active, so reset has to clear whatever this change left set.
                                 session.instrument_link.receive("\x01\x02", 0); },
         [] { return session.instrument_link.pending() == 0 && !session.instrument_link.run_active(); }},
        part("firmware_reads_port", session.firmware_reads_port, true, false),
        part("run_command", session.run_command, 20, 0),
        part("run_kind", session.run_kind, 20, 0),
        part("last_frame_kind", session.last_frame_kind, 20, 0),
        part("run_seconds", session.run_seconds, 60, 0),
        part("elapsed_seconds", session.elapsed_seconds, 12, 0),
        part("bootloader_mode", session.bootloader_mode, 1, 0),
        part("device_info_asked", session.device_info_asked, true, false),
        part("port_failure_told", session.port_failure_told, QStringLiteral("ttyACM0"), QString()),
        part<qint64>("dropped_reply_bytes", session.dropped_reply_bytes, 7, 0),
        // Asked as isEmpty(): comparing a cleared list, which keeps its
        // buffer, with an empty one that has none hands memcmp a null pointer.
        {"freq_list", [] { session.freq_list = {1e5, 1e4}; }, [] { return session.freq_list.isEmpty(); }},
        part("freq_pos", session.freq_pos, 1, 0),
        part("cv_single_plot_flag", session.cv_single_plot_flag, true, false),
        {"instrument_ready", [] { session.set_instrument_ready(true); }, [] { return !session.instrument_ready(); }},
        part("started_frame", session.started_frame, QByteArray(41, '\x0a'), QByteArray()),
        part("started_length", session.started_length, 12.5, 0.0),
        part("device_info", session.device_info, QStringList{"1", "2", "3", "4"}, not_connected),
        {"newest_results", [] { session.newest_results = {results_values::line::ampero, 1.0, 2.0}; },
         [] { return session.newest_results.kind == results_values::line::none && session.newest_results.a == 0.0; }},
        part("firmware_completion_shown", session.firmware_completion_shown, true, false),
        part("firmware_cancel_asked", session.firmware_cancel_asked, true, false),
        {"shown_units", [] { session.set_shown_unit(plots::unit_box::ampero_y, 0); },
         [] { return session.shown(plots::unit_box::ampero_y).index == plots::start_index(plots::unit_box::ampero_y); }},
        // The experiments and the tree, in store/.
        part<background_writer*>("file_writer", file_writer, kept<background_writer>(), nullptr),
        part<QTreeWidgetItem*>("eis_root_item", eis_root_item, kept<QTreeWidgetItem>(), nullptr),
        part<QTreeWidgetItem*>("voltammetry_root_item", voltammetry_root_item, kept<QTreeWidgetItem>(), nullptr),
        part<QTreeWidgetItem*>("amperometry_root_item", amperometry_root_item, kept<QTreeWidgetItem>(), nullptr),
        part<QTreeWidgetItem*>("potentiometry_root_item", potentiometry_root_item, kept<QTreeWidgetItem>(), nullptr),
        {"eis_records", [] { eis_records.append(eis_record{}); }, [] { return eis_records.isEmpty(); }},
        {"cv_records", [] { cv_records.append(cv_record{}); }, [] { return cv_records.isEmpty(); }},
        {"dpv_records", [] { dpv_records.append(dpv_record{}); }, [] { return dpv_records.isEmpty(); }},
        {"ampero_records", [] { ampero_records.append(ampero_record{}); }, [] { return ampero_records.isEmpty(); }},
        {"potentio_records", [] { potentio_records.append(potentio_record{}); },
         [] { return potentio_records.isEmpty(); }},
        part("cv_scan_count", cv_scan_count, 3, 0),
        part("cv_run_record_count", cv_run_record_count, 2, 0),
        part("show_all_state", show_all_state, 0, 1),
        part("save_dir", save_dir, QStringLiteral("/elsewhere"), home),
        part("save_all_dir", save_all_dir, QStringLiteral("/elsewhere"), home),
        part("import_dir", import_dir, QStringLiteral("/elsewhere"), home),
        // Curves and plots, in plots/.
        part("eis_curve_count", eis_curve_count, 4, 0),
        part("cv_curve_count", cv_curve_count, 4, 0),
        part("dpv_curve_count", dpv_curve_count, 4, 0),
        part("ampero_curve_count", ampero_curve_count, 4, 0),
        part("potentio_curve_count", potentio_curve_count, 4, 0),
        part("secondary_axis_shown", secondary_axis_shown, true, false),
        part("frame_dragging", frame_dragging, true, false),
        part("frame_drag_offset", frame_drag_offset, QPoint(3, 4), QPoint()),
        {"main_plot_style", [] { main_plot_style.x_title_size = 99; },
         [] { return main_plot_style.x_title_size == plot_info().x_title_size; }},
        {"eis_plot_style", [] { eis_plot_style.x_title_size = 99; },
         [] { return eis_plot_style.x_title_size == plot_info().x_title_size; }},
        // Protocol files and the frequency-list editor, in setup/.
        part("freq_list_open", freq_list_open, true, false),
        part("protocols_dir", protocols_dir, QStringLiteral("/elsewhere"), home),
        part("previous_cell_value", previous_cell_value, 2.5, 0.0),
        // The plot settings dialog's start folders, in styling/.
        part("plot_settings_save_dir", plot_settings_save_dir, QStringLiteral("/elsewhere"), home),
        part("plot_settings_load_dir", plot_settings_load_dir, QStringLiteral("/elsewhere"), home),
    };
    // Callers index this one table, so the row indexes given by the data function stay valid in
    // the test function.
    return all;
}

}  // namespace

class tst_working_state : public QObject {
    Q_OBJECT

private slots:
    // The column holds only an index, not the state_part itself, so QTest needs no metatype for
    // the struct.
    void reset_puts_back_each_part_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(parts().size()); ++i)
            QTest::newRow(parts()[size_t(i)].name) << i;
    }

    void reset_puts_back_each_part()
    {
        QFETCH(int, index);
        const state_part& p = parts()[size_t(index)];
        // Fails if the program's start or an earlier row's reset left this variable off its start
        // value.
        QVERIFY(p.at_start());
        p.change();
        // Catches a change that does not move the variable, which would let the reset check pass
        // without testing anything.
        QVERIFY(!p.at_start());
        reset_working_state();
        QVERIFY(p.at_start());
    }

    // All parts changed together come back together.
    void reset_puts_back_everything()
    {
        // A single reset after every change catches a reset that only works while the other
        // variables are at start; QVERIFY2 names the part that failed.
        for (const state_part& p : parts())
            p.change();
        reset_working_state();
        for (const state_part& p : parts())
            QVERIFY2(p.at_start(), p.name);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
ONDV_TEST_MAIN(tst_working_state)
#include "tst_working_state.moc"
