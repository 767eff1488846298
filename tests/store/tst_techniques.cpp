/*
 * Checks each catalogue row field by field against literal expectations: selector name, page, plot
 * tab, command, run and autosave kinds, reply codes, title, and the branch, record list and
 * autosave prefix of each part. It then checks that the lookups by page, command, title, record
 * type and reply code agree with those rows. Other tests sweep all 256 byte values, checking that
 * the frame gate and the content rules cover exactly the codes some run sends. Several tests
 * compare the named codes with raw numbers, so renaming or renumbering a code shows up here.
 */
#include <QtTest>

#include "common/test_main.h"
#include "instrument/frames.h"
#include "store/experiment_file.h"
#include "store/experiment_reader.h"
#include "store/experiment_tree.h"
#include "store/techniques.h"

// Registering the enum lets `technique_id` and lists of it serve as `QTest` data columns read with
// `QFETCH`/`QTEST`.
Q_DECLARE_METATYPE(technique_id)

// The catalogue of techniques: every name and number of a technique in one
// row, and the mappings that read it.
class tst_techniques : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void rows_follow_their_order();
    void pages_without_a_run_start_nothing();
    void the_frame_gate_lets_through_the_replies_of_each_row();
    void frame_kinds_data();
    void frame_kinds();
    void file_titles_data();
    void file_titles();
    void records_show_in_their_branch_and_tab_data();
    void records_show_in_their_branch_and_tab();
    void the_codes_are_those_of_the_wire_data();
    void the_codes_are_those_of_the_wire();
    void each_list_has_its_record_type();
    void every_data_frame_has_content_rules();
};

namespace {

QString text(const char* s)
{
    // A null C string becomes a null `QString`, so a row without a file title compares equal to
    // `QString()`.
    return s ? QString::fromLatin1(s) : QString();
}

QList<int> codes(std::span<const unsigned char> replies)
{
    QList<int> out;
    for (unsigned char c : replies)
        out.append(c);
    // Sorting makes the comparison independent of the order in which a row lists its replies.
    // Duplicates are kept.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void tst_techniques::rows_data()
{
    QTest::addColumn<technique_id>("id");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("autosave_kind");
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QStringList>("branches");
    QTest::addColumn<QList<technique_id>>("lists");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("prefixes");

    using et = technique_id;
    // The run and autosave kinds need not equal the command: potentiometry sends 60 but both of
    // its kinds are 50. LIA and potentiometry share the replies {13, 50, 60}.
    QTest::newRow("EIS") << technique_id::eis << "Electrochemical Impedance Spectroscopy" << 0 << 0 << 10 << 10 << 10
                         << QList<int>{10} << QStringList{"EIS"} << QList<et>{et::eis}
                         << "Electrochemical Impedance Spectroscopy" << QStringList{"eis"};
    QTest::newRow("CV") << technique_id::cv << "Cyclic Voltammetry" << 1 << 1 << 20 << 20 << 20 << QList<int>{20}
                        << QStringList{"Voltammetry"} << QList<et>{et::cv} << "Cyclic Voltammetry"
                        << QStringList{"cv"};
    QTest::newRow("DPV") << technique_id::dpv << "Differential Pulse Voltammetry" << 2 << 1 << 30 << 30 << 30
                         << QList<int>{30} << QStringList{"Voltammetry"} << QList<et>{et::dpv}
                         << "Differential Pulse Voltammetry" << QStringList{"dpv"};
    QTest::newRow("amperometry") << technique_id::ampero << "Amperometry" << 3 << 2 << 40 << 40 << 40
                                 << QList<int>{40} << QStringList{"Amperometry"} << QList<et>{et::ampero}
                                 << "Amperometry" << QStringList{"ampero"};
    QTest::newRow("LIA") << technique_id::lia << "LIA (Potential Mode)" << 4 << 3 << 50 << 50 << 50
                         << QList<int>{13, 50, 60} << QStringList{"Potentiometry"} << QList<et>{et::potentio}
                         << "LIA" << QStringList{"lia"};
    QTest::newRow("potentiometry") << technique_id::potentio << "Potentiometry" << 6 << 3 << 60 << 50 << 50
                                   << QList<int>{13, 50, 60} << QStringList{"Potentiometry"}
                                   << QList<et>{et::potentio} << "Potentiometry" << QStringList{"potentio"};
    // Switch mode has two parts, so its branch, list and prefix columns each hold two entries. It
    // has no file title, and its run kind is 40 while its autosave kind is 70.
    QTest::newRow("switch mode") << technique_id::switch_mode << "Switch Mode" << 7 << 2 << 70 << 40 << 70
                                 << QList<int>{13, 40, 50, 60} << QStringList{"Amperometry", "Potentiometry"}
                                 << QList<et>{et::ampero, et::potentio} << QString()
                                 << QStringList{"ampero", "potentio"};
}

void tst_techniques::rows()
{
    QFETCH(technique_id, id);
    const technique_row& row = technique_of(id);
    QCOMPARE(row.id, id);
    QTEST(text(row.name), "selector");
    QTEST(int(row.page), "page");
    QTEST(int(row.plot_tab), "tab");
    QTEST(int(row.command), "command");
    QTEST(row.run_kind, "kind");
    QTEST(row.autosave_kind, "autosave_kind");
    QTEST(codes(row.reply_codes()), "replies");
    QTEST(text(row.file_title), "title");

    QStringList branches;
    QList<technique_id> lists;
    QStringList prefixes;
    // A part that converts to false is absent and skipped, so single-part rows yield one-element
    // lists.
    for (const technique_part& part : {row.first, row.second}) {
        if (!part)
            continue;
        branches.append(branch_text(part.branch));
        lists.append(part.records);
        prefixes.append(text(part.autosave_prefix));
    }
    QTEST(branches, "branches");
    QTEST(lists, "lists");
    QTEST(prefixes, "prefixes");

    // The lookups by page and by command find this row.
    QCOMPARE(technique_of_page(row.page), &row);
    QCOMPARE(technique_of_command(row.command), &row);
}

void tst_techniques::rows_follow_their_order()
{
    const auto rows = technique_catalogue();
    // Row `i` has id `i`, so the catalogue can be indexed by the enum value.
    QCOMPARE(rows.size(), std::size_t(7));
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(static_cast<std::size_t>(rows[i].id), i);
}

void tst_techniques::pages_without_a_run_start_nothing()
{
    // The current-mode lock-in page has no run of its own.
    for (int page : {-1, int(protocol_pages::lia_current), 8})
        QVERIFY(!technique_of_page(page));
    // 13 is a reply code of three rows but the command of none.
    for (int command : {0, 2, 13, 0x6F, 0xFF})
        QVERIFY(!technique_of_command(command));
}

void tst_techniques::the_frame_gate_lets_through_the_replies_of_each_row()
{
    // While a run is in progress the receive loop lets a frame start only
    // with a code the run can send: its own data frames and the end of run.
    for (const technique_row& row : technique_catalogue()) {
        for (int code = 0; code < 256; ++code) {
            const auto c = static_cast<unsigned char>(code);
            const bool listed = row.sends(c);
            // For every row and byte, the gate with `false` as its third argument must accept
            // exactly the row's replies plus `end_of_run`. For example, `run_can_send(60, 40,
            // false)` must be false because 40 is not among potentiometry's replies.
            QVERIFY2(run_can_send(row.command, c, false) == (listed || c == reply_code::end_of_run),
                     qPrintable(QStringLiteral("%1, code %2").arg(text(row.name)).arg(code)));
            if (listed)
                QVERIFY(route_of(c) != reply_route::none && is_gated(route_of(c)));
        }
    }
}

void tst_techniques::frame_kinds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::newRow("EIS") << 10 << 10;
    QTest::newRow("CV") << 20 << 20;
    QTest::newRow("DPV") << 30 << 30;
    QTest::newRow("amperometry") << 40 << 40;
    // The open-circuit reply 13 and the potentiometry reply 60 both map to kind 50, the same kind
    // as the LIA reply.
    QTest::newRow("open-circuit potential") << 13 << 50;
    QTest::newRow("LIA") << 50 << 50;
    QTest::newRow("potentiometry") << 60 << 50;
    // Codes that belong to no technique's data map to kind 0.
    QTest::newRow("device information") << 2 << 0;
    QTest::newRow("boot loader") << 0 << 0;
    QTest::newRow("end of run") << 0xFF << 0;
}

void tst_techniques::frame_kinds()
{
    QFETCH(int, code);
    QTEST(frame_kind_of_reply(static_cast<unsigned char>(code)), "kind");
}

void tst_techniques::file_titles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<technique_id>("technique");
    QTest::addColumn<QString>("written");
    using et = technique_id;
    QTest::newRow("EIS") << "Electrochemical Impedance Spectroscopy" << et::eis << title_eis;
    QTest::newRow("CV") << "Cyclic Voltammetry" << et::cv << title_cv;
    QTest::newRow("DPV") << "Differential Pulse Voltammetry" << et::dpv << title_dpv;
    QTest::newRow("amperometry") << "Amperometry" << et::ampero << title_ampero;
    QTest::newRow("potentiometry") << "Potentiometry" << et::potentio << title_potentio;
    // Written by the autosave only, never read back.
    QTest::newRow("LIA") << "LIA" << et::none << title_lia;
    // Switch mode has no title constant, so the literal is compared with itself and only the
    // lookup result is tested.
    QTest::newRow("switch mode") << "Switch Mode" << et::none << "Switch Mode";
    // Only the full title is recognised. The short name "EIS" maps to `none`.
    QTest::newRow("other") << "EIS" << et::none << "EIS";
}

void tst_techniques::file_titles()
{
    QFETCH(QString, title);
    QTEST(technique_from_title(title), "technique");
    QTEST(title, "written");
}

void tst_techniques::records_show_in_their_branch_and_tab_data()
{
    QTest::addColumn<technique_id>("technique");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<int>("tab");
    using et = technique_id;
    QTest::newRow("EIS") << et::eis << "EIS" << int(plot_tabs::eis);
    QTest::newRow("CV") << et::cv << "Voltammetry" << int(plot_tabs::voltammetry);
    QTest::newRow("DPV") << et::dpv << "Voltammetry" << int(plot_tabs::voltammetry);
    QTest::newRow("amperometry") << et::ampero << "Amperometry" << int(plot_tabs::amperometry);
    QTest::newRow("potentiometry") << et::potentio << "Potentiometry" << int(plot_tabs::potentiometry);
    // With no technique, the branch text is empty and the tab falls back to the EIS tab.
    QTest::newRow("none") << et::none << QString() << int(plot_tabs::eis);
}

void tst_techniques::records_show_in_their_branch_and_tab()
{
    QFETCH(technique_id, technique);
    QTEST(branch_text(branch_of_records(technique)), "branch");
    QTEST(int(plot_tab_of_records(technique)), "tab");
}

void tst_techniques::the_codes_are_those_of_the_wire_data()
{
    QTest::addColumn<technique_id>("id");
    QTest::addColumn<int>("command");
    QTest::addColumn<QList<int>>("replies");
    // The numbers the instrument's line uses, as its command and reply tables give them.
    QTest::addColumn<int>("line_command");
    QTest::addColumn<QList<int>>("line_replies");
    // LIA and potentiometry share this reply list.
    const QList<int> potential{reply_code::lia_ocp, reply_code::lia, reply_code::potentio};
    QTest::newRow("EIS") << technique_id::eis << int(command_code::eis) << QList<int>{reply_code::eis} << 10
                         << QList<int>{10};
    QTest::newRow("CV") << technique_id::cv << int(command_code::cv) << QList<int>{reply_code::cv} << 20
                        << QList<int>{20};
    QTest::newRow("DPV") << technique_id::dpv << int(command_code::dpv) << QList<int>{reply_code::dpv} << 30
                         << QList<int>{30};
    QTest::newRow("amperometry") << technique_id::ampero << int(command_code::ampero)
                                 << QList<int>{reply_code::ampero} << 40 << QList<int>{40};
    QTest::newRow("LIA") << technique_id::lia << int(command_code::lia) << potential << 50 << QList<int>{13, 50, 60};
    QTest::newRow("potentiometry") << technique_id::potentio << int(command_code::potentio) << potential << 60
                                   << QList<int>{13, 50, 60};
    QTest::newRow("switch mode") << technique_id::switch_mode << int(command_code::switch_mode)
                                 << QList<int>{reply_code::lia_ocp, reply_code::lia, reply_code::potentio,
                                               reply_code::ampero}
                                 << 70 << QList<int>{13, 40, 50, 60};
}

void tst_techniques::the_codes_are_those_of_the_wire()
{
    // The framing names the catalogue's codes; both must be the line's numbers.
    QFETCH(technique_id, id);
    QFETCH(QList<int>, replies);
    QFETCH(int, line_command);
    QFETCH(QList<int>, line_replies);
    const technique_row& row = technique_of(id);
    QTEST(int(row.command), "command");
    // The command must match both its `command_code` name (through `QTEST`) and the raw number in
    // the data row.
    QCOMPARE(int(row.command), line_command);
    // The named replies are sorted first, because `codes` returns sorted values and each
    // `line_replies` list is given in ascending order.
    std::sort(replies.begin(), replies.end());
    QCOMPARE(codes(row.reply_codes()), replies);
    QCOMPARE(replies, line_replies);
}

void tst_techniques::each_list_has_its_record_type()
{
    for (technique_id technique : record_lists) {
        technique_id called = technique_id::none;
        // `with_record_type` calls the lambda with `std::type_identity<Record>`.
        // `record_technique<Record>` must map that type back to the same id, making a round trip.
        QVERIFY(with_record_type(technique, [&called]<class Record>(std::type_identity<Record>) {
            called = record_technique<Record>;
        }));
        QCOMPARE(called, technique);
    }
    for (technique_id technique : {technique_id::lia, technique_id::switch_mode, technique_id::none})
        QVERIFY(!with_record_type(technique, [](auto) { QFAIL("no record type"); }));
}

void tst_techniques::every_data_frame_has_content_rules()
{
    // The link judges a run's data frame by the rules of its code before it
    // takes it: every code a run sends has them, any other code none.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<unsigned char>(code);
        const reply_content* rules = content_of_reply(c);
        // Content rules exist for a code exactly when some technique owns it as a reply.
        QCOMPARE(rules != nullptr, technique_of_reply(c) != nullptr);
        if (!rules)
            continue;
        QCOMPARE(rules->code, c);
        // Every field reference in the rules, including both bounds, must lie between 0 and 4.
        for (int field : {rules->finite[0], rules->finite[1], rules->finite[2], rules->bounds[0].field,
                          rules->bounds[1].field, rules->positive, rules->asked_frequency, rules->magnitude,
                          rules->potential, rules->time})
            QVERIFY(field >= 0 && field <= 4);
        // A time is read on a clock, and only a time.
        QCOMPARE(rules->time != 0, rules->clock != run_clock::none);
    }
}

ONDV_TEST_GUILESS_MAIN(tst_techniques)
#include "tst_techniques.moc"
