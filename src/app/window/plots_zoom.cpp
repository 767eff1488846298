// Pointer tools, step zoom, legend dragging and the main window's event
// filter (frame dragging, inset refresh, tool-tip reset, wheel-zoom axes).

#include "app/mainwindow.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include "app/form_pages.h"
#include "app/working_state.h"
#include "plots/axis_ranges.h"
#include "plots/legend_items.h"
#include "plots/plot_commands.h"
#include "ui_mainwindow.h"

namespace {

// position() is in floating-point coordinates, and toPoint rounds it to the nearest whole pixel.
QPoint rounded_pos(const QMouseEvent* event) { return event->position().toPoint(); }

void step_zoom(QCustomPlot* plot, double divisor)
{
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis})
        plots::set_axis_range(axis, plots::scaled_range(axis->range(), divisor,
                                                        axis->scaleType() == QCPAxis::stLogarithmic));
    // A direct replot rather than a queued one, so each click is drawn at once.
    plot->replot();
}

}  // namespace

void MainWindow::on_zoom_hand_clicked()
{
    QCustomPlot* plot = current_plot();
    if (!plot)
        return;
    plot->setCursor(Qt::OpenHandCursor);
    ui->zoom_select->setChecked(false);
    ui->zoom_hand->setChecked(true);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // In hand mode a left drag pans the plot; no selection rectangle competes with it.
    plot->setSelectionRectMode(QCP::srmNone);
}

void MainWindow::on_zoom_select_clicked()
{
    QCustomPlot* plot = current_plot();
    if (!plot)
        return;
    ui->zoom_select->setChecked(true);
    ui->zoom_hand->setChecked(false);
    // The plot's interactions are not changed here; srmZoom makes a left drag draw a rectangle
    // that the plot zooms into.
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    plot->setSelectionRectMode(QCP::srmZoom);
    const QPixmap loupe = QPixmap(QStringLiteral(":/new/prefix1/loupe.png"))
                              .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // If the loupe image cannot be loaded, a crosshair is used. The loupe's hot spot (16, 16) is
    // its lower right corner.
    if (loupe.isNull())
        plot->setCursor(Qt::CrossCursor);
    else
        plot->setCursor(QCursor(loupe, 16, 16));
}

// The buttons scale about the centre; a logarithmic axis is scaled in
// decades, where the linear formula would jump decades and ask for
// negative bounds.
void MainWindow::on_zoom_out_clicked()
{
    if (QCustomPlot* plot = current_plot())
        step_zoom(plot, 0.99);
}

void MainWindow::on_zoom_in_clicked()
{
    if (QCustomPlot* plot = current_plot())
        step_zoom(plot, 1.01);
}

void MainWindow::mousePressSignal(QMouseEvent* event)
{
    // The popup frame hides on a press on any plot that reports here, whether or not a legend drag
    // starts.
    ui->popup_frame->hide();
    auto* plot = qobject_cast<QCustomPlot*>(sender());
    if (!plot || !event)
        return;
    // mouseMoveSignal reads the offset back by tab index, so this order must match its
    // plots_by_tab.
    const QCustomPlot* draggable[4] = {ui->plot_eis, ui->plot_volt, ui->plot_ampero, ui->plot_potentio};
    int slot = -1;
    for (int i = 0; i < 4; ++i)
        if (draggable[i] == plot)
            slot = i;
    const QPoint pos = rounded_pos(event);
    if (slot < 0 || !plots::press_on_legend(plot, pos))
        return;
    legend_dragging = true;
    plot->setSelectionRectMode(QCP::srmNone);
    legend_drag_offset[slot] = plots::legend_grab_offset(plot, pos);
    // Clearing the interactions stops the press from also panning or zooming the plot while the
    // legend moves.
    plot->setInteractions(QCP::Interactions());
}

void MainWindow::mouseMoveSignal(QMouseEvent* event)
{
    if (!legend_dragging || !event)
        return;
    const int tab = ui->plot_tab->currentIndex();
    QCustomPlot* const plots_by_tab[4] = {ui->plot_eis, ui->plot_volt, ui->plot_ampero, ui->plot_potentio};
    // Tabs outside this range, such as analysis, move no legend.
    if (tab < plot_tabs::eis || tab > plot_tabs::potentiometry)
        return;
    plots::move_legend(plots_by_tab[tab], rounded_pos(event), legend_drag_offset[tab]);
}

void MainWindow::mouseReleaseSignal(QMouseEvent* event)
{
    Q_UNUSED(event);
    const bool was_dragging = legend_dragging;
    legend_dragging = false;
    // Caps the legend sizes again after a possible move. Drag and zoom come back on all four
    // plots, whichever one was dragged.
    beforeReplot();
    for (QCustomPlot* plot : {ui->plot_eis, ui->plot_volt, ui->plot_ampero, ui->plot_potentio})
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // The selection rectangle is restored only after a legend drag, and only if the select tool is
    // checked.
    if (was_dragging)
        if (QCustomPlot* plot = current_plot())
            plot->setSelectionRectMode(ui->zoom_select->isChecked() ? QCP::srmZoom : QCP::srmNone);
}

void MainWindow::beforeReplot()
{
    for (QCustomPlot* plot : {ui->plot_eis, ui->plot_amp, ui->plot_phase, ui->plot_volt, ui->plot_ampero,
                              ui->plot_potentio}) {
        // The sizes are remembered before the cap, so the cap never shrinks what is remembered.
        plots::remember_legend_sizes(plot->legend);
        plot->legend->setMaximumSize(plot->legend->minimumOuterSizeHint());
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!ui || !event)
        return false;
    const QEvent::Type type = event->type();

    // Clears the window's tool-tip when the pointer leaves the shown plot, so a point's tool-tip
    // does not stay behind.
    if (type == QEvent::Leave && watched == current_plot())
        setToolTip(QString());

    // The frame a press, move or release on W drags: an inset plot drags its
    // inset frame, a magnifier frame drags itself.
    QWidget* dragged = nullptr;
    bool magnifier = false;
    if (watched == ui->plot_eis_inset)
        dragged = ui->eis_inset_frame;
    else if (watched == ui->plot_volt_inset)
        dragged = ui->volt_inset_frame;
    else if (watched == ui->plot_ampero_inset)
        dragged = ui->ampero_inset_frame;
    else if (watched == ui->plot_potentio_inset)
        dragged = ui->potentio_inset_frame;
    else if (watched == ui->eis_frame || watched == ui->volt_frame || watched == ui->ampero_frame ||
             watched == ui->potentio_frame) {
        dragged = static_cast<QWidget*>(watched);
        magnifier = true;
    }

    if (dragged) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint global = mouse->globalPosition().toPoint();
            if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
                frame_dragging = true;
                // Example: a frame at (100, 50) and a press at (130, 70) give an offset of (30,
                // 20); a move to (200, 120) then puts the frame at (170, 100), keeping the grabbed
                // point under the pointer.
                frame_drag_offset = global - dragged->pos();
                return true;
            }
            // Moves without a press on the frame are not taken, so they still reach the widget.
            if (type == QEvent::MouseMove && frame_dragging) {
                dragged->move(global - frame_drag_offset);
                return true;
            }
            // Other buttons are not taken; a release of the right button leaves the drag going.
            if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
                frame_dragging = false;
                return true;
            }
        }
        // The inset follows every move and resize of its frame. With the
        // insets off nothing of it shows, and switching them on shows the
        // frame, whose Show event fills the inset then; building and scaling
        // the window sends the hidden frames dozens of events before that.
        if (magnifier && type != QEvent::Paint && ui->inset->isChecked())
            update_current_inset();
        return false;
    }

    // The filter runs before the plot sees the wheel: with Ctrl held the right axis zooms,
    // otherwise the left one, and returning false lets the plot zoom with those axes.
    if (watched == ui->plot_ampero && type == QEvent::Wheel) {
        const bool ctrl = static_cast<QWheelEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
        QCustomPlot* plot = ui->plot_ampero;
        plot->axisRect()->setRangeZoomAxes(plot->xAxis, ctrl ? plot->yAxis2 : plot->yAxis);
    }
    return false;
}
