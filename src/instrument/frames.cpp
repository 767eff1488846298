#include "instrument/frames.h"

#include <QtEndian>

#include <bit>
#include <cstdint>

void append_float(QByteArray& frame, float value)
{
    // The instrument reads IEEE 754 singles least significant byte first,
    // whatever the host's own byte order is.
    const quint32 le = qToLittleEndian(std::bit_cast<quint32>(value));
    frame.append(reinterpret_cast<const char*>(&le), 4);
}

float read_float(const QByteArray& frame, int offset)
{
    if (offset < 0 || frame.size() - offset < 4)
        return 0.0f;
    const quint32 bits = qFromLittleEndian<quint32>(frame.constData() + offset);
    return std::bit_cast<float>(bits);
}

QByteArray make_command_frame(unsigned char code, const QList<float>& params)
{
    QByteArray frame;
    frame.reserve(command_frame_size);
    frame.append(char(code));
    for (int k = 0; k < params.size() && k < max_command_params; ++k)
        append_float(frame, params[k]);
    if (frame.size() < command_frame_size)
        frame.append(command_frame_size - frame.size(), '\0');
    return frame;
}

QByteArray make_control_frame(unsigned char code)
{
    return QByteArray(command_frame_size, char(code));
}

QByteArray make_reply_frame(unsigned char code, float v1, float v2, float v3, float v4)
{
    QByteArray frame;
    frame.reserve(reply_frame_size);
    frame.append(char(code));
    append_float(frame, v1);
    append_float(frame, v2);
    append_float(frame, v3);
    append_float(frame, v4);
    return frame;
}

QByteArray make_device_info_frame(const device_identity& id, bool from_boot_loader)
{
    QByteArray frame;
    frame.reserve(reply_frame_size);
    frame.append(char(from_boot_loader ? reply_code::boot_loader_info : reply_code::device_info));
    for (unsigned char b : id.serial)
        frame.append(char(b));
    frame.append(char(id.model));
    frame.append(char(id.firmware));
    frame.append(char(id.hardware));
    frame.append('\0');
    return frame;
}

QStringList device_info_texts(const QByteArray& frame)
{
    auto byte_at = [&frame](int i) { return static_cast<unsigned char>(frame.at(i)); };
    QString serial;
    for (int i = 1; i <= 12 && i < frame.size(); ++i)
        serial += QString::number(byte_at(i));
    auto single = [&](int i) { return i < frame.size() ? QString::number(byte_at(i)) : QString(); };
    return {serial, single(13), single(14), single(15)};
}

QString known_model_name(const QString& model_code)
{
    if (model_code == QLatin1String("0"))
        return QStringLiteral("VQX-Apex");
    if (model_code == QLatin1String("1"))
        return QStringLiteral("VQX-Core");
    if (model_code == QLatin1String("2"))
        return QStringLiteral("VQX-Lite");
    return {};
}

QString model_name(const QString& model_code)
{
    const QString known = known_model_name(model_code);
    return known.isEmpty() ? QStringLiteral("VQX-Lite") : known;
}

reply_route route_of(unsigned char code)
{
    switch (code) {
    case reply_code::boot_loader_info: return reply_route::boot_loader_info;
    case reply_code::device_info: return reply_route::device_info;
    case reply_code::end_of_run: return reply_route::end_of_run;
    case reply_code::eis: return reply_route::eis;
    case reply_code::cv: return reply_route::cv;
    case reply_code::dpv: return reply_route::dpv;
    case reply_code::ampero: return reply_route::ampero;
    case reply_code::lia_ocp:
    case reply_code::lia:
    case reply_code::potentio: return reply_route::lia;
    default: return reply_route::none;
    }
}

bool is_gated(reply_route route)
{
    return route != reply_route::device_info && route != reply_route::boot_loader_info
        && route != reply_route::end_of_run;
}

bool run_can_send(int run_command, unsigned char code, bool device_info_asked)
{
    if (code == reply_code::end_of_run)
        return true;
    if (code == reply_code::device_info)
        return device_info_asked;
    const bool potential = code == reply_code::lia_ocp || code == reply_code::lia || code == reply_code::potentio;
    switch (run_command) {
    case command_code::eis: return code == reply_code::eis;
    case command_code::cv: return code == reply_code::cv;
    case command_code::dpv: return code == reply_code::dpv;
    case command_code::ampero: return code == reply_code::ampero;
    case command_code::lia:
    case command_code::potentio: return potential;
    case command_code::switch_mode: return potential || code == reply_code::ampero;
    default: return false;
    }
}

qsizetype bytes_before_run_frame(QByteArrayView received, int run_command, bool device_info_asked)
{
    qsizetype n = 0;
    while (n < received.size() && !run_can_send(run_command, static_cast<unsigned char>(received[n]), device_info_asked))
        ++n;
    return n;
}

std::optional<QByteArray> take_frame(QByteArray& buffer, int size)
{
    if (size <= 0 || buffer.size() < size)
        return std::nullopt;
    QByteArray frame = buffer.first(size);
    buffer.remove(0, size);
    return frame;
}
