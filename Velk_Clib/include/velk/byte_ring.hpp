// The ring between a receive interrupt and the task that takes its bytes.
//
// Concurrency: one producer, the interrupt, calls put(); one consumer, a task
// on the same core, calls the reading side (empty, used, at, drop, drain,
// oldest_run). The producer writes only the write index, the consumer only
// the read index; each index is one aligned byte or halfword, so each side
// reads the other's index whole (single-copy atomic on the Cortex-M cores,
// and the host runs both on one thread). The indices are std::atomic so that
// the compiler reads them afresh each time, at no cost beyond the plain load
// and store. A signal fence keeps the byte written before the write index
// that publishes it, and a byte read before the read index that frees its
// slot: interrupt and task share one core, so ordering the compiler's view is
// all it takes. Neither side needs interrupts masked for the ring itself.
// A ring used between two tasks (a transmit ring) is used under its owner's
// mutex instead, with the same calls.
//
// The indices run freely and wrap at their width, which is a multiple of the
// ring's size: the slot of an index is the index modulo the size, and the
// bytes waiting are the difference of the two indices in their width.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace velk {

// When a ring counts as full. Either way a byte that finds it full is not
// stored and the bytes already waiting stay intact: the newest byte is the
// one lost, never an older one a line already began with.
enum class RingFull : std::uint8_t {
    one_slot_short, // holds Size - 1 bytes, as the rings whose burst limit the peers know
    every_slot,     // holds all Size bytes
};

template <std::size_t Size, RingFull Full>
class ByteRing {
  public:
    static constexpr std::size_t kCapacity = Full == RingFull::one_slot_short ? Size - 1 : Size;
    // The narrowest index that still tells an empty ring from a full one.
    using Index = std::conditional_t<kCapacity <= 0xFF, std::uint8_t, std::uint16_t>;
    static_assert(Size >= 2 && (Size & (Size - 1)) == 0, "the size must be a power of two");
    static_assert(Size <= 0x8000, "the index must wrap at a multiple of the size");
    static_assert(std::atomic<Index>::is_always_lock_free);

    // Producer. False when the ring is full; the byte is then not stored.
    bool put(std::uint8_t byte) {
        const Index w = write_.load(std::memory_order_relaxed);
        if (waiting(w, read_.load(std::memory_order_relaxed)) == kCapacity) return false;
        buf_[w % Size] = byte;
        std::atomic_signal_fence(std::memory_order_release);
        write_.store(static_cast<Index>(w + 1), std::memory_order_relaxed);
        return true;
    }

    // Consumer.
    std::size_t used() const {
        const std::size_t n =
            waiting(write_.load(std::memory_order_relaxed), read_.load(std::memory_order_relaxed));
        std::atomic_signal_fence(std::memory_order_acquire);
        return n;
    }
    bool empty() const { return used() == 0; }
    bool full() const { return used() == kCapacity; }
    // The k-th waiting byte, the oldest being 0; k below used().
    std::uint8_t at(std::size_t k) const {
        return buf_[static_cast<Index>(read_.load(std::memory_order_relaxed) + k) % Size];
    }
    // Hands every waiting byte to `sink`, oldest first; a byte's slot is
    // freed only once the sink has it.
    template <class Sink>
    void drain(Sink sink) {
        while (!empty()) {
            sink(at(0));
            drop(1);
        }
    }
    // Frees the n oldest waiting bytes; n at most used().
    void drop(std::size_t n) {
        std::atomic_signal_fence(std::memory_order_release);
        read_.store(static_cast<Index>(read_.load(std::memory_order_relaxed) + n),
                    std::memory_order_relaxed);
    }
    // The oldest waiting bytes that lie in one piece, up to the end of the storage.
    const std::uint8_t* oldest() const {
        return &buf_[read_.load(std::memory_order_relaxed) % Size];
    }
    std::size_t oldest_run() const {
        const std::size_t to_end = Size - read_.load(std::memory_order_relaxed) % Size;
        const std::size_t n = used();
        return n < to_end ? n : to_end;
    }
    // Bytes ever stored, in the width of the index: tells whether the
    // producer stored anything between two looks.
    Index stored() const { return write_.load(std::memory_order_relaxed); }

  private:
    static std::size_t waiting(Index w, Index r) { return static_cast<Index>(w - r); }

    std::uint8_t buf_[Size]{};
    std::atomic<Index> write_{0}; // written by the producer only
    std::atomic<Index> read_{0};  // written by the consumer only
};

} // namespace velk
