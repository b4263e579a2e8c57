// The handler an image attached to a peripheral's interrupt, called from the
// vector (the board's start-up routes each vector to its driver's irq()).
#pragma once
#include "board/periph.hpp"

namespace board::chip {

struct IrqSlot {
    IrqHandler handler = nullptr;
    void* context = nullptr;

    void attach(IrqHandler h, void* c) {
        handler = h;
        context = c;
    }
    void call() const {
        if (handler != nullptr) handler(context);
    }
};

} // namespace board::chip
