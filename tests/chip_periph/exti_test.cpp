// The external interrupt seam: routing a pin selects its port for the line
// and its edges, and the shared vector runs the handler of a pending line.
#include <gtest/gtest.h>

#include "periph/shared/exti_lines.hpp"
#include "register_fields.hpp"

namespace {

using board::ExtiEdges;
using board::chip::ExtiRegs;
using board::chip::ExtiSelectRegs;
using chip_test::field;
using chip_test::HandlerCount;

// Runs the driver on register blocks in ordinary memory, so a test can preset and inspect them.
// Both blocks come before lines, which is constructed from them.
struct ExtiRig {
    ExtiRegs regs{};
    ExtiSelectRegs select{};
    board::chip::ExtiLines lines{regs, select};
    board::Exti& seam() { return lines; }
};

TEST(ExtiLines, RouteSelectsThePortAndTheEdgesOfTheLine) {
    struct Case {
        board::Pin pin;
        ExtiEdges edges;
        bool rising, falling;
    };
    const Case cases[] = {{{'F', 12}, ExtiEdges::both, true, true},
                          {{'C', 1}, ExtiEdges::rising, true, false},
                          {{'A', 7}, ExtiEdges::falling, false, true}};
    for (const Case& c : cases) {
        ExtiRig rig;
        // With the bits all set, route must clear as well as set: F12 uses the lowest field of
        // EXTICR[3] and 'F' is 5, so 0xFFFF becomes 0xFFF5.
        rig.select.EXTICR[c.pin.num / 4] = 0xFFFF; // another port on every line of the register
        rig.seam().route(c.pin, c.edges);
        const unsigned line = c.pin.num;
        EXPECT_EQ(field(rig.select.EXTICR[line / 4], line % 4, 4),
                  static_cast<unsigned>(c.pin.port - 'A'));
        // Filling the line's own field again must give 0xFFFF, which shows that the three
        // neighbouring lines kept their port.
        EXPECT_EQ(rig.select.EXTICR[line / 4] | (0xFu << (line % 4) * 4), 0xFFFFu);
        EXPECT_EQ(field(rig.regs.RTSR, line, 1), c.rising ? 1u : 0u);
        EXPECT_EQ(field(rig.regs.FTSR, line, 1), c.falling ? 1u : 0u);
        EXPECT_EQ(rig.regs.IMR, 1u << line);
        EXPECT_EQ(rig.regs.PR, 1u << line) << "a stale edge is cleared";
    }
}

TEST(ExtiLines, RoutingAgainChangesTheEdges) {
    ExtiRig rig;
    rig.seam().route({'B', 10}, ExtiEdges::both);
    // The rising edge selected by the first call has to be withdrawn, not just the falling one
    // added.
    rig.seam().route({'B', 10}, ExtiEdges::falling);
    EXPECT_EQ(rig.regs.RTSR, 0u);
    EXPECT_EQ(rig.regs.FTSR, 1u << 10);
}

TEST(ExtiLines, GroupVectorRunsThePendingLinesHandlerAndClearsOrphans) {
    ExtiRig rig;
    HandlerCount count;
    rig.seam().attach_irq(12, 15, &HandlerCount::handler, &count);

    rig.regs.PR = 1u << 11; // line 11 has no handler
    rig.lines.irq(10, 15);
    EXPECT_EQ(count.calls, 0);
    EXPECT_EQ(rig.regs.PR, 1u << 11) << "written 1 to clear it";

    rig.regs.PR = 1u << 13;
    rig.lines.irq(10, 15);
    EXPECT_EQ(count.calls, 1);

    // Plain memory does not clear a bit when 1 is written to it, so the test removes the pending
    // line itself.
    rig.regs.PR = 0;
    rig.lines.irq(10, 15);
    EXPECT_EQ(count.calls, 1);
    rig.regs.PR = 1u << 14;
    EXPECT_TRUE(rig.seam().pending(14));
    EXPECT_FALSE(rig.seam().pending(13));
}

} // namespace
