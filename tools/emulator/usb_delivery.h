#pragma once
// How a USB serial adapter hands the instrument's bytes to the host. The
// adapter buffers what the instrument sends and releases it in USB packets:
// 1 to 62 bytes each, when its buffer fills or its latency timer (16 ms by
// default) runs out, and the host's reads see those packets, most of them 1
// or 16 ms apart, now and then with a longer gap of 5 to 25 ms. A frame is
// as likely to be split between two reads as not: a quiet line says nothing
// about where a frame ends.
//
// The pacing is drawn from a seed, so that a run that went wrong can be
// played again with the same chunks and pauses.

#include <cstdint>

namespace vqx {

struct usb_delivery {
    bool on = false;         // off: every byte goes to the terminal as soon as it is queued
    std::uint64_t seed = 1;  // chooses the chunk sizes and the pauses
};

// One release of the adapter, as the emulator made it.
struct usb_release {
    int bytes = 0;          // the chunk handed to the terminal
    double pause_ms = 0.0;  // how long the next release waits after this one
};

class usb_adapter_pacing {
public:
    static constexpr int largest_chunk = 62;  // a full-speed packet less the adapter's two status bytes
    static constexpr double poll_ms = 1.0;    // the host polls the adapter every millisecond
    static constexpr double latency_ms = 16.0;  // the adapter's latency timer
    static constexpr double shortest_gap_ms = 5.0;
    static constexpr double longest_gap_ms = 25.0;

    explicit usb_adapter_pacing(std::uint64_t seed = 1) : state(seed) {}

    // The size of the next chunk: 1 to 62 bytes, all sizes alike.
    int chunk_size();
    // The pause before the next chunk: 1 ms (six times in ten), the latency
    // timer's 16 ms (three in ten) or a gap of 5 to 25 ms (one in ten).
    double pause_ms();

private:
    std::uint64_t next();
    double unit();  // in [0, 1)

    std::uint64_t state;
};

}  // namespace vqx
