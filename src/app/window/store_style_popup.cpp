// The style popup beside the tree: a click on an experiment shows its name,
// technique and date and lets the user restyle that experiment's curves alone
// (marker size, style and fill, line width and style). Every change goes to
// all curves of the experiment, taking the other properties from its first
// curve. The popup lies over the plot, so it closes as soon as the user
// turns to something else: another tab, a run's start, a click elsewhere.

#include "app/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include <algorithm>

#include "app/working_state.h"
#include "store/experiment_names.h"
#include "store/experiment_tree.h"
#include "widgets/elided_label.h"
#include "ui_mainwindow.h"

namespace {

struct popup_experiment {
    tree_branch branch = tree_branch::none;  // none: nothing to restyle
    QString date;
    QList<QCPCurve*> curves;  // the first curve first
};

// The curves of the experiment an item shows and its date; none when the
// item is no experiment item or its record has no curves.
popup_experiment curves_of(QTreeWidgetItem* item)
{
    popup_experiment found;
    const experiment_record r = find_experiment(item);
    if (!r)
        return found;
    with_record(r, [&found](const auto& rec) { found.date = rec.date; });
    found.curves = experiment_curves(item);
    if (!found.curves.isEmpty())
        found.branch = branch_of(item);
    return found;
}

bool is_branch_row(const QTreeWidgetItem* item)
{
    return item->childCount() > 0 || item == eis_root_item || item == voltammetry_root_item ||
           item == amperometry_root_item || item == potentiometry_root_item;
}

void set_scatter(const QList<QCPCurve*>& curves, const QCPScatterStyle& style)
{
    for (QCPCurve* c : curves)
        c->setScatterStyle(style);
}

void set_pen(const QList<QCPCurve*>& curves, const QPen& pen)
{
    for (QCPCurve* c : curves)
        c->setPen(pen);
}

// Hides the popup at a mouse press anywhere but on the popup itself (its
// combo boxes' lists included, which are windows of their own) and the tree,
// whose clicks place or hide the popup themselves. It watches the
// application's clicks only while the popup is shown.
class popup_closer : public QObject {
public:
    popup_closer(QWidget* popup, const QWidget* tree) : QObject(popup), popup_(popup), tree_(tree)
    {
        popup->installEventFilter(this);
    }
    ~popup_closer() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == popup_) {
            if (event->type() == QEvent::Show)
                qApp->installEventFilter(this);
            else if (event->type() == QEvent::Hide)
                qApp->removeEventFilter(this);
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress) {
            // A press that a widget ignores goes on to its parents, outside
            // the popup too: where it is tells more than who gets it.
            const auto* pressed = qobject_cast<const QWidget*>(watched);
            const QPoint at = static_cast<const QMouseEvent*>(event)->globalPosition().toPoint();
            if (pressed && !inside(pressed) && !covers(popup_, at) && !covers(tree_, at))
                popup_->hide();
        }
        return false;
    }

private:
    bool inside(const QWidget* pressed) const
    {
        for (const QWidget* w = pressed; w; w = w->parentWidget())
            if (w == popup_ || w == tree_)
                return true;
        return false;
    }

    static bool covers(const QWidget* w, QPoint global)
    {
        return w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global);
    }

    QWidget* popup_;
    const QWidget* tree_;
};

// The popup's closer and its connections, made once per window.
void close_popup_when_user_turns_away(Ui::MainWindow* ui)
{
    QFrame* popup = ui->popup_frame;
    const QString name = QStringLiteral("ondv_popup_closer");
    if (popup->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    (new popup_closer(popup, ui->treeWidget))->setObjectName(name);
    QObject::connect(ui->plot_tab, &QTabWidget::currentChanged, popup, &QWidget::hide);
    // A run is active exactly while Start is checked.
    QObject::connect(ui->button_start, &QAbstractButton::toggled, popup, [popup](bool running) {
        if (running)
            popup->hide();
    });
}

}  // namespace

void MainWindow::on_treeWidget_itemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (!item)
        return;
    for (QTreeWidgetItem* branch :
         {eis_root_item, voltammetry_root_item, amperometry_root_item, potentiometry_root_item})
        if (branch && branch->isSelected())
            branch->setSelected(false);

    QTreeWidget* tree = ui->treeWidget;
    QFrame* popup = ui->popup_frame;
    // Level with the clicked row, and wholly left of the tree: over the
    // plot, not over the names of the branches and experiments.
    const QPoint corner = tree->viewport()->mapTo(this, QPoint(0, tree->visualItemRect(item).top()));
    const int x = std::max(0, tree->mapTo(this, QPoint(0, 0)).x() - popup->width());
    int y = corner.y();
    if (y + popup->height() > height())
        y = height() - popup->height();
    y = std::max(0, y);
    popup->move(x, y);
    close_popup_when_user_turns_away(ui);
    popup->raise();
    popup->show();

    if (is_branch_row(item) || tree->selectedItems().isEmpty()) {
        popup->hide();
        return;
    }
    if (!current_plot())
        return;  // the analysis tab: the popup keeps what it showed
    const popup_experiment found = curves_of(item);
    if (found.branch == tree_branch::none)
        return;

    QCPCurve* first = found.curves.first();
    ui->label_exp_date->setText(found.date);
    show_elided(ui->label_exp_name, item->text(0));
    ui->label_protocol_name->setText(item->parent()->text(0));
    // These run their change handlers like a user's change, which brings the
    // other curves of the experiment to the first curve's values.
    ui->marker_size->setValue(first->scatterStyle().size());
    ui->line_size->setValue(qRound(first->pen().widthF()));
    const QCPScatterStyle::ScatterShape shape = first->scatterStyle().shape();
    const int style_index = shape == QCPScatterStyle::ssNone ? 0 : int(shape) - 1;
    if (style_index >= 0 && style_index < ui->marker_style->count())
        ui->marker_style->setCurrentIndex(style_index);
    const int pen_style = int(first->pen().style());
    if (pen_style >= 0 && pen_style < ui->line_style->count())
        ui->line_style->setCurrentIndex(pen_style);
    const QSignalBlocker block(ui->checkBox_2);
    ui->checkBox_2->setChecked(first->scatterStyle().brush().style() != Qt::NoBrush);
}

void MainWindow::on_marker_size_valueChanged(double arg1)
{
    const popup_experiment found = curves_of(ui->treeWidget->currentItem());
    if (found.branch == tree_branch::none)
        return;
    QCPScatterStyle style = found.curves.first()->scatterStyle();
    style.setSize(arg1);
    set_scatter(found.curves, style);
    replot_all();
}

void MainWindow::on_marker_style_currentIndexChanged(int index)
{
    if (index < 0 || index >= marker_shapes.size())
        return;
    const popup_experiment found = curves_of(ui->treeWidget->currentItem());
    if (found.branch == tree_branch::none)
        return;
    QCPCurve* first = found.curves.first();
    QCPScatterStyle style = first->scatterStyle();
    style.setShape(marker_shapes.at(index));
    style.setBrush(ui->checkBox_2->isChecked() ? QBrush(first->pen().color()) : QBrush(Qt::NoBrush));
    set_scatter(found.curves, style);
    replot_all();
}

void MainWindow::on_checkBox_2_clicked() { on_marker_style_currentIndexChanged(ui->marker_style->currentIndex()); }

void MainWindow::on_line_size_valueChanged(double arg1)
{
    const popup_experiment found = curves_of(ui->treeWidget->currentItem());
    if (found.branch == tree_branch::none)
        return;
    QPen pen = found.curves.first()->pen();
    pen.setWidth(int(arg1));
    set_pen(found.curves, pen);
    // The plots the experiment's curves are in (a potentiometry experiment's
    // second curve is on the amperometry plot).
    QList<QCustomPlot*> plots;
    for (QCPCurve* c : found.curves)
        if (c && !plots.contains(c->parentPlot()))
            plots.append(c->parentPlot());
    for (QCustomPlot* plot : plots)
        plot->replot();
}

void MainWindow::on_line_style_currentIndexChanged(int index)
{
    if (index < 0 || index > int(Qt::DashDotDotLine))
        return;
    const popup_experiment found = curves_of(ui->treeWidget->currentItem());
    if (found.branch == tree_branch::none)
        return;
    QPen pen = found.curves.first()->pen();
    pen.setStyle(Qt::PenStyle(index));
    for (QCPCurve* c : found.curves) {
        c->setPen(pen);
        c->setLineStyle(QCPCurve::lsLine);
    }
    // The markers keep solid outlines whatever the line style.
    QCPScatterStyle style = found.curves.first()->scatterStyle();
    QPen outline = pen;
    outline.setStyle(Qt::SolidLine);
    style.setPen(outline);
    set_scatter(found.curves, style);
    replot_all();
}
