#include "store/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>

namespace number_text {

namespace {

constexpr int significant = 6;

// The six significant digits of a positive finite value and the decimal
// exponent of the first of them (value ~ d.ddddd x 10^exponent).
struct six_digits {
    char digits[significant];
    int exponent;
};

// The digits of an integer of up to 39 digits, without leading zeros.
int integer_digits(unsigned __int128 n, char* out)
{
    constexpr std::uint64_t ten19 = 10000000000000000000ULL;
    if (n <= UINT64_MAX)
        return static_cast<int>(std::to_chars(out, out + 40, static_cast<std::uint64_t>(n)).ptr - out);
    const int head = integer_digits(n / ten19, out);
    char tail[20];
    const int length = static_cast<int>(std::to_chars(tail, tail + 20, static_cast<std::uint64_t>(n % ten19)).ptr - tail);
    std::memset(out + head, '0', 19 - length);
    std::memcpy(out + head + 19 - length, tail, length);
    return head + 19;
}

// Rounds exact digits (value = digits x 10^(exponent of the first digit)) to
// six, a half rounding up as Qt's conversion does.
six_digits round_exact(const char* digits, int length, int exponent)
{
    six_digits r{};
    for (int i = 0; i < significant; ++i)
        r.digits[i] = i < length ? digits[i] : '0';
    r.exponent = exponent;
    if (length > significant && digits[significant] >= '5') {
        int i = significant - 1;
        while (i >= 0 && r.digits[i] == '9')
            r.digits[i--] = '0';
        if (i >= 0) {
            ++r.digits[i];
        } else {
            r.digits[0] = '1';  // 999999.5 -> 1000000
            ++r.exponent;
        }
    }
    return r;
}

six_digits round_to_six(double a)
{
    // A value exactly halfway between two six-digit decimals has seven
    // significant digits ending in 5, so it is an integer or a multiple of
    // 2^-10 below 10^29 (the five in its last digit needs a power of two
    // beside it). Only such values are rounded from their exact digits here;
    // every other value is correctly rounded by to_chars, where no tie can
    // arise.
    const double scaled = a * 1024.0;
    if (a < 1e29 && scaled == std::floor(scaled)) {
        char digits[48];
        int length = 0;
        int fraction_digits = 0;
        if (a >= 9007199254740992.0) {  // 2^53: an integer
            length = integer_digits(static_cast<unsigned __int128>(a), digits);
        } else {
            const auto n = static_cast<std::uint64_t>(scaled);
            if ((n & 1023) == 0) {
                length = integer_digits(n >> 10, digits);
            } else {
                // a = n / 2^10 = n x 5^10 / 10^10.
                length = integer_digits(static_cast<unsigned __int128>(n) * 9765625u, digits);
                fraction_digits = 10;
            }
        }
        return round_exact(digits, length, length - 1 - fraction_digits);
    }
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific,
                                                 significant - 1);
    six_digits d{};
    d.digits[0] = text[0];
    std::memcpy(d.digits + 1, text + 2, significant - 1);
    // text: d.ddddde[+-]xx
    const char* e = text + significant + 1;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    d.exponent = exponent;
    return d;
}

}  // namespace

char* write_double(char* out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (value == 0.0) {
        *out = '0';
        return out + 1;
    }
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::memcpy(out, "inf", 3);
        return out + 3;
    }
    const six_digits d = round_to_six(value);
    int used = significant;
    while (used > 1 && d.digits[used - 1] == '0')
        --used;
    const int x = d.exponent;
    if (x < -4 || x >= significant) {
        *out++ = d.digits[0];
        if (used > 1) {
            *out++ = '.';
            std::memcpy(out, d.digits + 1, used - 1);
            out += used - 1;
        }
        *out++ = 'e';
        *out++ = x < 0 ? '-' : '+';
        const int magnitude = x < 0 ? -x : x;
        if (magnitude < 10)
            *out++ = '0';
        return std::to_chars(out, out + 3, magnitude).ptr;
    }
    if (x < 0) {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', -x - 1);
        out += -x - 1;
        std::memcpy(out, d.digits, used);
        return out + used;
    }
    std::memcpy(out, d.digits, x + 1);
    out += x + 1;
    if (used > x + 1) {
        *out++ = '.';
        std::memcpy(out, d.digits + x + 1, used - x - 1);
        out += used - x - 1;
    }
    return out;
}

char* write_integer(char* out, long long value)
{
    return std::to_chars(out, out + max_integer_length, value).ptr;
}

QByteArray from_double(double value)
{
    char text[max_double_length];
    return QByteArray(text, write_double(text, value) - text);
}

namespace {

// Rows are written straight into the array's own buffer, a block at a time:
// appending each short row on its own costs more than formatting it.
constexpr qsizetype block_rows = 4096;

// Makes room for `extra` more bytes at the end and returns where they start;
// the caller sets the final size with `out.resize(end - out.data())`.
char* room_at_end(QByteArray& out, qsizetype extra)
{
    const qsizetype used = out.size();
    if (out.capacity() < used + extra)
        out.reserve(std::max(used + extra, out.capacity() * 2));
    out.resize(used + extra);
    return out.data() + used;
}

}  // namespace

void append_rows(QByteArray& out, const QList<double>& x, const QList<double>& y)
{
    constexpr qsizetype row_length = max_integer_length + 2 * max_double_length + 3;
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype first = 0; first < n; first += block_rows) {
        const qsizetype last = std::min(n, first + block_rows);
        const qsizetype start = out.size();
        char* p = room_at_end(out, (last - first) * row_length);
        for (qsizetype k = first; k < last; ++k) {
            p = write_integer(p, k + 1);
            *p++ = ',';
            p = write_double(p, x.at(k));
            *p++ = ',';
            p = write_double(p, y.at(k));
            *p++ = '\n';
        }
        out.resize(p - out.constData());
        Q_ASSERT(out.size() >= start);
    }
}

void append_columns(QByteArray& out, const QList<const QList<double>*>& columns)
{
    if (columns.isEmpty())
        return;
    qsizetype n = columns.first()->size();
    for (const QList<double>* c : columns)
        n = std::min(n, c->size());
    const qsizetype row_length = columns.size() * (max_double_length + 1);
    for (qsizetype first = 0; first < n; first += block_rows) {
        const qsizetype last = std::min(n, first + block_rows);
        char* p = room_at_end(out, (last - first) * row_length);
        for (qsizetype k = first; k < last; ++k) {
            for (qsizetype c = 0; c < columns.size(); ++c) {
                if (c > 0)
                    *p++ = ',';
                p = write_double(p, columns.at(c)->at(k));
            }
            *p++ = '\n';
        }
        out.resize(p - out.constData());
    }
}

}  // namespace number_text
