// vqx-emulator: an emulated VQX instrument on a pseudo-terminal.
// Prints the port path on its first line of output and runs until SIGINT or
// SIGTERM. SIGUSR1 unplugs the instrument, SIGUSR2 plugs it in again.
//
//   ONDRAVELA_PORT=$(vqx-emulator | head -n 1) ondravela-studio
//
// With --usb-delivery the replies reach the program as through a USB serial
// adapter (chunks of 1-62 bytes, reads 1 or 16 ms apart, gaps of 5-25 ms
// inside frames), the same for the same --seed; it combines with the line
// faults. --sent-log writes what each run sent, frame by frame, with the
// fault that hit each. --variant (repeatable) plays another instrument the
// frames allow (instrument_variant.h).

#include "run_scripts.h"
#include "vqx_emulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

// Turns the command line into emulator_options, blocks the signals it serves, then starts the
// emulator. It prints the port path as the only line on stdout and then serves signals one at a
// time until SIGINT or SIGTERM. Exit codes: 2 for an unknown variant, 1 when the emulator fails to
// start, 0 after a normal stop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vqx-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Emulated VQX instrument on a pseudo-terminal.\n\n"
                       "Other instruments the frames allow (--variant NAME, repeatable, combined):\n")
        + vqx::variant_help());
    parser.addHelpOption();
    const QCommandLineOption model_opt("model", "Model code (0 VQX-Apex, 1 VQX-Core, 2 VQX-Lite).", "code", "1");
    const QCommandLineOption firmware_opt("firmware", "Firmware number.", "n", "3");
    const QCommandLineOption hardware_opt("hardware", "Hardware number.", "n", "2");
    const QCommandLineOption serial_opt("serial", "Twelve serial bytes, comma separated.", "bytes");
    const QCommandLineOption boot_opt("boot-loader", "Start in the boot loader.");
    const QCommandLineOption delay_opt("answer-delay", "Delay of the device-information answer.", "ms", "0");
    const QCommandLineOption silent_opt("no-answer", "Never answer the device-information request.");
    const QCommandLineOption scale_opt("time-scale",
                                       "Real time per instrument time (0.1 = ten times faster, 0 = at once).",
                                       "factor", "1");
    const QCommandLineOption link_opt("link", "Path of the port link to create.", "path");
    const QCommandLineOption path_only_opt("unplug-path-only",
                                           "Unplugging removes only the port path, not the terminal.");
    // Faults of every run's reply stream, counted in the run's reply frames.
    const QCommandLineOption stray_opt("stray-after", "After reply frame n of a run, send stray bytes.", "n", "0");
    const QCommandLineOption stray_every_opt("stray-every", "After every n-th reply frame of a run, send stray bytes.",
                                             "n", "0");
    const QCommandLineOption stray_bytes_opt("stray-bytes", "The stray bytes, in hexadecimal.", "hex", "0102030405");
    const QCommandLineOption foreign_opt("foreign-after",
                                         "After reply frame n of a run, send a reply of another technique.", "n", "0");
    const QCommandLineOption foreign_reply_opt("foreign-reply", "That reply, 17 bytes in hexadecimal.", "hex",
                                               "3c00c079440000a0400000000000000000");
    const QCommandLineOption cut_opt("cut-frame", "Reply frame n of a run breaks off; the run sends nothing more.",
                                     "n", "0");
    const QCommandLineOption cut_to_opt("cut-to", "Bytes of the broken frame that are sent.", "bytes", "9");
    const QCommandLineOption cut_resumes_opt("cut-resumes", "After the broken frame the run goes on.");
    const QCommandLineOption lose_opt("lose-byte", "Reply frame n of a run loses one byte on the line.", "n", "0");
    const QCommandLineOption lose_at_opt("lose-byte-at", "Offset of the lost byte in its frame (0: the code).",
                                         "offset", "6");
    const QCommandLineOption add_opt("add-byte", "Reply frame n of a run gains one byte on the line.", "n", "0");
    const QCommandLineOption add_at_opt("add-byte-at", "Offset in the frame the byte is added in front of.",
                                        "offset", "6");
    const QCommandLineOption added_opt("added-byte", "The added byte, in hexadecimal.", "hex", "ff");
    const QCommandLineOption usb_opt("usb-delivery",
                                     "Deliver replies as a USB serial adapter does: chunks of 1-62 bytes, reads 1 "
                                     "or 16 ms apart, now and then a 5-25 ms gap inside a frame. Combines with "
                                     "the line faults.");
    const QCommandLineOption seed_opt("seed", "Seed of the USB delivery's chunks and pauses.", "n", "1");
    const QCommandLineOption sent_log_opt("sent-log",
                                          "Write what each run sent to this file: a line per reply frame (its "
                                          "number, code and four values) with the fault that hit it, and how the "
                                          "run ended.",
                                          "path");
    const QCommandLineOption flip_opt("flip-frame", "Reply frame n of a run has bits flipped on the line.", "n", "0");
    const QCommandLineOption flip_bits_opt("flip-bits",
                                           "The flipped bits, comma separated: 8k + j is bit j of byte k "
                                           "(0 the code's lowest bit).",
                                           "bits", "13");
    const QCommandLineOption variant_opt(
        "variant",
        "Play another instrument the frames allow (see above); repeat to combine.", "name");
    // QCommandLineParser lists options in --help in the order they were added, so this group
    // appears before the older options below.
    parser.addOptions({usb_opt, seed_opt, sent_log_opt, stray_every_opt, flip_opt, flip_bits_opt, variant_opt});
    parser.addOptions({model_opt, firmware_opt, hardware_opt, serial_opt, boot_opt, delay_opt, silent_opt,
                       scale_opt, link_opt, path_only_opt, stray_opt, stray_bytes_opt, foreign_opt, foreign_reply_opt,
                       cut_opt, cut_to_opt, cut_resumes_opt, lose_opt, lose_at_opt, add_opt, add_at_opt, added_opt});
    parser.process(app);

    vqx::emulator_options options;
    // toUInt gives 0 for text it cannot parse, and the cast keeps only the low byte. For example,
    // "--model 300" becomes 44 (300 - 256).
    options.identity.model = static_cast<unsigned char>(parser.value(model_opt).toUInt());
    options.identity.firmware = static_cast<unsigned char>(parser.value(firmware_opt).toUInt());
    options.identity.hardware = static_cast<unsigned char>(parser.value(hardware_opt).toUInt());
    // The twelve bytes are zeroed first, so a short list such as "1,2" gives 1, 2 and then ten
    // zeros. Parts after the twelfth are ignored, and a part that does not parse counts as 0.
    if (parser.isSet(serial_opt)) {
        const QStringList parts = parser.value(serial_opt).split(QLatin1Char(','));
        options.identity.serial.fill(0);
        for (int i = 0; i < 12 && i < parts.size(); ++i)
            options.identity.serial[i] = static_cast<unsigned char>(parts[i].trimmed().toUInt());
    }
    options.boot_loader = parser.isSet(boot_opt);
    // An unparsable or missing number gives a delay of 0.
    options.answer_delay_ms = parser.value(delay_opt).toInt();
    options.answer_device_info = !parser.isSet(silent_opt);
    // A negative or unparsable factor falls back to real time (1.0). For example, "-2" and "fast"
    // both give 1.0. An explicit 0 is kept and means "at once".
    bool scale_ok = false;
    const double scale = parser.value(scale_opt).toDouble(&scale_ok);
    options.time_scale = scale_ok && scale >= 0 ? scale : 1.0;
    options.link_path = parser.value(link_opt);
    // Without --unplug-path-only, SIGUSR1 hangs up the terminal itself, not just the port path.
    options.unplug = parser.isSet(path_only_opt) ? vqx::unplug_mode::path_only : vqx::unplug_mode::hang_up;
    options.faults.stray_after = parser.value(stray_opt).toInt();
    options.faults.stray_every = parser.value(stray_every_opt).toInt();
    options.usb.on = parser.isSet(usb_opt);
    // Equal seeds give equal chunking and pauses. An unparsable seed becomes 0.
    options.usb.seed = parser.value(seed_opt).toULongLong();
    options.sent_log_path = parser.value(sent_log_opt);
    options.keep_logs = false;  // the file has them; a long run would fill the memory
    // The default "0102030405" decodes to five stray bytes.
    options.faults.stray_bytes = QByteArray::fromHex(parser.value(stray_bytes_opt).toLatin1());
    options.faults.foreign_after = parser.value(foreign_opt).toInt();
    // The default hex string has 34 digits, which is the 17 bytes the help text asks for.
    options.faults.foreign_reply = QByteArray::fromHex(parser.value(foreign_reply_opt).toLatin1());
    options.faults.cut_frame = parser.value(cut_opt).toInt();
    options.faults.cut_to = parser.value(cut_to_opt).toInt();
    options.faults.cut_resumes = parser.isSet(cut_resumes_opt);
    options.faults.lose_byte_frame = parser.value(lose_opt).toInt();
    options.faults.lose_byte_at = parser.value(lose_at_opt).toInt();
    options.faults.add_byte_frame = parser.value(add_opt).toInt();
    options.faults.add_byte_at = parser.value(add_at_opt).toInt();
    // Only the first decoded byte is used. For example, "abcd" adds 0xAB. An empty or undecodable
    // value falls back to 0xFF, matching the option's default.
    const QByteArray added = QByteArray::fromHex(parser.value(added_opt).toLatin1());
    options.faults.added_byte = added.isEmpty() ? char(0xFF) : added.at(0);
    options.faults.flip_frame = parser.value(flip_opt).toInt();
    // Empty items are skipped, so "13,,5" yields bits 13 and 5. Bit 13 is 8*1 + 5, which is bit 5
    // of byte 1. A non-numeric item becomes 0, the code byte's lowest bit.
    for (const QString& bit : parser.value(flip_bits_opt).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.faults.flip_bits << bit.trimmed().toInt();
    // Each --variant is applied in turn onto options.variant. The first unknown name aborts with
    // exit code 2 before anything is started, and the error lists the valid names.
    for (const QString& name : parser.values(variant_opt)) {
        if (!vqx::add_variant(options.variant, name)) {
            std::fprintf(stderr, "vqx-emulator: no variant %s; the names are: %s\n", qPrintable(name),
                         qPrintable(vqx::variant_names().join(QStringLiteral(", "))));
            return 2;
        }
    }

    // The signals are taken synchronously below; block them before the
    // emulator's thread starts so that it inherits the mask.
    sigset_t wanted;
    // SIGPIPE is in the set so that writing after the host closes the terminal does not kill the
    // process. Because sigwait also returns it, the loop below takes it and simply waits again.
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGUSR1);
    sigaddset(&wanted, SIGUSR2);
    sigaddset(&wanted, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);

    // The run scripts are installed before start(), so a start frame arriving right after startup
    // already finds a script for its code. All scripts share the one reply log that
    // install_run_scripts returns.
    vqx::vqx_emulator emulator(options);
    // Every technique runs; nobody reads the frames back, so only counts are kept.
    vqx::install_run_scripts(emulator)->set_keep_frames(false);
    QString error;
    // A failed start leaves error set and exits with 1. At that point nothing has been printed to
    // stdout, so a caller reading the first line gets nothing.
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "vqx-emulator: %s\n", qPrintable(error));
        return 1;
    }
    // The port path must be stdout's first and only line, since the usage reads it with "head -n
    // 1". The terminal's device path therefore goes to stderr instead.
    std::printf("%s\n", qPrintable(emulator.port_path()));
    // When stdout is a pipe it is block-buffered. Without this flush the reader would not see the
    // path until exit.
    std::fflush(stdout);
    std::fprintf(stderr, "vqx-emulator: terminal %s\n", qPrintable(emulator.device_path()));

    for (;;) {
        int sig = 0;
        // A failing sigwait ends the loop the same way SIGINT or SIGTERM does, so the emulator is
        // still stopped and the exit code is 0.
        if (sigwait(&wanted, &sig) != 0)
            break;
        // SIGUSR1 and SIGUSR2 can arrive any number of times and in any order. Each is handled
        // completely before the next signal is taken.
        if (sig == SIGUSR1) {
            emulator.unplug();
            std::fprintf(stderr, "vqx-emulator: unplugged\n");
        } else if (sig == SIGUSR2) {
            emulator.replug();
            // The path printed is the device path as reported after replugging.
            std::fprintf(stderr, "vqx-emulator: plugged in on %s\n", qPrintable(emulator.device_path()));
        } else if (sig == SIGINT || sig == SIGTERM) {
            break;
        }
    }
    // Reached only by leaving the loop, so every normal exit stops the emulator before main
    // returns.
    emulator.stop();
    return 0;
}
