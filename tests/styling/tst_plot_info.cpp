/*
 * PLOT_INFO_FIELDS lists every plot_info field once. Expanding it drives fields_of, which turns a
 * record into a name-to-value map with fonts reduced to their family, and unusual_record, which
 * moves each field away from its default. Most tests compare such maps: the main-window default
 * values row by row, the dialog default set against them, copies and assignments, and hand-overs
 * through signals, direct and queued. A new plot_info field needs an entry in the macro and a row
 * in main_window_defaults_data, and the field count goes up with it. The last test checks how a
 * style index of 0 to 3 sets italic and weight on a font.
 */
#include <QtTest>

#include "common/test_main.h"
#include "styling/plot_info.h"
#include "styling/plot_settings.h"

// The plot appearance record: its two default sets, its registration under
// the name "plot_info", copies that keep every field, and the style index.

#define PLOT_INFO_FIELDS(X) \
    X(legend_shown) \
    X(legend_font) \
    X(legend_point_size) \
    X(legend_style) \
    X(legend_frame_width) \
    X(legend_frame_color) \
    X(legend_label_color) \
    X(legend_symbol_auto) \
    X(legend_symbol_height) \
    X(legend_symbol_width) \
    X(legend_label_from_curve) \
    X(legend_symbols_shown) \
    X(x_shown) \
    X(x_title_font) \
    X(x_title_size) \
    X(x_title_style) \
    X(x_tick_label_size) \
    X(x_grid) \
    X(x_grid_width) \
    X(x_grid_opacity) \
    X(x_subgrid) \
    X(x_subgrid_width) \
    X(x_subgrid_opacity) \
    X(x_tick_label_color) \
    X(x_title_color) \
    X(x_ticks) \
    X(x_tick_length) \
    X(x_tick_width) \
    X(x_subticks) \
    X(x_subtick_length) \
    X(x_subtick_width) \
    X(x_line) \
    X(x_line_width) \
    X(x_line_color) \
    X(x_opposite_line) \
    X(x_opposite_line_width) \
    X(x_opposite_line_color) \
    X(x_opposite_ticks) \
    X(x_opposite_tick_length) \
    X(x_opposite_tick_width) \
    X(x_opposite_subticks) \
    X(x_opposite_subtick_length) \
    X(x_opposite_subtick_width) \
    X(y_shown) \
    X(y_title_font) \
    X(y_title_size) \
    X(y_title_style) \
    X(y_tick_label_size) \
    X(y_grid) \
    X(y_grid_width) \
    X(y_grid_opacity) \
    X(y_subgrid) \
    X(y_subgrid_width) \
    X(y_subgrid_opacity) \
    X(y_tick_label_color) \
    X(y_title_color) \
    X(y_ticks) \
    X(y_tick_length) \
    X(y_tick_width) \
    X(y_subticks) \
    X(y_subtick_length) \
    X(y_subtick_width) \
    X(y_line) \
    X(y_line_width) \
    X(y_line_color) \
    X(y_opposite_line) \
    X(y_opposite_line_width) \
    X(y_opposite_line_color) \
    X(y_opposite_ticks) \
    X(y_opposite_tick_length) \
    X(y_opposite_tick_width) \
    X(y_opposite_subticks) \
    X(y_opposite_subtick_length) \
    X(y_opposite_subtick_width) \
    X(curve_marker_size) \
    X(curve_marker_shape) \
    X(curve_marker_filled) \
    X(curve_line_style) \
    X(curve_line_width)

namespace {

// A plain overload is preferred over the template for QFont, so fonts compare by family name only.
// That is why the defaults table lists fonts as strings.
QVariant field_value(const QFont& f) { return f.family(); }
// Every other field type goes into the map through QVariant::fromValue.
template <typename T>
QVariant field_value(const T& v) { return QVariant::fromValue(v); }

// Every field of a record by name, fonts by their family.
QVariantMap fields_of(const plot_info& p)
{
    // Each expansion stringizes the field name as its key, so a name repeated in the list would
    // merge two entries and lower the count.
    QVariantMap m;
#define TAKE(name) m.insert(QStringLiteral(#name), field_value(p.name));
    PLOT_INFO_FIELDS(TAKE)
#undef TAKE
    return m;
}

// A record in which every field differs from both default sets.
plot_info unusual_record()
{
    // Every value is different from any default. Bools are flipped; each other handled field takes
    // the next number n. Ints become 1000 + n, doubles 1000.25 + n, colours (n, 2n, 3n) and font
    // families "Family n". Example: legend_font becomes "Family 1", legend_point_size 1002 and
    // legend_frame_color (5, 10, 15). n never exceeds the 79 fields, so 3n stays at most 237,
    // inside the 0–255 colour range. A field of any other type is left unchanged, and
    // copy_keeps_every_field then reports it by name.
    plot_info p;
    int n = 0;
    auto next = [&n] { return ++n; };
    auto bump = [&](auto& field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, bool>)
            field = !field;
        else if constexpr (std::is_same_v<T, int>)
            field = 1000 + next();
        else if constexpr (std::is_same_v<T, double>)
            field = 1000.25 + next();
        else if constexpr (std::is_same_v<T, QColor>)
        {
            const int k = next();
            field = QColor::fromRgb(k, 2 * k, 3 * k);
        }
        else if constexpr (std::is_same_v<T, QFont>)
            field.setFamily(QStringLiteral("Family %1").arg(next()));
    };
#define BUMP(name) bump(p.name);
    PLOT_INFO_FIELDS(BUMP)
#undef BUMP
    return p;
}

}  // namespace

// Receives a record by value through a slot whose signature matches the SLOT string used in the
// connection. It keeps the last record and counts calls.
class receiver : public QObject {
    Q_OBJECT
public:
    plot_info last;
    int calls = 0;
public slots:
    void take(plot_info p)
    {
        last = p;
        ++calls;
    }
};

class tst_plot_info : public QObject {
    Q_OBJECT

private slots:
    void main_window_defaults_data()
    {
        // One row per field. Values are the main-window defaults, with fonts given by family name.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("legend_shown") << "legend_shown" << QVariant(false);
        QTest::newRow("legend_font") << "legend_font" << QVariant(QString("CMU Sans Serif"));
        QTest::newRow("legend_point_size") << "legend_point_size" << QVariant(16);
        QTest::newRow("legend_style") << "legend_style" << QVariant(0);
        QTest::newRow("legend_frame_width") << "legend_frame_width" << QVariant(2);
        QTest::newRow("legend_frame_color") << "legend_frame_color" << QVariant(QColor(Qt::black));
        QTest::newRow("legend_label_color") << "legend_label_color" << QVariant(QColor(Qt::black));
        QTest::newRow("legend_symbol_auto") << "legend_symbol_auto" << QVariant(true);
        QTest::newRow("legend_symbol_height") << "legend_symbol_height" << QVariant(27);
        QTest::newRow("legend_symbol_width") << "legend_symbol_width" << QVariant(49);
        QTest::newRow("legend_label_from_curve") << "legend_label_from_curve" << QVariant(false);
        QTest::newRow("legend_symbols_shown") << "legend_symbols_shown" << QVariant(true);
        QTest::newRow("x_shown") << "x_shown" << QVariant(true);
        QTest::newRow("x_title_font") << "x_title_font" << QVariant(QString("CMU Sans Serif"));
        QTest::newRow("x_title_size") << "x_title_size" << QVariant(18);
        QTest::newRow("x_title_style") << "x_title_style" << QVariant(2);
        QTest::newRow("x_tick_label_size") << "x_tick_label_size" << QVariant(16.0);
        QTest::newRow("x_grid") << "x_grid" << QVariant(false);
        QTest::newRow("x_grid_width") << "x_grid_width" << QVariant(1);
        QTest::newRow("x_grid_opacity") << "x_grid_opacity" << QVariant(38);
        QTest::newRow("x_subgrid") << "x_subgrid" << QVariant(false);
        QTest::newRow("x_subgrid_width") << "x_subgrid_width" << QVariant(1);
        QTest::newRow("x_subgrid_opacity") << "x_subgrid_opacity" << QVariant(99);
        QTest::newRow("x_tick_label_color") << "x_tick_label_color" << QVariant(QColor(Qt::black));
        QTest::newRow("x_title_color") << "x_title_color" << QVariant(QColor(Qt::black));
        QTest::newRow("x_ticks") << "x_ticks" << QVariant(true);
        QTest::newRow("x_tick_length") << "x_tick_length" << QVariant(9);
        QTest::newRow("x_tick_width") << "x_tick_width" << QVariant(2);
        QTest::newRow("x_subticks") << "x_subticks" << QVariant(true);
        QTest::newRow("x_subtick_length") << "x_subtick_length" << QVariant(0);
        QTest::newRow("x_subtick_width") << "x_subtick_width" << QVariant(0);
        QTest::newRow("x_line") << "x_line" << QVariant(true);
        QTest::newRow("x_line_width") << "x_line_width" << QVariant(2);
        QTest::newRow("x_line_color") << "x_line_color" << QVariant(QColor(Qt::black));
        QTest::newRow("x_opposite_line") << "x_opposite_line" << QVariant(true);
        QTest::newRow("x_opposite_line_width") << "x_opposite_line_width" << QVariant(2);
        QTest::newRow("x_opposite_line_color") << "x_opposite_line_color" << QVariant(QColor(Qt::black));
        QTest::newRow("x_opposite_ticks") << "x_opposite_ticks" << QVariant(false);
        QTest::newRow("x_opposite_tick_length") << "x_opposite_tick_length" << QVariant(0);
        QTest::newRow("x_opposite_tick_width") << "x_opposite_tick_width" << QVariant(0);
        QTest::newRow("x_opposite_subticks") << "x_opposite_subticks" << QVariant(false);
        QTest::newRow("x_opposite_subtick_length") << "x_opposite_subtick_length" << QVariant(0);
        QTest::newRow("x_opposite_subtick_width") << "x_opposite_subtick_width" << QVariant(0);
        QTest::newRow("y_shown") << "y_shown" << QVariant(true);
        QTest::newRow("y_title_font") << "y_title_font" << QVariant(QString("CMU Sans Serif"));
        QTest::newRow("y_title_size") << "y_title_size" << QVariant(18);
        QTest::newRow("y_title_style") << "y_title_style" << QVariant(2);
        QTest::newRow("y_tick_label_size") << "y_tick_label_size" << QVariant(16.0);
        QTest::newRow("y_grid") << "y_grid" << QVariant(false);
        QTest::newRow("y_grid_width") << "y_grid_width" << QVariant(1);
        QTest::newRow("y_grid_opacity") << "y_grid_opacity" << QVariant(38);
        QTest::newRow("y_subgrid") << "y_subgrid" << QVariant(false);
        QTest::newRow("y_subgrid_width") << "y_subgrid_width" << QVariant(1);
        QTest::newRow("y_subgrid_opacity") << "y_subgrid_opacity" << QVariant(99);
        QTest::newRow("y_tick_label_color") << "y_tick_label_color" << QVariant(QColor(Qt::black));
        QTest::newRow("y_title_color") << "y_title_color" << QVariant(QColor(Qt::black));
        QTest::newRow("y_ticks") << "y_ticks" << QVariant(true);
        QTest::newRow("y_tick_length") << "y_tick_length" << QVariant(9);
        QTest::newRow("y_tick_width") << "y_tick_width" << QVariant(2);
        QTest::newRow("y_subticks") << "y_subticks" << QVariant(true);
        QTest::newRow("y_subtick_length") << "y_subtick_length" << QVariant(0);
        QTest::newRow("y_subtick_width") << "y_subtick_width" << QVariant(0);
        QTest::newRow("y_line") << "y_line" << QVariant(true);
        QTest::newRow("y_line_width") << "y_line_width" << QVariant(2);
        QTest::newRow("y_line_color") << "y_line_color" << QVariant(QColor(Qt::black));
        QTest::newRow("y_opposite_line") << "y_opposite_line" << QVariant(true);
        QTest::newRow("y_opposite_line_width") << "y_opposite_line_width" << QVariant(2);
        QTest::newRow("y_opposite_line_color") << "y_opposite_line_color" << QVariant(QColor(Qt::black));
        QTest::newRow("y_opposite_ticks") << "y_opposite_ticks" << QVariant(false);
        QTest::newRow("y_opposite_tick_length") << "y_opposite_tick_length" << QVariant(0);
        QTest::newRow("y_opposite_tick_width") << "y_opposite_tick_width" << QVariant(0);
        QTest::newRow("y_opposite_subticks") << "y_opposite_subticks" << QVariant(false);
        QTest::newRow("y_opposite_subtick_length") << "y_opposite_subtick_length" << QVariant(0);
        QTest::newRow("y_opposite_subtick_width") << "y_opposite_subtick_width" << QVariant(0);
        QTest::newRow("curve_marker_size") << "curve_marker_size" << QVariant(0);
        QTest::newRow("curve_marker_shape") << "curve_marker_shape" << QVariant(0);
        QTest::newRow("curve_marker_filled") << "curve_marker_filled" << QVariant(true);
        QTest::newRow("curve_line_style") << "curve_line_style" << QVariant(1);
        QTest::newRow("curve_line_width") << "curve_line_width" << QVariant(2.0);
    }

    void main_window_defaults()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const QVariantMap fields = fields_of(plot_info());
        // Checked first, so a field missing from the map fails on its own instead of comparing an
        // empty QVariant.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), expected);
    }

    // 79 is the number of names in PLOT_INFO_FIELDS. A smaller map means two names collided.
    void field_count() { QCOMPARE(fields_of(plot_info()).size(), 79); }

    void fonts_carry_only_their_family()
    {
        const plot_info p;
        for (const QFont& f : {p.legend_font, p.x_title_font, p.y_title_font}) {
            QCOMPARE(f.family(), QString("CMU Sans Serif"));
            // No size in the resolve mask means only the family is set. The size fields of the
            // record decide the size when the font is used.
            QVERIFY(!(f.resolveMask() & QFont::SizeResolved));
        }
    }

    void dialog_defaults_differ_in_two_fields()
    {
        QVariantMap main = fields_of(plot_info());
        // The dialog set differs only in marker shape, 3, and line width, 1.0. With those two
        // removed, the other 77 entries must match.
        QVariantMap dialog = fields_of(plot_info(plot_info::dialog_defaults));
        QCOMPARE(dialog.value("curve_marker_shape"), QVariant(3));
        QCOMPARE(dialog.value("curve_line_width"), QVariant(1.0));
        main.remove("curve_marker_shape");
        main.remove("curve_line_width");
        dialog.remove("curve_marker_shape");
        dialog.remove("curve_line_width");
        QCOMPARE(dialog, main);
    }

    void copy_keeps_every_field()
    {
        const plot_info original = unusual_record();
        const QVariantMap expected = fields_of(original);
        // Nothing of the unusual record may equal the defaults it came from.
        const QVariantMap defaults = fields_of(plot_info());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(it.value() != defaults.value(it.key()), qPrintable(it.key()));

        // Assignment into a record built from each default set in turn, then copy construction.
        // Every path must carry all 79 values rather than fall back to either default set.
        plot_info dialog_side(plot_info::dialog_defaults);
        dialog_side = original;
        plot_info back;
        back = dialog_side;
        QCOMPARE(fields_of(back), expected);
        QCOMPARE(fields_of(plot_info(back)), expected);
    }

    void registered_by_name()
    {
        // The string-based connections below resolve the type by this name, so it must be found
        // and be the same type as plot_info.
        const QMetaType type = QMetaType::fromName("plot_info");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<plot_info>());
    }

    // Both hand-overs run through connections made by signature; a queued one
    // copies the record through the meta-type system as well.
    void round_trip_through_signals_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("direct") << int(Qt::AutoConnection);
        QTest::newRow("queued") << int(Qt::QueuedConnection);
    }

    void round_trip_through_signals()
    {
        QFETCH(int, type);
        plot_settings dialog;
        receiver r;
        // A connection made by signature strings returns false when either signature is not known,
        // so the check catches a misspelled signal or slot.
        QVERIFY(QObject::connect(&dialog, SIGNAL(plot_settings_signal(plot_info)), &r, SLOT(take(plot_info)),
                                 Qt::ConnectionType(type)));
        const plot_info original = unusual_record();
        emit dialog.plot_settings_signal(original);
        // A queued call arrives only once the event loop runs, so the count is polled. A direct
        // call has already arrived.
        QTRY_COMPARE(r.calls, 1);
        QCOMPARE(fields_of(r.last), fields_of(original));
    }

    void style_index_data()
    {
        // Index 0 gives normal weight, 1 italic, 2 bold and 3 bold italic. Weight 400 is normal
        // and 700 bold.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("weight");
        QTest::newRow("Normal") << 0 << false << 400;
        QTest::newRow("Italic") << 1 << true << 400;
        QTest::newRow("Bold") << 2 << false << 700;
        QTest::newRow("Bold Italic") << 3 << true << 700;
    }

    void style_index()
    {
        QFETCH(int, index);
        QFETCH(bool, italic);
        QFETCH(int, weight);
        QFont font(QStringLiteral("CMU Sans Serif"));
        // The index must set both italic and weight, so "Normal" also clears what a previous style
        // might have set.
        apply_font_style(font, index);
        QCOMPARE(font.italic(), italic);
        QCOMPARE(int(font.weight()), weight);
    }
};

ONDV_TEST_MAIN(tst_plot_info)
#include "tst_plot_info.moc"
