#include "periph/shared/dma_channel.hpp"

namespace board::chip {

namespace {
std::uint32_t address_of(volatile const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
} // namespace

void DmaChannel::start_from_peripheral(std::uint32_t mode, volatile const void* peripheral,
                                       void* memory, std::uint16_t count) const {
    DmaChannelRegs& c = regs();
    c.CCR = 0;
    dma.IFCR = kDmaIfcrAll << (4u * (channel - 1u));
    c.CPAR = address_of(peripheral);
    c.CMAR = address_of(memory);
    c.CNDTR = count;
    c.CCR = mode;
    c.CCR = mode | kDmaCcrEn;
}

} // namespace board::chip
