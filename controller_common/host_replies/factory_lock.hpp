// The factory lock and the factory restore, as both controllers run them in
// the Comms task. Each controller says where its lock is stored and how a
// block is scheduled (callables), and what its restore does between the
// erase and the end (its own records, pauses and lines); the order, the
// refusal on a locked unit and the erase flag are here, once.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "comms/comms.hpp"
#include "host_replies/settings_replies.hpp"
#include "port.hpp"
#include "tasks/task_kit.hpp"

namespace QV_CONTROLLER_NS::host_replies {

// Long enough for the SPI task to write the locked record while writing the
// factory record is still allowed.
inline constexpr std::uint16_t kLockWriteMs = 500;
inline constexpr std::uint8_t kErasing = 'Y';

// "XLOCK": the stored lock byte is cleared and scheduled (`schedule_soon`),
// the record reaches the chip while the unit is still open, then the
// factory commands close for good. On a controller whose stored byte is
// itself the lock, `stored` and `open` are the same byte.
template <class Schedule>
void lock_factory(Port port, TaskKit& kit, std::uint8_t& stored, std::uint8_t& open,
                  Schedule schedule_soon) {
    stored = 0;
    schedule_soon(stored);
    kit.Pause_ms(kLockWriteMs);
    open = 0;
    reply(port, "Locked!\n");
}

// "XFACTORY", "XVIRGIN". An open unit raises the erase flag (the Comms task
// drops every line meanwhile) and erases its factory records
// (`erase_factory`); a locked one refuses and keeps them. Either way
// `rebuild` (port) then restores the user's records with the controller's
// pauses, the lines that arrived meanwhile are dropped as the flag comes
// down, and `finish` (port) puts the result in use and answers.
template <class EraseFactory, class Rebuild, class Finish>
void restore_factory(Port port, bool open, std::uint8_t& erase_flag, Comms& comms,
                     EraseFactory erase_factory, Rebuild rebuild, Finish finish) {
    reply(port, "Erasing ...\n");
    if (open) {
        erase_flag = kErasing;
        reply(port, "(Everything!)\n");
        erase_factory();
    } else {
        reply(port, kNotAvailable);
    }
    rebuild(port);
    comms.lower_erase_flag(erase_flag);
    finish(port);
}

} // namespace QV_CONTROLLER_NS::host_replies
