// The splash of the pod's display, generated when the image is compiled: the
// maker's name over a rule, and the lamp with its rays in the lower left,
// in a frame with cut corners; the model line goes to its right.
#include "pod5x/ui/screens.hpp"
#include "pod_common/canvas.hpp"

namespace pod5x {

namespace {

constexpr auto build_splash() {
    pod::Canvas<Variant::kWidth, Variant::kHeight> c;
    c.frame();
    c.text(16, 4, "QUORVANE", 2);
    c.hline(16, 112, 21);
    c.text(16, 24, "LED LIGHT SOURCE", 1);
    c.lamp(24, 46, 12, 6, 12);
    return c.bytes;
}

constexpr auto kSplash = build_splash();
static_assert(kSplash.size() == 1024, "one picture of 8 pages of 128 columns");

} // namespace

const std::uint8_t* const Splash = kSplash.data();

} // namespace pod5x
