/*
 * Checks the plot-settings text format end to end: format_lines turns a plot_info record into 82
 * lines, parse_lines reads such lines over a base record and returns a result that tests false
 * when it refuses them, and write_file and read_file carry the same lines to and from disk. Value
 * k of the 79 value lines sits at index k + 2, after three header lines, which is why the tests
 * offset by 2. Most checks format the parsed record again and compare text, so a dropped field or
 * one read from the wrong line shows up as a changed line. A fixed time keeps the date line the
 * same across calls.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "common/plot_records.h"
#include "common/test_main.h"
#include "styling/plot_settings_file.h"

// The plot-settings file as plain text: the lines written for a record, each
// value line read back by its own rule, whole-file round trips, and files
// that are refused without touching the record they were read over.

namespace psf = plot_settings_file;

namespace {

// Passing the same time to every format call makes the date header identical, so whole line lists
// can be compared.
const QDateTime fixed_time(QDate(2026, 3, 4), QTime(5, 6, 7));

plot_info dialog_defaults() { return plot_info{plot_info::dialog_defaults}; }

// Reference lines for the dialog's defaults; tests copy these and change one line to probe a
// single rule.
QStringList default_lines() { return psf::format_lines(dialog_defaults(), fixed_time); }

// A record in which neighbouring fields hold different values, so a field
// read from the wrong line shows.
plot_info distinct_record()
{
    return ondv_test::distinct_plot_record(QFont(QStringLiteral("Legend Family")), QFont(QStringLiteral("X Family")),
                                           QFont(QStringLiteral("Y Family")));
}

// Returns an empty string on success and a message on failure, so QCOMPARE against QString()
// prints the reason when setup fails. Writing bytes directly lets tests build files that
// format_lines could never produce.
QString write_text(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + path;
    f.write(bytes);
    return {};
}

// Ends every line, the last included, with eol; for lines "a" and "b" with the default eol the
// result is "a\nb\n". The eol parameter lets read tests try CR LF and bare CR endings.
QByteArray file_bytes(const QStringList& lines, const char* eol = "\n")
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + eol;
    return out;
}

}  // namespace

class tst_plot_settings_file : public QObject {
    Q_OBJECT

private slots:
    // 82 lines are 3 header lines (device, title, date) plus 79 value lines.
    void header_lines()
    {
        const QStringList lines = default_lines();
        QCOMPARE(lines.size(), 82);
        QCOMPARE(lines[0], QStringLiteral("Ondravela VQX-Apex"));
        QCOMPARE(lines[1], QStringLiteral("Plot Settings"));
        QCOMPARE(lines[2], QStringLiteral("Date,2026-03-04 05:06:07"));
    }

    void default_value_lines_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("text");
        // The same 31 axis values are used for x and y, so in the default record both axes write
        // identical text.
        const QStringList axis = {"1", "CMU Sans Serif", "18", "2", "16", "0,0,0", "0,0,0", "0,0,0", "0,0,0",
                                  "2", "1", "0", "0", "0", "0", "0", "0", "2", "1", "0", "1", "38", "0", "1",
                                  "99", "1", "9", "2", "1", "0", "0"};
        const QStringList legend = {"2", "16", "0,0,0", "0,0,0", "CMU Sans Serif", "1", "27", "49", "1", "0", "0", "0"};
        const QStringList curve = {"1", "0", "3", "1", "1"};
        // The order legend (values 1-12), x axis (13-43), y axis (44-74), curve (75-79) follows
        // the file; the size check of 12 + 31 + 31 + 5 = 79 guards it.
        const QStringList all = legend + axis + axis + curve;
        QCOMPARE(all.size(), 79);
        // Row names carry value_widget(k), so a failing row names the dialog widget behind that
        // line.
        for (int k = 1; k <= 79; ++k)
            QTest::addRow("value %d %s", k, qPrintable(psf::value_widget(k))) << k << psf::value_widget(k) << all[k - 1];
    }
    // Every value line of the dialog's default record, and the widget named for it.
    void default_value_lines()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        // Value k sits at index k + 2; for k = 1 that is lines[3], the first line after the date.
        QCOMPARE(default_lines()[value + 2], text);
    }

    void value_widgets_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("widget");
        QTest::newRow("1") << 1 << "legend_border_size";
        QTest::newRow("12") << 12 << "radioButton";
        QTest::newRow("17") << 17 << "xaxis_border_size";
        // Pairs such as 21 and 52 show the y block repeating the x block 31 lines later; 44 is the
        // first y value.
        QTest::newRow("21") << 21 << "x_opposite_line_pick";
        QTest::newRow("44") << 44 << "yaxis_visible";
        QTest::newRow("52") << 52 << "y_opposite_line_pick";
        QTest::newRow("74") << 74 << "yaxis_subtick_width";
        QTest::newRow("79") << 79 << "marker_line_style";
        // Numbers outside 1-79 give an empty name rather than a failure.
        QTest::newRow("0") << 0 << "";
        QTest::newRow("80") << 80 << "";
    }
    void value_widgets()
    {
        QFETCH(int, value);
        QFETCH(QString, widget);
        QCOMPARE(psf::value_widget(value), widget);
    }

    void marker_size_written_as_shown_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 5.0 << "5";
        QTest::newRow("half step") << 5.5 << "5.5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("top") << 100.0 << "100";
    }
    void marker_size_written_as_shown()
    {
        QFETCH(double, shown);
        QFETCH(QString, text);
        // This overload writes the shown double into the marker size line (value 76, index 78) in
        // place of the record's int field.
        const QStringList lines = psf::format_lines(dialog_defaults(), shown, fixed_time);
        QCOMPARE(lines[76 + 2], text);
        // Read back, the int field keeps the whole part.
        const auto read = psf::parse_lines(lines, plot_info{});
        QVERIFY(read);
        QCOMPARE(read->curve_marker_size, int(shown));
    }

    void round_trip_keeps_every_field()
    {
        const plot_info original = distinct_record();
        const QStringList lines = psf::format_lines(original, fixed_time);
        // Parsing over an empty plot_info means every field compared below must have come from the
        // lines.
        const auto read = psf::parse_lines(lines, plot_info{});
        QVERIFY(read);
        // Formatting the parsed record again must give the same lines exactly; the field checks
        // below add fractional sizes, font families, a colour and index fields, which a text-only
        // comparison could mask if formatting and parsing lost the same detail.
        QCOMPARE(psf::format_lines(*read, fixed_time), lines);
        QCOMPARE(read->x_tick_label_size, 12.5);
        QCOMPARE(read->y_tick_label_size, 7.25);
        QCOMPARE(read->curve_line_width, 6.0);
        QCOMPARE(read->legend_font.family(), QStringLiteral("Legend Family"));
        QCOMPARE(read->y_title_font.family(), QStringLiteral("Y Family"));
        QCOMPARE(read->y_opposite_line_color, QColor(28, 29, 30));
        QCOMPARE(read->legend_style, 3);
        QCOMPARE(read->curve_marker_shape, 7);
        QCOMPARE(read->curve_line_style, 4);
    }

    void read_value_lines_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("stored");  // the field as it is written again

        // Numbers read into int fields keep their whole part; integer lines refuse fractions.
        QTest::newRow("grid width 2.7") << 33 << "2.7" << "2";
        // The x and y blocks read matching fields by different rules: 36 and 67 are the same field
        // 31 lines apart, yet 2.7 becomes 0 on the integer line and 2 on the number line; 16 and
        // 47 show the same split the other way round.
        QTest::newRow("x sub-grid width 2.7 (integer line)") << 36 << "2.7" << "0";
        QTest::newRow("y sub-grid width 2.7 (number line)") << 67 << "2.7" << "2";
        QTest::newRow("x title style 2.7 (number line)") << 16 << "2.7" << "2";
        QTest::newRow("y title style 2.7 (integer line)") << 47 << "2.7" << "0";
        // Exponent notation is accepted, so 1e3 reaches an int field as 1000.
        QTest::newRow("legend size 1e3") << 2 << "1e3" << "1000";
        // Truncation goes toward zero: -3.9 is stored as -3, not -4.
        QTest::newRow("negative whole part") << 1 << "-3.9" << "-3";
        QTest::newRow("text is 0") << 1 << "abc" << "0";
        QTest::newRow("empty is 0") << 39 << "" << "0";
        // Surrounding blanks are dropped before the number is read.
        QTest::newRow("number with blanks") << 39 << " 12 " << "12";
        // A comma is not taken as a decimal separator, so the line fails as a number and the field
        // becomes 0.
        QTest::newRow("comma is no decimal point") << 17 << "12,5" << "0";
        // Flags.
        QTest::newRow("y visible 0.5 (number flag)") << 44 << "0.5" << "1";
        QTest::newRow("x visible 0.5 (integer flag)") << 13 << "0.5" << "0";
        QTest::newRow("x visible 1.0") << 13 << "1.0" << "0";
        QTest::newRow("y visible 1.0") << 44 << "1.0" << "1";
        // Any non-zero integer, negative included, is stored as 1.
        QTest::newRow("flag 2") << 11 << "2" << "1";
        QTest::newRow("flag -1") << 11 << "-1" << "1";
        QTest::newRow("flag 0") << 6 << "0" << "0";
        QTest::newRow("flag text") << 6 << "yes" << "0";
        // Doubles.
        QTest::newRow("label size 12.5") << 17 << "12.5" << "12.5";
        QTest::newRow("line width 3.7") << 78 << "3.7" << "3.7";
        // Value 76 is read into the int marker size, so 5.5 comes back as 5.
        QTest::newRow("marker size 5.5") << 76 << "5.5" << "5";
        // Colours: three integer parts, each kept within 0 to 255.
        QTest::newRow("colour") << 3 << "12,34,56" << "12,34,56";
        // Out-of-range parts are clamped: 300 becomes 255 and -5 becomes 0, while 128 passes
        // unchanged.
        QTest::newRow("colour beyond range") << 4 << "300,-5,128" << "255,0,128";
        QTest::newRow("colour fourth part ignored") << 18 << "10,20,30,40" << "10,20,30";
        // A part that is not a whole number becomes 0 on its own; the other parts keep their
        // values.
        QTest::newRow("colour fraction part") << 52 << "1.5,2,3" << "0,2,3";
        QTest::newRow("colour text parts") << 20 << "a,b,c" << "0,0,0";
        // Families: the whole line.
        QTest::newRow("family") << 5 << "DejaVu Sans" << "DejaVu Sans";
        // Family lines are not split at commas.
        QTest::newRow("family with comma") << 14 << "Odd, Family" << "Odd, Family";
        QTest::newRow("empty family") << 45 << "" << "";
        // Indexes are kept within their choices so no unknown one reaches a plot.
        QTest::newRow("legend style 7") << 10 << "7" << "3";
        QTest::newRow("legend style -1") << 10 << "-1" << "0";
        // 9.9 is first cut to 9 and then clamped to 3.
        QTest::newRow("x title style 9.9") << 16 << "9.9" << "3";
        QTest::newRow("marker shape 12") << 77 << "12" << "9";
        QTest::newRow("marker shape 9") << 77 << "9" << "9";
        QTest::newRow("line style 6") << 79 << "6" << "5";
        QTest::newRow("line style -4") << 79 << "-4" << "0";
        // Values a widget could never hold do no harm.
        QTest::newRow("huge number into int") << 15 << "99999999999" << "2147483647";
        QTest::newRow("huge negative into int") << 15 << "-1e300" << "-2147483648";
        QTest::newRow("huge integer line") << 36 << "99999999999" << "0";
        // NaN and infinity become 0 in both double and int fields.
        QTest::newRow("nan") << 17 << "nan" << "0";
        QTest::newRow("inf") << 78 << "inf" << "0";
        QTest::newRow("nan into int") << 2 << "nan" << "0";
    }
    void read_value_lines()
    {
        QFETCH(int, value);
        QFETCH(QString, line);
        QFETCH(QString, stored);
        QStringList lines = default_lines();
        lines[value + 2] = line;
        // The base is an empty plot_info, not the defaults, so untouched lines still matching the
        // defaults shows each was read from the file.
        const auto read = psf::parse_lines(lines, plot_info{});
        QVERIFY(read);
        const QStringList again = psf::format_lines(*read, fixed_time);
        QCOMPARE(again[value + 2], stored);
        // No other value moved.
        for (int k = 1; k <= 79; ++k)
            if (k != value)
                QCOMPARE(again[k + 2], default_lines()[k + 2]);
    }

    void refused_lines_data()
    {
        QTest::addColumn<QStringList>("lines");
        // Each row is the default file with one defect.
        const QStringList good = default_lines();
        QStringList l;

        // The first two lines must match exactly: extra text, a leading blank, different letter
        // case or a trailing comma all refuse the file.
        l = good; l[0] = "Ondravela VQX-Apex,extra";
        QTest::newRow("first line with more text") << l;
        l = good; l[0] = "Ondravela VQX-Core";
        QTest::newRow("other device") << l;
        l = good; l[0] = " Ondravela VQX-Apex";
        QTest::newRow("first line with a blank") << l;
        l = good; l[1] = "Plot settings";
        QTest::newRow("second line") << l;
        l = good; l[1] = "Plot Settings,";
        QTest::newRow("second line with a comma") << l;
        // Fewer than 82 lines is refused, even when only the last value is missing.
        l = good; l.removeLast();
        QTest::newRow("81 lines") << l;
        QTest::newRow("headers only") << good.mid(0, 3);
        QTest::newRow("nothing") << QStringList{};
        // Colour lines need at least three parts, while a fourth part is accepted elsewhere;
        // values 3, 49 and 21 are colours in the legend, y and x blocks.
        l = good; l[3 + 2] = "0,0";
        QTest::newRow("colour with two parts") << l;
        l = good; l[49 + 2] = "";
        QTest::newRow("empty colour line") << l;
        l = good; l[21 + 2] = "12";
        QTest::newRow("colour with one part") << l;
    }
    void refused_lines()
    {
        QFETCH(QStringList, lines);
        // Refused input must give a result that tests false, not the distinct base record handed
        // back.
        QVERIFY(!psf::parse_lines(lines, distinct_record()));
    }

    void extra_lines_after_the_values_are_ignored()
    {
        QStringList lines = psf::format_lines(distinct_record(), fixed_time);
        // Lines after the 82nd, an empty one included, are ignored rather than refused.
        lines << "trailing" << "";
        const auto read = psf::parse_lines(lines, plot_info{});
        QVERIFY(read);
        QCOMPARE(psf::format_lines(*read, fixed_time), lines.mid(0, 82));
    }

    void the_date_line_is_not_read()
    {
        QStringList lines = default_lines();
        // The date line is skipped, so even text full of commas there does not refuse the file.
        lines[2] = "anything at all, even ,,,";
        QVERIFY(psf::parse_lines(lines, plot_info{}));
    }

    void write_and_read_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("look.ondvplt");
        // 8.5 is the shown marker size, written in place of the record's int field.
        QVERIFY(psf::write_file(path, distinct_record(), 8.5, fixed_time));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QList<QByteArray> raw = bytes.split('\n');
        // Splitting at '\n' gives one more piece than there are lines because the last line also
        // ends with a break.
        QCOMPARE(raw.size(), 83);  // 82 lines, each ended by a line break
        QVERIFY(raw.last().isEmpty());
        QCOMPARE(raw[81], QByteArray("4"));  // the curve line style is the last line
        // Index 78 is value 76, the marker size, written with its fraction.
        QCOMPARE(raw[78], QByteArray("8.5"));
        const auto read = psf::read_file(path, plot_info{});
        QVERIFY(read);
        plot_info expected = distinct_record();
        // Read back, 8.5 keeps only its whole part, so the expected record differs from the
        // written one in that field alone.
        expected.curve_marker_size = 8;
        QCOMPARE(psf::format_lines(*read, fixed_time), psf::format_lines(expected, fixed_time));
    }

    void write_replaces_old_content()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.ondvplt");
        // A longer old file goes first, so a write that did not truncate would leave bytes behind
        // and change the size.
        QCOMPARE(write_text(path, QByteArray(100000, 'x')), QString());
        QVERIFY(psf::write_file(path, dialog_defaults(), 0, fixed_time));
        // A size equal to the default lines each ended by '\n' shows the file holds only the new
        // content; marker size 0 matches the defaults' marker line.
        QCOMPARE(QFileInfo(path).size(), qint64(file_bytes(default_lines()).size()));
    }

    void write_into_missing_folder_fails()
    {
        QTemporaryDir dir;
        // write_file does not create missing folders, and the check on "no" shows no part of the
        // path was made.
        QVERIFY(!psf::write_file(dir.filePath("no/such/folder/a.ondvplt"), dialog_defaults(), 0, fixed_time));
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
    }

    void read_file_forms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        // Every accepted form must parse to this record; the base passed to read_file is the
        // dialog defaults, so nothing may come from it.
        const QStringList good = psf::format_lines(distinct_record(), fixed_time);
        QTest::newRow("plain") << file_bytes(good) << true;
        // CR LF endings, a UTF-8 byte-order mark and a missing final break are all accepted.
        QTest::newRow("CR LF line ends") << file_bytes(good, "\r\n") << true;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + file_bytes(good) << true;
        QByteArray no_last_break = file_bytes(good);
        no_last_break.chop(1);
        QTest::newRow("no break after the last line") << no_last_break << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("ends early") << file_bytes(good.mid(0, 40)) << false;
        // Bare CR endings are refused.
        QTest::newRow("old Mac line ends") << file_bytes(good, "\r") << false;
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe\x00garbage\n\x00", 15) << false;
        // A 200000-byte file with no break is refused, as is the 100000-digit value line built
        // next.
        QTest::newRow("one huge line") << QByteArray(200000, 'a') << false;
        // Index 10 (value 8) is replaced by the huge line and good.mid(11) resumes after it, so
        // the line count stays at 82.
        QByteArray huge_value = file_bytes(good.mid(0, 10));
        huge_value += QByteArray(100000, '7') + "\n" + file_bytes(good.mid(11));
        QTest::newRow("huge value line") << huge_value << false;
        // Right first line but another second line, so the file is refused.
        QTest::newRow("experiment file") << QByteArray("Ondravela VQX-Apex\nCyclic Voltammetry\nDate,x\n") << false;
    }
    void read_file_forms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath("in.ondvplt");
        QCOMPARE(write_text(path, bytes), QString());
        const auto read = psf::read_file(path, dialog_defaults());
        // bool(read) is the acceptance; accepted files must also match the distinct record line by
        // line.
        QCOMPARE(bool(read), accepted);
        if (accepted)
            QCOMPARE(psf::format_lines(*read, fixed_time), psf::format_lines(distinct_record(), fixed_time));
    }

    void unreadable_paths_give_nothing()
    {
        QTemporaryDir dir;
        // A missing file, a directory and an empty path each give nothing.
        QVERIFY(!psf::read_file(dir.filePath("missing.ondvplt"), plot_info{}));
        QVERIFY(!psf::read_file(dir.path(), plot_info{}));
        QVERIFY(!psf::read_file(QString(), plot_info{}));
        // Guarded so the check runs only where /dev/zero exists.
        if (QFileInfo::exists("/dev/zero"))
            QVERIFY(!psf::read_file("/dev/zero", plot_info{}));  // endless, without line breaks
    }
};

ONDV_TEST_GUILESS_MAIN(tst_plot_settings_file)
#include "tst_plot_settings_file.moc"
