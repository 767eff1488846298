#include "instrument/run_points.h"

#include <limits>

#include <qcustomplot.h>

#include "instrument/live_curves.h"
#include "instrument/reply_decoders.h"
#include "instrument/run_session.h"
#include "store/store_state.h"
#include "store/techniques.h"

using live::shown_unit;
using plots::unit_box;

namespace {

// The start of a timed technique's step: a frame the run in progress sends
// is taken, and its class noted whether or not a record is there to take
// its point.
bool take_timed_frame(run_session& s, unsigned char reply)
{
    if (!s.takes(reply))
        return false;
    s.last_frame_kind = frame_kind_of_reply(reply);
    return true;
}

// A point at the end of a record's curve, where the record has that curve.
void append_point(QCPCurve* curve, double key, double value)
{
    if (curve)
        curve->addData(key, value);
}

// One voltammetry point into a CV or DPV record and its curve.
template <class Record>
void add_volt_point(run_session& s, Record& r, double current, double potential)
{
    r.current.append(current);
    r.potential.append(potential);
    s.volt_smoothing.update(r.current, r.filtered);
    const qsizetype n = r.current.size();
    const QList<double>& values = r.show_filtered ? r.filtered : r.current;
    live::follow_appended_point(r.curve, r.potential, values, r.show_filtered ? live::smoothed_tail(n) : 0,
                                s.shown(unit_box::volta_x), s.shown(unit_box::volta_y));
    s.newest_results = {results_values::line::voltammetry, current, potential};
}

void store_eis(run_session& s, const QByteArray& data)
{
    if (!s.takes(reply_code::eis))
        return;
    const eis_point point = decode_eis_reply(data);
    const double f = point.frequency;
    const double p = point.phase;
    const double m = point.z_magnitude;
    const double z_real = point.z_real;
    const double neg_z_imag = point.neg_z_imag;

    if (eis_records.isEmpty())
        return;
    eis_record& r = eis_records.last();
    // Shown in the units the boxes show now; the record keeps Hz, ohm, degrees.
    const shown_unit bx = s.shown(unit_box::bode_x);
    append_point(r.nyquist_curve, s.shown(unit_box::nyquist_x)(z_real), s.shown(unit_box::nyquist_y)(neg_z_imag));
    append_point(r.magnitude_curve, bx(f), s.shown(unit_box::bode_y)(m));
    append_point(r.phase_curve, bx(f), p);
    r.z_real.append(z_real);
    r.neg_z_imag.append(neg_z_imag);
    r.frequency.append(f);
    r.z_magnitude.append(m);
    r.phase.append(p);

    s.newest_results = {results_values::line::eis, f, m, p, z_real, neg_z_imag};

    s.last_frame_kind = frame_kind_of_reply(reply_code::eis);
    // The sweep has moved on with this point; the next frequency is asked
    // for while the run goes on.
    if (!s.ask_next_frequency())
        return;
    if (const std::optional<int> percent = s.sweep_percent())
        emit s.sweep_progressed(*percent);
}

void store_cv(run_session& s, const QByteArray& data)
{
    if (!take_timed_frame(s, reply_code::cv) || cv_records.isEmpty())
        return;
    const voltammetry_point point = decode_cv_reply(data);
    if (point.new_scan && !s.cv_single_plot_flag)
        emit s.scan_begun();  // this point is the new scan's first
    if (!cv_records.isEmpty())
        add_volt_point(s, cv_records.last(), point.current, point.potential);
}

void store_dpv(run_session& s, const QByteArray& data)
{
    if (!take_timed_frame(s, reply_code::dpv) || dpv_records.isEmpty())
        return;
    const voltammetry_point point = decode_dpv_reply(data);
    add_volt_point(s, dpv_records.last(), point.current, point.potential);
}

void store_ampero(run_session& s, const QByteArray& data)
{
    if (!take_timed_frame(s, reply_code::ampero) || ampero_records.isEmpty())
        return;
    const auto [current, time] = decode_ampero_reply(data);
    ampero_record& r = ampero_records.last();
    r.current.append(current);
    r.time.append(time);
    append_point(r.curve, s.shown(unit_box::ampero_x)(time), s.shown(unit_box::ampero_y)(current));
    s.newest_results = {results_values::line::ampero, current, time};
}

void store_potential(run_session& s, const QByteArray& data)
{
    // Every potential code (13, 50, 60) is of the class of LIA and potentiometry.
    s.last_frame_kind = frame_kind_of_reply(reply_code::lia);
    const auto [potential, time] = decode_potential_reply(data);
    s.newest_results = {results_values::line::bare_potential, potential, time};
    if (potentio_records.isEmpty())
        return;
    potentio_record& r = potentio_records.last();
    r.potential.append(potential);
    r.time.append(time);
    append_point(r.curve, s.shown(unit_box::potentio_x)(time), s.shown(unit_box::potentio_y)(potential));
    // The right axis of the amperometry plot always reads mV; its time axis
    // follows the amperometry time unit.
    const shown_unit ampero_time = s.shown(unit_box::ampero_x);
    append_point(r.ampero_curve, ampero_time(time), potential);
    s.newest_results = {results_values::line::potentio, potential, time};

    // Switch mode: the current line breaks wherever the potential is measured.
    if (s.run_command == command_code::switch_mode && !ampero_records.isEmpty()) {
        if (QCPCurve* current_curve = ampero_records.last().curve)
            current_curve->addData(ampero_time(time), std::numeric_limits<double>::quiet_NaN());
    }
}

struct store_step {
    reply_route route;
    void (*store)(run_session&, const QByteArray&);
};

constexpr store_step store_steps[] = {
    {reply_route::eis, store_eis},       {reply_route::cv, store_cv},
    {reply_route::dpv, store_dpv},       {reply_route::ampero, store_ampero},
    {reply_route::lia, store_potential},
};

}  // namespace

bool store_reply_points(run_session& session, reply_route route, const QByteArray& frame)
{
    for (const store_step& step : store_steps)
        if (step.route == route) {
            step.store(session, frame);
            return true;
        }
    return false;
}
