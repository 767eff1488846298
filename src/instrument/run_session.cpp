#include "instrument/run_session.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "instrument/frames.h"
#include "instrument/run_frames.h"
#include "instrument/run_points.h"
#include "store/techniques.h"

QStringList run_session::no_device_info() { return QStringList(4, QStringLiteral("Not connected")); }

void run_session::set_instrument_ready(bool present)
{
    if (present == ready)
        return;
    ready = present;
    emit instrument_ready_changed(present);
}

qint64 run_session::write(const QByteArray& bytes)
{
    if (!port_open())
        return -1;
    return serial_port->write(bytes);
}

bool run_session::port_open() const { return serial_port && serial_port->isOpen(); }

void run_session::receive(const QByteArray& bytes) { instrument_link.receive(bytes, link_clock_ms()); }

void run_session::read_port()
{
    if (serial_port && !firmware_reads_port)
        receive(serial_port->readAll());
}

link_report run_session::next_report()
{
    for (;;) {
        // The gate is read afresh for each report: a handler may have
        // changed what the link must know.
        link_report report = instrument_link.next({ready, device_info_asked});
        dropped_reply_bytes += instrument_link.take_dropped_bytes();
        if (report.what != link_report::kind::send)
            return report;
        write(report.bytes);
    }
}

std::optional<qint64> run_session::next_wait_ms() const
{
    const std::optional<qint64> when = instrument_link.next_deadline();
    if (!when)
        return std::nullopt;
    return std::clamp<qint64>(*when - link_clock_ms(), 0, 24 * 3600 * 1000);
}

void run_session::dispatch()
{
    // The state is read afresh for every report: a handler may end the run,
    // and one may run a nested event loop that reads frames itself.
    while (serial_port && !firmware_reads_port) {
        const link_report report = next_report();
        if (report.what == link_report::kind::none)
            break;
        if (report.what == link_report::kind::frame
            && store_points(route_of(static_cast<unsigned char>(report.bytes.at(0))), report.bytes))
            continue;
        emit report_arrived(report);
    }
    if (!link_timer)
        return;
    if (const std::optional<qint64> wait = next_wait_ms())
        link_timer->start(static_cast<int>(*wait));
    else
        link_timer->stop();
}

bool run_session::store_points(reply_route route, const QByteArray& frame)
{
    return store_reply_points(*this, route, frame);
}

live::shown_unit run_session::shown(plots::unit_box box) const
{
    return {box, shown_units[static_cast<std::size_t>(box)]};
}

void run_session::set_shown_unit(plots::unit_box box, int index) { shown_units[static_cast<std::size_t>(box)] = index; }

void run_session::begin(int command, int kind, const QByteArray& start_frame, std::optional<double> length_s)
{
    run_command = command;
    started_frame = start_frame;
    run_kind = kind;
    // The kind of the run's own data, once it comes. An earlier run's kind
    // would make this run's end copy that run's newest record (or one loaded
    // from a file) into the autosave folder again.
    last_frame_kind = 0;
    if (!length_s)
        return;
    // Timed runs: the run timer counts whole seconds up to the expected length.
    const double length = *length_s;
    started_length = length;
    elapsed_seconds = 0;
    if (!(length > 0.0))
        run_seconds = 0;
    else if (length >= static_cast<double>(std::numeric_limits<int>::max()))
        run_seconds = std::numeric_limits<int>::max();
    else
        run_seconds = static_cast<int>(length);
}

void run_session::watch()
{
    if (started_frame.isEmpty())
        return;
    instrument_link.start_run(started_frame, freq_list, started_length * 1000.0, link_clock_ms());
}

bool run_session::stop()
{
    if (!port_open())
        return false;
    write(make_control_frame(command_code::stop));
    instrument_link.stop_run(link_clock_ms());
    return true;
}

qint64 run_session::end()
{
    instrument_link.end_run();
    return instrument_link.take_damaged_frames();
}

bool run_session::takes(unsigned char reply) const
{
    // Data frames of a technique are taken only while a run that sends them
    // is receiving; otherwise they would land in an older, possibly saved or
    // loaded, experiment.
    const technique_row* run = technique_of_command(run_command);
    return run_on() && run && run->sends(reply);
}

bool run_session::ask_next_frequency()
{
    // A point that was on its way at Stop is kept; nothing more is asked for.
    if (!instrument_link.running())
        return false;
    write(next_frequency_frame(freq_list, freq_pos));
    return true;
}

std::optional<int> run_session::sweep_percent() const
{
    if (freq_list.isEmpty())
        return std::nullopt;
    const float share = static_cast<float>(freq_pos) / static_cast<float>(freq_list.size()) * 100.0f;
    return static_cast<int>(share);
}

qint64 link_clock_ms()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
