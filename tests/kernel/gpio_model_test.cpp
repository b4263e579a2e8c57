// The GPIO model's fan-out: each listener hears the changes of the pins it
// listens to and no others, pin by pin in pin order, listeners in the order
// they first listened, whether a pin moves alone or with its port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/host/gpio_model.hpp"

namespace {

using board::Pin;

struct Heard final : board::host::PinListener {
    Heard(std::vector<std::string>& l, char n) : log(&l), name(n) {}
    void on_pin_change(Pin p, bool high) override {
        log->push_back(std::string{name} + ":" + p.port + std::to_string(p.num) +
                       (high ? "+" : "-"));
    }
    std::vector<std::string>* log;
    char name;
};

struct Step {
    const char* what;
    char port;
    std::uint16_t keep;
    std::uint16_t value;
    std::vector<std::string> heard;
};

TEST(GpioFanOut, EachListenerHearsItsOwnPinsInOrder) {
    std::vector<std::string> log;
    board::host::GpioModel gpio;
    board::Gpio& io = gpio;
    Heard all(log, 'a'), strobe(log, 's'), port_b(log, 'b');
    gpio.listen(&strobe, board::PB(3));
    gpio.listen(&all);
    gpio.listen(&port_b, 'B', 0x00F0);
    gpio.listen(&strobe, board::PC(0)); // added later, still heard before `all`
    gpio.listen(&port_b, 'B', 0x0030);  // overlapping: heard once
    const Step steps[] = {
        {"one pin of nobody but all", 'A', 0xFFFE, 0x0001, {"a:A0+"}},
        {"the same level again", 'A', 0xFFFE, 0x0001, {}},
        {"a port at once, low pins first",
         'B',
         0x0000,
         0x00F8,
         {"s:B3+", "a:B3+", "a:B4+", "b:B4+", "a:B5+", "b:B5+", "a:B6+", "b:B6+", "a:B7+",
          "b:B7+"}},
        {"a pin listened to later", 'C', 0xFFFE, 0x0001, {"s:C0+", "a:C0+"}},
        {"falling", 'B', 0xFFF7, 0x0000, {"s:B3-", "a:B3-"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        log.clear();
        io.write_port(s.port, s.keep, s.value);
        EXPECT_EQ(log, s.heard);
    }
    log.clear();
    io.write(board::PB(4), false);
    EXPECT_EQ(log, (std::vector<std::string>{"a:B4-", "b:B4-"}));
}

// A listener of one edge hears that edge alone; one that listens to a pin
// for both edges and for one (added later) still hears both, each once.
TEST(GpioFanOut, OneEdgeListenersHearOnlyTheirEdge) {
    using Edges = board::host::GpioModel::Edges;
    std::vector<std::string> log;
    board::host::GpioModel gpio;
    board::Gpio& io = gpio;
    Heard rises(log, 'r'), falls(log, 'f'), both(log, 'b');
    gpio.listen(&rises, board::PD(8), Edges::rising);
    gpio.listen(&falls, 'D', 0x0300, Edges::falling);
    gpio.listen(&both, board::PD(8));
    gpio.listen(&both, board::PD(8), Edges::rising);
    const Step steps[] = {
        {"a rise", 'D', 0xFEFF, 0x0100, {"r:D8+", "b:D8+"}},
        {"a fall", 'D', 0xFEFF, 0x0000, {"f:D8-", "b:D8-"}},
        {"two pins rise, nobody hears D9 rise", 'D', 0xFCFF, 0x0300, {"r:D8+", "b:D8+"}},
        {"two pins fall", 'D', 0xFCFF, 0x0000, {"f:D8-", "b:D8-", "f:D9-"}},
        {"the data lines beside them", 'D', 0xFF00, 0x00A5, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        log.clear();
        io.write_port(s.port, s.keep, s.value);
        EXPECT_EQ(log, s.heard);
    }
}

} // namespace
