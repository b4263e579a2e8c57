/*
 * Raises interrupts for input edges by comparing what the pin reads before and after a level is
 * applied, so a repeated level does nothing.
 */
#include "board/host/exti_model.hpp"

namespace board::host {

void ExtiModel::do_route(Pin pin, ExtiEdges edges) {
    Line& l = lines_[pin.num];
    l.routed = true;
    l.port = pin.port;
    l.edges = edges;
}

void ExtiModel::do_attach_irq(std::uint8_t first, std::uint8_t last, IrqHandler h, void* context) {
    for (std::uint8_t n = first; n <= last; ++n) {
        lines_[n].handler = h;
        lines_[n].context = context;
    }
}

void ExtiModel::drive_input(Pin pin, bool high) {
    if (!Gpio::valid(pin)) return;
    const bool before = gpio_.read(pin);
    gpio_.drive_input(pin, high);
    const bool after = gpio_.read(pin);
    Line& l = lines_[pin.num];
    if (before == after || !l.routed || l.port != pin.port) return;
    // When edges is neither both nor rising, a low level matches, since false == false.
    const bool wanted = l.edges == ExtiEdges::both || (after == (l.edges == ExtiEdges::rising));
    if (!wanted) return;
    // Set before raise_irq, which may run the handler at once, and set even with no handler
    // attached.
    l.pending = true;
    if (l.handler == nullptr) return;
    ++interrupts_;
    kernel_.raise_irq(l.handler, l.context);
}

} // namespace board::host
