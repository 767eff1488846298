#include "usb_delivery.h"

namespace vqx {

// splitmix64: small, fast and the same on every platform and compiler, which
// the standard library's distributions are not.
std::uint64_t usb_adapter_pacing::next()
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double usb_adapter_pacing::unit() { return double(next() >> 11) * 0x1.0p-53; }

int usb_adapter_pacing::chunk_size() { return 1 + int(next() % largest_chunk); }

double usb_adapter_pacing::pause_ms()
{
    const double u = unit();
    if (u < 0.6)
        return poll_ms;
    if (u < 0.9)
        return latency_ms;
    return shortest_gap_ms + (longest_gap_ms - shortest_gap_ms) * unit();
}

}  // namespace vqx
