#include "periph/stm32f2/dma_stream.hpp"

namespace board::chip::stm32f2 {

namespace {
std::uint32_t address_of(volatile const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
} // namespace

void DmaStream::stop() const {
    regs().CR = regs().CR & ~kDmaSxcrEn;
    while (enabled()) {
    }
}

void DmaStream::clear_flags() const {
    const std::uint32_t flags = kDmaStreamFlags << kDmaFlagShift[stream % 4];
    if (stream < 4)
        dma.LIFCR = flags;
    else
        dma.HIFCR = flags;
}

void DmaStream::start(std::uint32_t mode, volatile const void* peripheral, const void* memory,
                      std::uint16_t count) const {
    stop();
    clear_flags();
    DmaStreamRegs& s = regs();
    s.PAR = address_of(peripheral);
    s.M0AR = address_of(memory);
    s.NDTR = count;
    s.FCR = 0; // direct mode
    s.CR = (static_cast<std::uint32_t>(channel) << kDmaSxcrChselShift) | mode;
    s.CR = s.CR | kDmaSxcrEn;
}

} // namespace board::chip::stm32f2
