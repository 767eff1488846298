/*
 * Tests the instrument frame helpers without any port or window: float packing, building command,
 * control, reply and device-information frames, turning device-information bytes into text,
 * routing and gating reply codes, cutting whole frames from a receive buffer, and deciding what a
 * run accepts. Each data-driven test has a _data function whose rows QTest feeds one at a time to
 * the test of the same name through QFETCH. The info_frame helper builds device-information frames
 * byte by byte, so the decoding tests do not depend on make_device_info_frame, which is checked on
 * its own.
 */
#include <QtTest>

#include "common/test_main.h"
#include "instrument/frames.h"

// Frame building and reading without any port or window.
class tst_frames : public QObject {
    Q_OBJECT
private slots:
    void append_float_packs_little_endian_data();
    void append_float_packs_little_endian();
    void command_frame_fills_with_zeros();
    void ten_parameters_leave_no_fill();
    void control_frames_repeat_their_code_data();
    void control_frames_repeat_their_code();
    void reply_frame_round_trip();
    void read_float_never_reads_past_the_end();
    void device_info_text_table_data();
    void device_info_text_table();
    void device_info_of_a_short_array();
    void model_names_data();
    void model_names();
    void device_info_frame_layout();
    void routes_and_gate_data();
    void routes_and_gate();
    void take_frame_cuts_whole_frames_only();
    void what_a_run_can_send_data();
    void what_a_run_can_send();
    void what_becomes_of_a_taken_frame_data();
    void what_becomes_of_a_taken_frame();
};

void tst_frames::append_float_packs_little_endian_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("bytes");
    // Floats are stored little-endian, so the byte holding the sign and high exponent comes last:
    // 2.0f is 00 00 00 40, not 40 00 00 00.
    QTest::newRow("index 2") << 2.0f << QByteArray::fromHex("00000040");
    QTest::newRow("1000.0") << 1000.0f << QByteArray::fromHex("00007a44");
    QTest::newRow("16x gain code 4") << 4.0f << QByteArray::fromHex("00008040");
    QTest::newRow("zero") << 0.0f << QByteArray::fromHex("00000000");
    QTest::newRow("one") << 1.0f << QByteArray::fromHex("0000803f");
    QTest::newRow("100000 Hz") << 100000.0f << QByteArray::fromHex("0050c347");
    // The low bytes of this value are not zero, so a wrong byte order or a dropped byte shows up
    // here rather than passing by luck.
    QTest::newRow("79432.796875 Hz") << 79432.796875f << QByteArray::fromHex("66249b47");
    QTest::newRow("negative") << -1.0f << QByteArray::fromHex("000080bf");
}

void tst_frames::append_float_packs_little_endian()
{
    QFETCH(float, value);
    QFETCH(QByteArray, bytes);
    // A one-byte prefix proves that append_float adds to the end instead of overwriting. Reading
    // at offset 1 then checks that read_float undoes the packing.
    QByteArray frame("x");
    append_float(frame, value);
    QCOMPARE(frame, QByteArray("x") + bytes);
    QCOMPARE(read_float(frame, 1), value);
}

void tst_frames::command_frame_fills_with_zeros()
{
    // A request for 1000 Hz: 6F 00 00 7A 44 and 36 zero bytes.
    const QByteArray frame = make_command_frame(command_code::next_frequency, {1000.0f});
    QCOMPARE(frame.size(), command_frame_size);
    // 1 code byte (0x6F) + 4 bytes for 1000.0f + 36 zero bytes gives the 41-byte frame.
    QCOMPARE(frame, QByteArray::fromHex("6f00007a44") + QByteArray(36, '\0'));
    // No parameter: the code and 40 zeros (the end-of-list request).
    QCOMPARE(make_command_frame(command_code::next_frequency), QByteArray(1, 'o') + QByteArray(40, '\0'));
    // Nine parameters end in four zero bytes.
    const QByteArray nine = make_command_frame(command_code::eis, QList<float>(9, 1.0f));
    QCOMPARE(nine.size(), 41);
    QCOMPARE(nine.right(4), QByteArray(4, '\0'));
    // Offset 33 = 1 + 8*4 is where the ninth value starts.
    QCOMPARE(read_float(nine, 33), 1.0f);
}

void tst_frames::ten_parameters_leave_no_fill()
{
    QList<float> params;
    for (int k = 1; k <= 10; ++k)
        params.append(float(k));
    const QByteArray frame = make_command_frame(command_code::switch_mode, params);
    // Ten values fill exactly 1 + 10*4 = 41 bytes, so no zero fill is added.
    QCOMPARE(frame.size(), 41);
    QCOMPARE(static_cast<unsigned char>(frame.at(0)), command_code::switch_mode);
    // Offset 37 = 1 + 9*4. It holds the tenth value, whose last byte is the frame's final byte.
    QCOMPARE(read_float(frame, 37), 10.0f);  // the 41st byte is the tenth value's last
    // 10.0f packed little-endian is 00 00 20 41.
    QCOMPARE(frame.right(4), QByteArray::fromHex("00002041"));
    // An eleventh value cannot fit and is not sent.
    params.append(11.0f);
    // A value that does not fit in the fixed size is left out, so the frame matches the ten-value
    // frame byte for byte.
    QCOMPARE(make_command_frame(command_code::switch_mode, params), frame);
}

void tst_frames::control_frames_repeat_their_code_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("device information 0x02") << 0x02;
    QTest::newRow("close 0x03") << 0x03;
    QTest::newRow("firmware entry 0x04") << 0x04;
    QTest::newRow("stop 0xFF") << 0xFF;
}

void tst_frames::control_frames_repeat_their_code()
{
    QFETCH(int, code);
    const QByteArray frame = make_control_frame(static_cast<unsigned char>(code));
    // A control frame has no parameters. It repeats its code in all 41 bytes; for stop that is 41
    // bytes of 0xFF.
    QCOMPARE(frame, QByteArray(41, char(code)));
}

void tst_frames::reply_frame_round_trip()
{
    // The four floats go at offsets 1, 5, 9 and 13. The second value, 0.0f at offset 5, is not
    // checked here.
    const QByteArray frame = make_reply_frame(reply_code::eis, 1000.0f, 0.0f, -90.0f, 1000.0f);
    QCOMPARE(frame.size(), reply_frame_size);
    QCOMPARE(static_cast<unsigned char>(frame.at(0)), reply_code::eis);
    QCOMPARE(read_float(frame, 1), 1000.0f);
    QCOMPARE(read_float(frame, 9), -90.0f);
    QCOMPARE(read_float(frame, 13), 1000.0f);
}

void tst_frames::read_float_never_reads_past_the_end()
{
    // Reading four bytes from offset 1 of this four-byte array would need byte 4, one past the
    // end, so the expected result is 0.0f.
    const QByteArray frame = QByteArray::fromHex("0a00007a");
    QCOMPARE(read_float(frame, 1), 0.0f);
    // Exactly four bytes at offset 0 are enough, so this read succeeds with 1000.0f.
    QCOMPARE(read_float(QByteArray::fromHex("00007a44"), 0), 1000.0f);
    // A negative offset gives 0.0f, as does any offset into an empty array.
    QCOMPARE(read_float(frame, -1), 0.0f);
    QCOMPARE(read_float(QByteArray(), 13), 0.0f);
}

static QByteArray info_frame(unsigned char code, const QList<int>& serial, int model, int fw, int hw)
{
    QByteArray f(1, char(code));
    for (int b : serial)
        f.append(char(b));
    f.append(char(model)).append(char(fw)).append(char(hw)).append('\0');
    return f;
}

void tst_frames::device_info_text_table_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("texts");
    // The serial text joins each byte in decimal with no separator: 1 to 9 give one digit each and
    // 10, 11, 12 give two, so "123456789101112".
    QTest::newRow("serial 1..12") << info_frame(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, 3, 2)
                                  << QStringList{"123456789101112", "1", "3", "2"};
    QTest::newRow("twelve zeros") << info_frame(2, QList<int>(12, 0), 0, 0, 0)
                                  << QStringList{"000000000000", "0", "0", "0"};
    // The leading code byte is not checked. Even code 0 decodes, and byte 255 followed by eleven
    // zeros gives the 14-character text "25500000000000".
    QTest::newRow("byte 255") << info_frame(0, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 255, 128)
                              << QStringList{"25500000000000", "7", "255", "128"};
    // With no separator, {1, 23} and {12, 3} give the same text. These two rows pin down that this
    // ambiguity is expected.
    QTest::newRow("1, 23 reads as 123")
        << info_frame(2, {1, 23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 1, 1)
        << QStringList{"1230000000000", "2", "1", "1"};
    QTest::newRow("12, 3 reads as 123")
        << info_frame(2, {12, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 1, 1)
        << QStringList{"1230000000000", "2", "1", "1"};
}

void tst_frames::device_info_text_table()
{
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, texts);
    QCOMPARE(frame.size(), 17);
    QCOMPARE(device_info_texts(frame), texts);
}

void tst_frames::device_info_of_a_short_array()
{
    // Fields past the end of the array come back as empty strings, and the list always holds four
    // entries. Here the code and two serial bytes give "12" and three empty texts.
    QCOMPARE(device_info_texts(QByteArray::fromHex("020102")), (QStringList{"12", "", "", ""}));
    QCOMPARE(device_info_texts(QByteArray()), (QStringList{"", "", "", ""}));
    const QByteArray fourteen = info_frame(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, 3, 2).left(14);
    // Cutting at 14 bytes keeps the code, twelve serial bytes and the model, so firmware and
    // hardware are empty.
    QCOMPARE(device_info_texts(fourteen), (QStringList{"123456789101112", "1", "", ""}));
}

void tst_frames::model_names_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "VQX-Core";
    // Only "1" and "0" have their own names. Every other tested model, including 255, falls to the
    // same name.
    QTest::newRow("0") << 0 << "VQX-Apex";
    QTest::newRow("2") << 2 << "VQX-Lite";
    QTest::newRow("7") << 7 << "VQX-Lite";
    QTest::newRow("255") << 255 << "VQX-Lite";
}

void tst_frames::model_names()
{
    QFETCH(int, model);
    QFETCH(QString, name);
    // The serial bytes do not matter here. model_name works on the second text, the decimal model
    // number.
    const QByteArray frame = info_frame(2, QList<int>(12, 9), model, 1, 1);
    QCOMPARE(model_name(device_info_texts(frame).at(1)), name);
}

void tst_frames::device_info_frame_layout()
{
    device_identity id;
    for (int i = 0; i < 12; ++i)
        id.serial[i] = static_cast<unsigned char>(i + 1);
    id.model = 1;
    id.firmware = 3;
    id.hardware = 2;
    // The frame uses the same layout that info_frame builds: code 0x02, twelve serial bytes,
    // model, firmware, hardware, then 0x00.
    QCOMPARE(make_device_info_frame(id, false), QByteArray::fromHex("020102030405060708090a0b0c01030200"));
    // Passing true only changes the leading code, to 0x00, the code that routes to
    // boot_loader_info.
    QCOMPARE(make_device_info_frame(id, true), QByteArray::fromHex("000102030405060708090a0b0c01030200"));
}

void tst_frames::routes_and_gate_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("gated");
    // Boot loader, device information and end of run are the only ungated rows. Every run-data
    // code is gated, and so are codes that route to none.
    QTest::newRow("0x00 boot loader") << 0x00 << int(reply_route::boot_loader_info) << false;
    QTest::newRow("0x02 device info") << 0x02 << int(reply_route::device_info) << false;
    QTest::newRow("0xFF end of run") << 0xFF << int(reply_route::end_of_run) << false;
    QTest::newRow("10 EIS") << 10 << int(reply_route::eis) << true;
    QTest::newRow("13 LIA") << 13 << int(reply_route::lia) << true;
    QTest::newRow("20 CV") << 20 << int(reply_route::cv) << true;
    QTest::newRow("30 DPV") << 30 << int(reply_route::dpv) << true;
    QTest::newRow("40 amperometry") << 40 << int(reply_route::ampero) << true;
    // 13, 50 and 60 all route to the same lia route.
    QTest::newRow("50 LIA") << 50 << int(reply_route::lia) << true;
    QTest::newRow("60 potentiometry") << 60 << int(reply_route::lia) << true;
    QTest::newRow("0x6F") << 0x6F << int(reply_route::none) << true;
    QTest::newRow("0x01") << 0x01 << int(reply_route::none) << true;
    QTest::newRow("70") << 70 << int(reply_route::none) << true;
}

void tst_frames::routes_and_gate()
{
    QFETCH(int, code);
    QFETCH(int, route);
    QFETCH(bool, gated);
    QCOMPARE(int(route_of(static_cast<unsigned char>(code))), route);
    // is_gated takes the route rather than the code, so every code routed to none shares one
    // gating answer.
    QCOMPARE(is_gated(route_of(static_cast<unsigned char>(code))), gated);
}

void tst_frames::take_frame_cuts_whole_frames_only()
{
    QByteArray buffer(16, 'a');
    // 16 bytes are one short of a 17-byte frame. Nothing is taken, and the buffer keeps all its
    // bytes.
    QVERIFY(!take_frame(buffer, 17));
    QCOMPARE(buffer.size(), 16);
    buffer.append(18, 'b');  // 34 bytes: two frames
    const auto first = take_frame(buffer, 17);
    QVERIFY(first);
    // The first frame takes the oldest 17 bytes, so it spans both appends: sixteen 'a' and the
    // first 'b'.
    QCOMPARE(*first, QByteArray(16, 'a') + "b");
    const auto second = take_frame(buffer, 17);
    QVERIFY(second);
    QCOMPARE(*second, QByteArray(17, 'b'));
    // Each taken frame is removed from the front, so after two frames the 34 bytes are gone.
    QVERIFY(buffer.isEmpty());
    QVERIFY(!take_frame(buffer, 17));
    // With an empty buffer, a frame size of 0 yields nothing.
    QVERIFY(!take_frame(buffer, 0));
}

void tst_frames::what_a_run_can_send_data()
{
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QList<int>>("codes");  // every code that may start a frame
    // A run can send its own code and 0xFF, the end-of-run code.
    QTest::newRow("EIS") << 10 << false << QList<int>{10, 0xFF};
    QTest::newRow("CV") << 20 << false << QList<int>{20, 0xFF};
    QTest::newRow("DPV") << 30 << false << QList<int>{30, 0xFF};
    QTest::newRow("amperometry") << 40 << false << QList<int>{40, 0xFF};
    // LIA and potentiometry runs accept each other's codes and code 13.
    QTest::newRow("LIA") << 50 << false << QList<int>{13, 50, 60, 0xFF};
    QTest::newRow("potentiometry") << 60 << false << QList<int>{13, 50, 60, 0xFF};
    // Switch mode (70) accepts 13, 40, 50 and 60 but not its own code.
    QTest::newRow("switch mode") << 70 << false << QList<int>{13, 40, 50, 60, 0xFF};
    // Asking for device information adds 0x02 to what the run accepts.
    QTest::newRow("CV, device information asked for") << 20 << true << QList<int>{0x02, 20, 0xFF};
    QTest::newRow("no run command") << 0 << false << QList<int>{0xFF};
}

void tst_frames::what_a_run_can_send()
{
    QFETCH(int, run);
    QFETCH(bool, asked);
    QFETCH(QList<int>, codes);
    // Every byte value is tried, so a code missing from the row's list must be refused, not just
    // the listed ones accepted. The message names the code that failed.
    for (int code = 0; code < 256; ++code)
        QVERIFY2(run_can_send(run, static_cast<unsigned char>(code), asked) == codes.contains(code),
                 qPrintable(QString::number(code)));
}

void tst_frames::what_becomes_of_a_taken_frame_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("action");
    const int handle = int(reply_action::handle), drop = int(reply_action::drop), drop_all = int(reply_action::drop_all);
    // While running, a code the run can send is handled. Any other code is dropped, including boot
    // loader and device-information frames that were not asked for.
    QTest::newRow("CV point in a CV run") << 20 << true << 20 << false << handle;
    QTest::newRow("end of run in a CV run") << 0xFF << true << 20 << false << handle;
    QTest::newRow("EIS point in a CV run") << 10 << true << 20 << false << drop;
    QTest::newRow("0x01 in a run") << 0x01 << true << 10 << false << drop;
    QTest::newRow("0x6F in a run") << 0x6F << true << 10 << false << drop;
    QTest::newRow("boot loader in a run") << 0x00 << true << 40 << false << drop;
    QTest::newRow("device information in a run, not asked for") << 0x02 << true << 40 << false << drop;
    QTest::newRow("device information in a run, asked for") << 0x02 << true << 40 << true << handle;
    QTest::newRow("potentiometry point in switch mode") << 60 << true << 70 << false << handle;
    // With no run active, boot loader, device information and end of run are handled whatever the
    // run value is.
    QTest::newRow("boot loader without a run") << 0x00 << false << 20 << false << handle;
    QTest::newRow("device information without a run") << 0x02 << false << 0 << false << handle;
    QTest::newRow("end of run without a run") << 0xFF << false << 20 << false << handle;
    // Without a run, a run-data or unknown code gives drop_all, not drop.
    QTest::newRow("CV point without a run") << 20 << false << 20 << false << drop_all;
    QTest::newRow("0x6F without a run") << 0x6F << false << 10 << false << drop_all;
}

void tst_frames::what_becomes_of_a_taken_frame()
{
    QFETCH(int, code);
    QFETCH(bool, running);
    QFETCH(int, run);
    QFETCH(bool, asked);
    QFETCH(int, action);
    QCOMPARE(int(action_for(static_cast<unsigned char>(code), running, run, asked)), action);
}

// The test class is declared in this .cpp with Q_OBJECT, so the meta-object code generated by moc,
// included after this line, must be compiled in this unit.
ONDV_TEST_GUILESS_MAIN(tst_frames)
#include "tst_frames.moc"
