// Legend entries that remember the size of their text: put in the place of
// QCustomPlot's own entries, they keep their order and looks, size and draw
// the legend exactly as those did, and follow a new name or font.

#include <QtTest>

#include "common/test_main.h"
#include "plots/fast_curve.h"
#include "plots/insets.h"
#include "plots/legend_items.h"
#include "plots/plot_appearance.h"
#include "styling/plot_info.h"

namespace {

QSize size_hint(const QCPLayoutElement* element) { return element->minimumOuterSizeHint(); }

// A plot with curves of names of every length, a few entries styled.
struct legend_plot {
    QCustomPlot plot;
    QList<QCPCurve*> curves;

    explicit legend_plot(int count)
    {
        plot.resize(600, 400);
        QFont font(QStringLiteral("Sans"));
        font.setPointSize(11);
        plot.legend->setFont(font);
        plot.legend->setVisible(true);
        for (int i = 0; i < count; ++i) {
            auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
            curve->setName(QStringLiteral("Experiment_%1%2").arg(i).arg(QString(i % 7, QLatin1Char('x'))));
            curve->setPen(QPen(QColor::fromHsv(i * 37 % 360, 200, 200), 2));
            curve->setData({0.0, 1.0, 2.0}, {i * 0.1, i * 0.2, i * 0.15});
            curves.append(curve);
        }
        // Entries that take their curve's colour, and one selected.
        plot.legend->itemWithPlottable(curves.at(1))->setTextColor(Qt::red);
        plot.legend->itemWithPlottable(curves.at(2))->setSelectable(true);
        plot.legend->itemWithPlottable(curves.at(2))->setSelected(true);
        plot.rescaleAxes();
    }
    QImage image()
    {
        plot.replot();
        return plot.toPixmap(600, 400).toImage();
    }
};

}  // namespace

class tst_legend_items : public QObject {
    Q_OBJECT

private slots:
    void entries_keep_their_place_looks_and_size_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few") << 5;
        QTest::newRow("more than the plot shows") << 80;
    }
    void entries_keep_their_place_looks_and_size()
    {
        QFETCH(int, count);
        legend_plot p(count);
        const QImage before = p.image();
        QList<QSize> sizes;
        QList<QColor> colours;
        for (int i = 0; i < p.plot.legend->itemCount(); ++i) {
            sizes.append(size_hint(p.plot.legend->item(i)));
            colours.append(p.plot.legend->item(i)->textColor());
        }
        const QSize legend_size = p.plot.legend->minimumOuterSizeHint();

        plots::remember_legend_sizes(p.plot.legend);
        QCOMPARE(p.plot.legend->itemCount(), count);
        for (int i = 0; i < count; ++i) {
            auto* item = qobject_cast<plots::curve_legend_item*>(p.plot.legend->item(i));
            QVERIFY(item);
            QCOMPARE(item->plottable(), p.curves.at(i));
            QCOMPARE(size_hint(item), sizes.at(i));
            QCOMPARE(item->textColor(), colours.at(i));
        }
        QVERIFY(p.plot.legend->itemWithPlottable(p.curves.at(2))->selected());
        QCOMPARE(p.plot.legend->minimumOuterSizeHint(), legend_size);
        QCOMPARE(p.image(), before);

        // Nothing left to put in place the second time.
        QObject* first = p.plot.legend->item(0);
        plots::remember_legend_sizes(p.plot.legend);
        QCOMPARE(static_cast<QObject*>(p.plot.legend->item(0)), first);
    }

    void a_new_name_or_font_is_measured_again()
    {
        legend_plot p(3);
        plots::remember_legend_sizes(p.plot.legend);
        QCPAbstractLegendItem* item = p.plot.legend->item(0);
        const QSize short_name = size_hint(item);
        p.curves.at(0)->setName(QStringLiteral("A much longer name than before"));
        const QSize long_name = size_hint(item);
        QVERIFY(long_name.width() > short_name.width());
        QFont big = item->font();
        big.setPointSize(30);
        item->setFont(big);
        QVERIFY(size_hint(item).height() > long_name.height());

        // Against a plain entry of the same curve with the same looks.
        QCPPlottableLegendItem plain(p.plot.legend, p.curves.at(0));
        plain.setFont(big);
        QCOMPARE(size_hint(item), size_hint(&plain));
    }

    void new_curves_get_remembering_entries_in_order()
    {
        QCustomPlot plot;
        plots::give_new_curves_remembering_entries(&plot);
        QList<QCPCurve*> curves;
        for (int i = 0; i < 5; ++i)
            curves.append(new plots::fast_curve(plot.xAxis, plot.yAxis));
        new QCPCurve(plot.xAxis, plot.yAxis);  // not a fast curve: no entry
        QCOMPARE(plot.legend->itemCount(), 5);
        // A curve taken away closes its gap; the next one goes last.
        plot.removePlottable(curves.takeAt(1));
        curves.append(new plots::fast_curve(plot.xAxis, plot.yAxis));
        QCOMPARE(plot.legend->itemCount(), 5);
        QCOMPARE(plot.legend->rowCount(), 5);
        for (int i = 0; i < curves.size(); ++i) {
            auto* entry = qobject_cast<plots::curve_legend_item*>(plot.legend->item(i));
            QVERIFY(entry);
            QCOMPARE(entry->plottable(), curves.at(i));
        }
        // A plot left as it is keeps QCustomPlot's own entries.
        QCustomPlot other;
        new plots::fast_curve(other.xAxis, other.yAxis);
        QCOMPARE(other.legend->itemCount(), 1);
        QVERIFY(!qobject_cast<plots::curve_legend_item*>(other.legend->item(0)));
    }

    // Entries taken out together leave the legend as QCustomPlot's removal
    // of the same curves one by one leaves it: the same entries in the same
    // places, no empty rows or columns, the same plottables left in order.
    void removing_curves_together_ends_as_one_by_one_data()
    {
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<int>("wrap");  // 0: one column, rows first
        QTest::newRow("the first") << QList<int>{0} << 0;
        QTest::newRow("the last") << QList<int>{11} << 0;
        QTest::newRow("every other, newest first") << QList<int>{10, 8, 6, 4, 2, 0} << 0;
        QTest::newRow("all of them") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 0;
        QTest::newRow("none") << QList<int>{} << 0;
        QTest::newRow("a wrapped legend") << QList<int>{1, 5, 6, 11} << 4;
    }
    void removing_curves_together_ends_as_one_by_one()
    {
        QFETCH(QList<int>, removed);
        QFETCH(int, wrap);
        const auto make = [wrap](QCustomPlot& plot, QList<QCPAbstractPlottable*>& curves) {
            if (wrap > 0) {
                plot.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
                plot.legend->setWrap(wrap);
            }
            for (int i = 0; i < 12; ++i) {
                curves.append(new QCPCurve(plot.xAxis, plot.yAxis));
                curves.last()->setName(QString::number(i));
            }
            // One curve without an entry: it has none to lose.
            curves.at(3)->removeFromLegend();
        };
        QCustomPlot one_by_one, together;
        QList<QCPAbstractPlottable*> a, b;
        make(one_by_one, a);
        make(together, b);
        for (int i : removed)
            one_by_one.removePlottable(a.at(i));
        QList<QCPAbstractPlottable*> gone;
        for (int i : removed)
            gone.append(b.at(i));
        gone.append(a.at(0));  // another plot's curve is passed over
        plots::remove_plottables(&together, gone);

        const auto look = [](QCustomPlot& plot) {
            QStringList entries;
            for (int i = 0; i < plot.legend->elementCount(); ++i) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(plot.legend->elementAt(i));
                entries << (entry ? entry->plottable()->name() : QStringLiteral("-"));
            }
            QStringList plottables;
            for (int i = 0; i < plot.plottableCount(); ++i)
                plottables << plot.plottable(i)->name();
            return QStringList{QString::number(plot.legend->rowCount()), QString::number(plot.legend->columnCount()),
                               entries.join(u','), plottables.join(u',')};
        };
        QCOMPARE(look(together), look(one_by_one));
        QCOMPARE(together.plottableCount(), 12 - static_cast<int>(removed.size()));
    }

    // In their pen colours the entries of the given curves, wherever they
    // stand in the legend, and no others; else the whole legend in the
    // label colour.
    void legend_labels_of_given_curves_data()
    {
        QTest::addColumn<bool>("from_curve");
        QTest::newRow("from the curves") << true;
        QTest::newRow("one colour") << false;
    }
    void legend_labels_of_given_curves()
    {
        QFETCH(bool, from_curve);
        legend_plot p(8);
        plots::remember_legend_sizes(p.plot.legend);
        p.curves.at(5)->removeFromLegend();  // a hidden curve has no entry
        plot_info s;
        s.legend_label_from_curve = from_curve;
        s.legend_label_color = QColor(1, 2, 3);
        s.legend_symbol_width = 30;
        s.legend_symbol_height = 12;
        QList<QColor> before;
        for (int i = 0; i < p.plot.legend->itemCount(); ++i)
            before.append(p.plot.legend->item(i)->textColor());
        plots::apply_legend_labels(p.plot.legend, {p.curves.at(7), nullptr, p.curves.at(0), p.curves.at(5), p.curves.at(3)},
                                   s);
        QCOMPARE(p.plot.legend->iconSize(), QSize(30, 12));
        for (int i = 0; i < p.plot.legend->itemCount(); ++i) {
            auto* entry = qobject_cast<QCPPlottableLegendItem*>(p.plot.legend->item(i));
            QVERIFY(entry);
            const QCPAbstractPlottable* curve = entry->plottable();
            const bool given = curve == p.curves.at(7) || curve == p.curves.at(0) || curve == p.curves.at(3);
            const QColor expected = !from_curve ? QColor(1, 2, 3) : given ? curve->pen().color() : before.at(i);
            QCOMPARE(entry->textColor(), expected);
        }
    }

    // A refilled inset gives its new curves the plain entries QCustomPlot
    // would give them, in their order, and keeps its adding of entries.
    void a_refilled_inset_has_an_entry_per_curve_in_order()
    {
        QCustomPlot plot, inset;
        QList<QCPCurve*> sources;
        for (int i = 0; i < 6; ++i) {
            sources.append(new QCPCurve(plot.xAxis, plot.yAxis));
            sources.last()->setName(QString::number(i));
            sources.last()->setData({0.0, 1.0}, {1.0, 2.0});
        }
        sources.at(2)->setVisible(false);
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                sources.at(4)->setVisible(false);  // another set of curves: a refill
            plots::fill_inset(&inset, &plot, 0, 0, 1, 2);
            QStringList entries, curves;
            for (int i = 0; i < inset.legend->elementCount(); ++i) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(inset.legend->elementAt(i));
                QVERIFY(entry && entry->metaObject() == &QCPPlottableLegendItem::staticMetaObject);
                entries << entry->plottable()->name();
            }
            for (int i = 0; i < inset.plottableCount(); ++i)
                curves << inset.plottable(i)->name();
            const QStringList expected = round == 0 ? QStringList{"0", "1", "3", "4", "5"} : QStringList{"0", "1", "3", "5"};
            QCOMPARE(curves, expected);
            QCOMPARE(entries, expected);
            QCOMPARE(inset.legend->rowCount(), expected.size());
            QVERIFY(inset.autoAddPlottableToLegend());
        }
    }

    void clearing_a_plot_takes_every_curve_and_entry()
    {
        QCustomPlot plot;
        plots::give_new_curves_remembering_entries(&plot);
        for (int i = 0; i < 20; ++i)
            new plots::fast_curve(plot.xAxis, plot.yAxis);
        new QCPGraph(plot.xAxis, plot.yAxis);
        QPointer<QCPAbstractPlottable> first = plot.plottable(0);
        plots::clear_plottables(&plot);
        QCOMPARE(plot.plottableCount(), 0);
        QCOMPARE(plot.graphCount(), 0);
        QCOMPARE(plot.legend->itemCount(), 0);
        QVERIFY(first.isNull());  // the plot deleted it
        new plots::fast_curve(plot.xAxis, plot.yAxis);
        QCOMPARE(plot.legend->itemCount(), 1);
        QCOMPARE(plot.legend->rowCount(), 1);
    }
};

ONDV_TEST_MAIN(tst_legend_items)
#include "tst_legend_items.moc"
