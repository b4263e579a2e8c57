/*
 * Boots the controller, then asks its model and switches channel A on.
 */
#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {
TEST_F(C5x, Boots) {
    EXPECT_EQ(ask("XMODEL"), "XMODEL=qV-530\r\n");
    EXPECT_EQ(ask("CAN"), "CA010N\r\n");
}
} // namespace
} // namespace c5x_test
