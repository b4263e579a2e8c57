// What both pods do alike, against both images: the controller lines they
// take with the same meaning (channel state reports, levels, switching and
// selection, the display settings and the key lock) and the straps.
#include <gtest/gtest.h>

#include "pod5x_rig.hpp"
#include "pod7k_rig.hpp"

namespace {

using pod_test::kMillisecond;

// How each pod is brought up with A, B and C at level 20 and what its
// mirror says of a channel.
struct FourChannelPod {
    using Rig = pod_test::PodRig;
    // All four channels start unselected (X), off (F) and at level 20. The rig sends the text as
    // it stands, so the CR that ends the line has to be part of it.
    static void link_up(Rig& r) { r.link_up("CSSAXF020BXF020CXF020DXF020\r"); }
    static int level(Rig& r, int ch) { return r.mirror().Channel_data[ch].level; }
    // The flags are integers in this mirror and methods in the other one; both adapters turn them
    // into bool so that one test body serves both.
    static bool on(Rig& r, int ch) { return r.mirror().Channel_data[ch].on != 0; }
    static bool selected(Rig& r, int ch) { return r.mirror().Channel_data[ch].selected != 0; }
    static constexpr const char* kNoHardware = "?";
};

// Has the same static members as FourChannelPod. A shared test body can use just what both
// adapters offer, and stays with channel indexes 0 to 2.
struct ThreeChannelPod {
    using Rig = pod5x_test::Pod5xRig;
    static void link_up(Rig& r) { r.link_up(); }
    static int level(Rig& r, int ch) { return r.mirror().Channel_data[ch].level; }
    static bool on(Rig& r, int ch) { return r.mirror().Channel_data[ch].on(); }
    static bool selected(Rig& r, int ch) { return r.mirror().Channel_data[ch].selected(); }
    static constexpr const char* kNoHardware = "";
};

// Each test gets a new rig, linked in SetUp; a fatal failure there makes GoogleTest skip the test
// body. The bodies write this-> because their base class depends on the template parameter.
template <class Pod>
class BothPods : public ::testing::Test {
  protected:
    typename Pod::Rig r;
    void SetUp() override { Pod::link_up(r); }
    int level(int ch) { return Pod::level(r, ch); }
    bool on(int ch) { return Pod::on(r, ch); }
    bool selected(int ch) { return Pod::selected(r, ch); }
};

using Pods = ::testing::Types<FourChannelPod, ThreeChannelPod>;
TYPED_TEST_SUITE(BothPods, Pods);

TYPED_TEST(BothPods, StateReportsSetFlagsAndLevelsAndSkipWhatIsOutOfRange) {
    // A group is the letter, S or X for selected, N or F for on, then three digits. C's SF100
    // selects it at full level but leaves it off, so LEDs_on counts A alone.
    this->r.controller("CSSASN050BXF000CSF100\r");
    EXPECT_TRUE(this->on(0) && this->selected(0));
    EXPECT_FALSE(this->on(1) || this->selected(1));
    EXPECT_TRUE(!this->on(2) && this->selected(2));
    EXPECT_EQ(this->level(0), 50);
    EXPECT_EQ(this->level(1), 0);
    EXPECT_EQ(this->level(2), 100);
    EXPECT_EQ(this->r.mirror().LEDs_on, 1);
    // The level 300 discards the whole group, its X and F included: A stays on at 50, and the scan
    // still goes on to B.
    this->r.controller("CSSAXF300BSN010\r"); // A's group is out of range
    EXPECT_TRUE(this->on(0));
    EXPECT_EQ(this->level(0), 50);
    EXPECT_TRUE(this->on(1));
    this->r.controller("CSSAXF000B\r"); // B's group is incomplete
    EXPECT_FALSE(this->on(0));
    EXPECT_TRUE(this->on(1));
}

TYPED_TEST(BothPods, LevelsStepAndSetWithinZeroToHundred) {
    this->r.controller("CAI35\r");
    EXPECT_EQ(this->level(0), 35);
    // A level above 100 is ignored, not clamped, so 35 stays instead of becoming 100.
    this->r.controller("CAI101\r");
    EXPECT_EQ(this->level(0), 35);
    this->r.controller("CBI100 CB+ CCI0 CC-\r");
    EXPECT_EQ(this->level(1), 100);
    EXPECT_EQ(this->level(2), 0);
    // Without the I, the digits set the level and the letter after them switches: 45N means level
    // 45 and on. One digit is enough, as 7F shows.
    this->r.controller("CB45N\r");
    EXPECT_EQ(this->level(1), 45);
    EXPECT_TRUE(this->on(1));
    this->r.controller("CB7F\r");
    EXPECT_EQ(this->level(1), 7);
    EXPECT_FALSE(this->on(1));
}

TYPED_TEST(BothPods, SelectionAndTheSimultaneousChannel) {
    // Reads as CAS, CCS, CSN. The scan runs from left to right, so A and C are already selected
    // when CSN switches on the selected channels.
    this->r.controller("CASCCSCSN\r");
    EXPECT_TRUE(this->on(0) && this->on(2));
    EXPECT_FALSE(this->on(1));
    this->r.controller("CSF\r");
    EXPECT_FALSE(this->on(0) || this->on(2));
    EXPECT_TRUE(this->selected(0) && this->selected(2));
    this->r.controller("CSX\r"); // no deselection
    EXPECT_TRUE(this->selected(0));
    this->r.controller("CAX\r");
    EXPECT_FALSE(this->selected(0));
}

TYPED_TEST(BothPods, DisplaySettingsAndTheKeyLock) {
    this->r.controller("VBL40\rVCN60\r");
    EXPECT_EQ(this->r.mirror().backlight, 40);
    EXPECT_EQ(this->r.m.contrast_percent(), 60);
    // VBL101 is dropped, so VBL+ steps from 40 to 41; a clamp to 100 would show here.
    this->r.controller("VBL101\rVCN-\rVBL+\r");
    EXPECT_EQ(this->r.mirror().backlight, 41);
    EXPECT_EQ(this->r.m.contrast_percent(), 59);
    this->r.controller("VCN100\rVCN+\rVBL0\rVBL-\r");
    EXPECT_EQ(this->r.m.contrast_percent(), 100);
    EXPECT_EQ(this->r.mirror().backlight, 0);
    this->r.controller("PORT:A=OFF\r");
    EXPECT_EQ(this->r.mirror().allow_buttons, 0);
    this->r.controller("PORT:A?\r");
    EXPECT_EQ(this->r.mirror().allow_buttons, 63);
}

// The straps are read at the next start; only versions 0 to 3 name the hardware.
TYPED_TEST(BothPods, StrapsNameThePodHardware) {
    struct Case {
        std::uint8_t fitted;
        const char* hw;
    };
    for (const Case& c : {Case{0x0, "0"}, Case{0x1, "1"}, Case{0x3, "3"},
                          Case{0x5, TypeParam::kNoHardware}, Case{0xF, TypeParam::kNoHardware}}) {
        // The straps have to be set before the power cycle, since a running pod does not read them
        // again.
        this->r.m.set_straps(c.fitted);
        this->r.m.power_cycle();
        this->r.run_for(10 * kMillisecond);
        EXPECT_STREQ(this->r.m.image().Pod_HW, c.hw) << int{c.fitted};
    }
}

} // namespace
