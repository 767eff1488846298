#pragma once
// The emulated instrument seen from a plain serial port, as the emulator's
// own tests talk to it: open the port, write a frame, read what comes back.

#include <QElapsedTimer>
#include <QList>
#include <QSerialPort>

#include <memory>

#include "instrument/frames.h"
#include "run_scripts.h"
#include "vqx_emulator.h"

namespace emulated_port {

inline bool open_port(QSerialPort& port, const QString& path)
{
    port.setPortName(path);
    port.setBaudRate(115200);
    return port.open(QIODevice::ReadWrite);
}

// Exactly n bytes, or what came before the timeout.
inline QByteArray read_bytes(QSerialPort& port, int n, int timeout_ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (port.bytesAvailable() < n && t.elapsed() < timeout_ms)
        port.waitForReadyRead(20);
    return port.read(n);
}

inline void send(QSerialPort& port, const QByteArray& bytes)
{
    port.write(bytes);
    port.waitForBytesWritten(1000);
}

inline unsigned char code_of(const QByteArray& frame) { return static_cast<unsigned char>(frame.at(0)); }

// Reply frames up to and including the end-of-run frame.
inline QList<QByteArray> read_run(QSerialPort& port, int timeout_ms = 20000)
{
    QList<QByteArray> frames;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        const QByteArray f = read_bytes(port, reply_frame_size, timeout_ms - int(t.elapsed()));
        if (f.size() < reply_frame_size)
            break;
        frames.append(f);
        if (code_of(f) == reply_code::end_of_run)
            break;
    }
    return frames;
}

// An emulator playing runs, with the log of what it sent.
struct emulated {
    explicit emulated(const vqx::emulator_options& options)
        : emu(std::make_unique<vqx::vqx_emulator>(options)), log(vqx::install_run_scripts(*emu))
    {
    }
    bool start(QSerialPort& port) { return emu->start() && open_port(port, emu->port_path()); }

    std::unique_ptr<vqx::vqx_emulator> emu;
    std::shared_ptr<vqx::reply_log> log;
};

}  // namespace emulated_port
