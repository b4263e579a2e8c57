// The Housekeeping task in a whole controller: its start-up phase, the fan,
// the switched supplies and their faults, telemetry, the analogue filter, the
// slow status and the stack check.
#include "hk_fixture.hpp"

namespace c7k_hk_test {
namespace {

// ---------------------------------------------------------------- start-up

class StartUp : public HkMachine {};

TEST_F(StartUp, ModulesAreResetAndReleasedBeforeAnyOtherTaskStarts) {
    // Init_GPIO already holds the modules in reset, so the release sequence
    // would show only its last edge. Raising the lines right after main has
    // switched the supplies off (before the Housekeeping task runs) makes
    // every step of it visible, as on a warm restart.
    const board::Pin companions[3] = {pins::ModuleBoot[0], pins::ModuleBoot[1],
                                      pins::ModuleBoot[2]};
    bool primed = false;
    sim::Nanos primed_at = 0;
    bool irq_lower_started_at_release = true;
    bool settings_in_use_at_release = true;
    rec.hook = [&](board::Pin p, bool high) {
        if (p == pins::UsbFsSupply && high && !primed) {
            primed = true;
            primed_at = m.now();
            for (board::Pin r : pins::ModuleReset) m.gpio().write(r, true);
            for (board::Pin b : companions) m.gpio().write(b, true);
        }
        if (p == pins::ModuleReset[3] && high && primed && m.now() > primed_at) {
            irq_lower_started_at_release =
                c().IRQ_Lower_task.task.state != board::TaskState::unused;
            settings_in_use_at_release = c().kit.settings_in_use();
        }
    };
    power_on_watched();
    ASSERT_TRUE(m.boot());
    ASSERT_TRUE(primed);

    // Each reset line: raised by the test, then low, then high for good.
    sim::Nanos fell = 0, rose = 0;
    for (board::Pin r : pins::ModuleReset) {
        const auto edges = rec.of(r);
        ASSERT_EQ(edges.size(), 3u);
        EXPECT_FALSE(edges[1].high);
        EXPECT_TRUE(edges[2].high);
        fell = edges[1].at;
        rose = edges[2].at;
    }
    for (board::Pin b : companions) {
        const auto edges = rec.of(b);
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_FALSE(edges[1].high);
        EXPECT_GE(edges[1].at - fell, 1 * kMillisecond) << "companion line before the reset pause";
        EXPECT_GE(rose - edges[1].at, 1 * kMillisecond) << "release before the companion pause";
    }
    EXPECT_LT(rose - fell, 5 * kMillisecond);
    EXPECT_FALSE(m.gpio().output_level(pins::ModuleBoot[3]));
    EXPECT_FALSE(irq_lower_started_at_release);
    EXPECT_FALSE(settings_in_use_at_release);
}

// A low-active supply switch that changes level while it drives its pin was
// on before a rise and comes on with a fall. Before the settings are in use
// the pod and TTL supplies are only ever set up off, never switched.
TEST_F(StartUp, PodAndTtlSuppliesAreNeverOnBeforeTheSettingsAreInUse) {
    struct Switched {
        board::Pin pin;
        bool high;
        bool in_use;
    };
    std::vector<Switched> while_driving;
    rec.hook = [&](board::Pin p, bool high) {
        if (p != pins::PodSupply && p != pins::TtlSupply) return;
        if (m.gpio().pin_mode(p) == board::PinMode::output)
            while_driving.push_back({p, high, c().kit.settings_in_use()});
    };
    power_on_watched();
    ASSERT_TRUE(m.boot());
    m.run_for(2 * kSecond);
    for (board::Pin p : {pins::PodSupply, pins::TtlSupply}) {
        SCOPED_TRACE(p == pins::PodSupply ? "pod" : "ttl");
        std::vector<Switched> seen;
        for (const Switched& s : while_driving)
            if (s.pin == p) seen.push_back(s);
        ASSERT_EQ(seen.size(), 1u) << "switched once: on, when start-up is done";
        EXPECT_FALSE(seen[0].high);
        EXPECT_TRUE(seen[0].in_use);
        EXPECT_EQ(m.gpio().pin_mode(p), board::PinMode::output);
        EXPECT_FALSE(m.gpio().output_level(p));
    }
}

TEST_F(StartUp, SuppliesComeOnOnlyWithTheSettingsInUseThenModulesAndPodHearFromUs) {
    bool in_use_at_power = false, busy_at_power = true, comms_started_at_power = true;
    rec.hook = [&](board::Pin p, bool high) {
        if (p == pins::PodSupply && !high) {
            in_use_at_power = c().kit.settings_in_use();
            busy_at_power = m.gpio().output_level(pins::StartupBusy);
            comms_started_at_power = c().Comms_task.task.state != board::TaskState::unused;
        }
    };
    power_on_watched();
    ASSERT_TRUE(m.boot());
    m.run_for(2 * kSecond);

    const auto pod_edges = rec.of(pins::PodSupply);
    ASSERT_FALSE(pod_edges.empty());
    const sim::Nanos powered = pod_edges.back().at;
    EXPECT_FALSE(pod_edges.back().high);
    EXPECT_TRUE(in_use_at_power);
    EXPECT_FALSE(busy_at_power);
    EXPECT_FALSE(comms_started_at_power);

    EXPECT_EQ(c().hk.Pod_Power, 1);
    EXPECT_EQ(c().hk.TTL_Power, 1);
    EXPECT_EQ(c().hk.USB_FS_Power, 1);
    EXPECT_FALSE(m.gpio().output_level(pins::PodSupply));
    EXPECT_FALSE(m.gpio().output_level(pins::TtlSupply));
    EXPECT_FALSE(m.gpio().output_level(pins::UsbFsSupply));
    EXPECT_EQ(m.gpio().pin_mode(pins::PodTx), board::PinMode::alternate);

    // Every module gets its short CSS line 300 ms after the supplies, behind
    // the version report of the Backend task; the pod is asked for its
    // version 100 ms after that.
    const char* const css[4] = {"CSSAXF020EXF020", "CSSBXF020FXF020", "CSSCXF020GXF020",
                                "CSSDXF020HXF020"};
    sim::Nanos css_end = 0;
    for (int k = 0; k < 4; ++k) {
        const auto got = m.peer(kChannelSerial[k]).take_lines();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().text, "XFW_VER=1.3.33");
        EXPECT_EQ(got.back().text, css[k]);
        EXPECT_GE(got.back().end - powered, 300 * kMillisecond);
        EXPECT_LT(got.back().end - powered, 330 * kMillisecond);
        css_end = std::max(css_end, got.back().end);
    }
    const auto pod = m.peer(C7kSerial::pod).take_lines();
    ASSERT_EQ(pod.size(), 1u);
    EXPECT_EQ(pod[0].text, "XVER");
    EXPECT_GE(pod[0].end - css_end, 85 * kMillisecond);
    EXPECT_LE(pod[0].end - css_end, 115 * kMillisecond);

    const std::string log = syslog();
    const char* const order[] = {"Start Housekeeping task\n", "Enable channel CPUs\n",
                                 "Start IRQ Lower task\n",    "Start SPI task\n",
                                 "Start other tasks\n",       "Start Comms task\n",
                                 "Start Backend task\n",      "Start Motor task A\n"};
    std::size_t at = 0;
    for (const char* line : order) {
        const auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found;
    }
}

// ---------------------------------------------------------------- fan

// Each reason for the fan as channel C's module raises and clears it by the
// readings it tells on its link.
struct FanReason {
    const char* name;
    std::uint8_t flag;
    const char* raise;
    const char* clear;
};

void PrintTo(const FanReason& r, std::ostream* os) { *os << r.name; }

class FanDemand : public HkMachine, public ::testing::WithParamInterface<FanReason> {
  protected:
    // Sends a module line and returns the pass that was running when its
    // last byte arrived.
    std::uint8_t module_says(const char* line) {
        const sim::Nanos end = m.peer(C7kSerial::chan_c).send(line);
        m.run_for(end - m.now() + kMillisecond);
        return pass();
    }
};

TEST_P(FanDemand, FanRunsOnForHundredPassesAfterTheLastDemand) {
    const FanReason& k = GetParam();
    boot_settled();
    ASSERT_FALSE(m.gpio().output_level(pins::FanOut));
    module_says(k.raise);
    ASSERT_NE(c().chans.Channel_data[2].flags & k.flag, 0);
    run_passes(3);
    EXPECT_TRUE(m.gpio().output_level(pins::FanOut));
    EXPECT_EQ(c().hk.fan_timer, 100);

    const std::uint8_t cleared = module_says(k.clear);
    ASSERT_EQ(c().chans.Channel_data[2].flags & k.flag, 0);
    ASSERT_TRUE(m.run_until([&] { return !m.gpio().output_level(pins::FanOut); }, 15 * kSecond));
    EXPECT_EQ(static_cast<std::uint8_t>(pass() - cleared), 100);
    EXPECT_EQ(c().hk.fan_timer, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachReason, FanDemand,
    ::testing::Values(FanReason{"cooling", Channels::kCoolDemand, "TLC=321\r", "TLC=299\r"},
                      FanReason{"psu_hot", Channels::kPsuHot, "TPC=501\r", "TPC=399\r"},
                      FanReason{"sink_hot", Channels::kSinkHot, "TSC=501\r", "TSC=399\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- supplies

struct Supply {
    const char* name;
    board::Pin fault;
    board::Pin output;
    std::uint8_t controller7k::Housekeeping::*flag;
};

void PrintTo(const Supply& s, std::ostream* os) { *os << s.name; }

class SupplyFault : public HkMachine, public ::testing::WithParamInterface<Supply> {};

TEST_P(SupplyFault, TripsAtTheNextPassAndIsRestoredWithinThreeSeconds) {
    const Supply& s = GetParam();
    boot_settled();
    m.set_supply_fault(s.fault, true);
    run_passes(1);
    EXPECT_TRUE(m.gpio().output_level(s.output)) << s.name << " still on";
    EXPECT_EQ(c().hk.*s.flag, 0);
    const sim::Nanos tripped = rec.of(s.output).back().at;
    if (s.output == pins::PodSupply) {
        EXPECT_EQ(m.gpio().pin_mode(pins::PodTx), board::PinMode::output);
        EXPECT_FALSE(m.gpio().output_level(pins::PodTx));
    }

    m.set_supply_fault(s.fault, false);
    forget();
    ASSERT_TRUE(m.run_until([&] { return !m.gpio().output_level(s.output); }, 4 * kSecond));
    const sim::Nanos restored = m.now();
    EXPECT_LE(restored - tripped, 3200 * kMillisecond);
    EXPECT_EQ(pass() % 32, 15);
    EXPECT_EQ(c().hk.*s.flag, 1);

    m.run_for(300 * kMillisecond);
    const auto pod = m.peer(C7kSerial::pod).take_lines();
    if (s.output == pins::PodSupply) {
        // The pod has lost everything: its version line tells us it is back.
        EXPECT_EQ(m.gpio().pin_mode(pins::PodTx), board::PinMode::alternate);
        ASSERT_EQ(pod.size(), 1u);
        EXPECT_EQ(pod[0].text, "XVER");
        EXPECT_GE(pod[0].end - restored, 95 * kMillisecond);
        EXPECT_LE(pod[0].end - restored, 115 * kMillisecond);
    } else {
        EXPECT_TRUE(pod.empty());
        EXPECT_EQ(c().hk.Pod_Power, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(EachSupply, SupplyFault,
                         ::testing::Values(Supply{"pod", pins::PodFault, pins::PodSupply,
                                                  &controller7k::Housekeeping::Pod_Power},
                                           Supply{"ttl", pins::TtlFault, pins::TtlSupply,
                                                  &controller7k::Housekeeping::TTL_Power},
                                           Supply{"usb_fs", pins::UsbFsFault, pins::UsbFsSupply,
                                                  &controller7k::Housekeeping::USB_FS_Power}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HkMachine, HeldTtlFaultSwitchesOnOncePerCycleAndOffAtTheNextPass) {
    boot_settled();
    m.set_supply_fault(pins::TtlFault, true);
    run_passes(1);
    const std::size_t before = rec.of(pins::TtlSupply).size();
    run_passes(70);
    const auto edges = rec.of(pins::TtlSupply);
    std::vector<PinChange> toggles(edges.begin() + static_cast<std::ptrdiff_t>(before),
                                   edges.end());
    ASSERT_GE(toggles.size(), 4u);
    for (std::size_t i = 0; i + 1 < toggles.size(); i += 2) {
        EXPECT_FALSE(toggles[i].high) << "switched on";
        EXPECT_EQ(toggles[i].pass % 32, 15);
        EXPECT_TRUE(toggles[i + 1].high) << "switched off";
        EXPECT_EQ(static_cast<std::uint8_t>(toggles[i + 1].pass - toggles[i].pass), 1);
    }
    EXPECT_EQ(c().hk.Pod_Power, 1);
    EXPECT_EQ(c().hk.USB_FS_Power, 1);
}

// ---------------------------------------------------------------- telemetry

TEST_F(HkMachine, TelemetryCycleSendsEveryLineInOrderToLiveSubscribers) {
    boot_settled();
    // Each module tells its readings on its own link.
    const char* const told[4] = {
        "TSA=1234\rTLA=9\rTPA=200\rTVA=120\r", "TSB=0\rTLB=325\rTPB=201\rTVB=2400\r",
        "TSC=4095\rTLC=1000\rTPC=210\rTVC=33\r", "TSD=56\rTLD=999\rTPD=300\rTVD=12000\r"};
    for (int k = 0; k < 4; ++k) m.peer(kChannelSerial[k]).send(told[k]);
    settle();
    // Filtered values at rest: sixteen times the reading, which the filter keeps.
    m.adc().set_input(0, 100);
    m.adc().set_input(1, 50);
    c().hk.ADC3_data_LPF[0] = 1600;
    c().hk.ADC3_data_LPF[1] = 800;

    // V24 goes live and subscribes to the telemetry, as a host asks for it.
    m.peer(C7kSerial::v24).send("XLIVE=YES\r\nT?\r\n");
    settle();
    ASSERT_EQ(c().reports.multicast_Temps, controller7k::kV24);
    ASSERT_EQ(c().reports.multicast_Volts, controller7k::kV24);
    // The pass of step 31 sends nothing; the last line of the cycle has long
    // arrived when the next step 31 is done.
    run_to_step(31);
    forget();
    run_passes(32);

    Lines telemetry;
    for (const std::string& l : lines(C7kSerial::v24))
        if (l.size() == 7 && l[0] == 'T') telemetry.push_back(l);
    // A value of 10000 or more gives a first character beyond '9'.
    EXPECT_EQ(telemetry, (Lines{"TSA=123", "TLA=000", "TSB=000", "TLB=032", "TSC=409", "TLC=100",
                                "TSD=005", "TLD=099", "TEC=080", "TEA=160", "TPA=020", "TPB=020",
                                "TPC=021", "TPD=030", "TVA=012", "TVB=240", "TVC=003", "TVD=<00"}));
    for (C7kSerial s : kAllSerial) {
        if (s != C7kSerial::v24) {
            EXPECT_TRUE(lines(s).empty());
        }
    }
}

TEST_F(HkMachine, TelemetryForSubscribersThatAreNotLiveGoesNowhere) {
    boot_settled();
    m.peer(C7kSerial::chan_b).send("TLB=325\r"); // B's module tells a reading
    settle();
    c().reports.multicast_Temps = controller7k::kCdcA | controller7k::kV24;
    c().reports.multicast_Volts = controller7k::kCdcA;
    ASSERT_EQ(c().ports.live_reporting & (controller7k::kCdcA | controller7k::kV24), 0);
    const std::uint16_t cdc_before = velk::stream_tx_used(&c().ports.cdc1_io);
    run_to_step(31);
    forget();
    run_passes(32);
    for (C7kSerial s : kAllSerial)
        for (const std::string& l : lines(s)) EXPECT_NE(l[0], 'T') << l;
    EXPECT_EQ(velk::stream_tx_used(&c().ports.cdc1_io), cdc_before);
}

// ---------------------------------------------------------------- analogue filter

struct FilterStep {
    std::uint16_t filtered, raw, expected;
};

class FilterArithmetic : public HkMachine, public ::testing::WithParamInterface<FilterStep> {};

TEST_P(FilterArithmetic, OneStepOnBothReadings) {
    boot_settled();
    auto& hk = c().hk;
    for (int i = 0; i < 2; ++i) {
        hk.ADC3_data_raw[i] = GetParam().raw;
        hk.ADC3_data_LPF[i] = GetParam().filtered;
    }
    hk.filter_analogue();
    EXPECT_EQ(hk.ADC3_data_LPF[0], GetParam().expected);
    EXPECT_EQ(hk.ADC3_data_LPF[1], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, FilterArithmetic,
                         ::testing::Values(FilterStep{1000, 50, 999}, FilterStep{1600, 100, 1600},
                                           FilterStep{0, 4095, 255}, FilterStep{65535, 0, 65279},
                                           FilterStep{65535, 4095, 65534}));

TEST_F(HkMachine, TickerBeatFiltersTheConvertedReadings) {
    boot_settled();
    c().hk.ADC3_data_LPF[0] = 0;
    c().hk.ADC3_data_LPF[1] = 0;
    m.adc().set_input(0, 100);
    m.adc().set_input(1, 0);
    m.run_for(8 * kSecond);
    // From below the truncating filter stops short of sixteen times the
    // reading (1600): once (255 f / 16 + raw) / 16 rounds back to f.
    EXPECT_EQ(c().hk.ADC3_data_LPF[0], 1345);
    EXPECT_EQ(c().hk.ADC3_data_LPF[1], 0);
}

// ---------------------------------------------------------------- slow status and stacks

TEST_F(HkMachine, EveryChannelStateReachesTheLivePortsEvery128Passes) {
    boot_settled();
    run_to_step(126, 128);
    settle();
    forget();
    std::vector<sim::Peer::Line> seen;
    for (int cycle = 0; cycle < 2; ++cycle) {
        run_passes(128);
        settle();
        for (auto& l : m.peer(C7kSerial::pod).take_lines()) seen.push_back(l);
        EXPECT_TRUE(lines(C7kSerial::v24).empty()) << "V24 is not live";
    }
    ASSERT_EQ(seen.size(), 8u);
    const char* const expected[4] = {"CSSAXF020", "CSSBXF020", "CSSCXF020", "CSSDXF020"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i].text, expected[i % 4]);
    EXPECT_GT(seen[4].end - seen[0].end, 12500 * kMillisecond);
    EXPECT_LT(seen[4].end - seen[0].end, 12900 * kMillisecond);
}

TEST_F(HkMachine, StackCheckRunsOnItsPassAndRepeatsForABrokenGuard) {
    boot_settled();
    run_to_step(15);
    EXPECT_EQ(count(syslog(), "stack overflow"), 0);

    auto& comms = c().Comms_task;
    comms.stack[controller7k::TaskSlot::kWords - 1] = 0;
    run_to_step(13);
    EXPECT_EQ(count(syslog(), "stack overflow"), 0);
    run_passes(1);
    EXPECT_EQ(count(syslog(), "Comms stack overflow\n"), 1);
    run_passes(32);
    EXPECT_EQ(count(syslog(), "Comms stack overflow\n"), 2);
    EXPECT_EQ(count(syslog(), "stack overflow"), 2);
    comms.stack[controller7k::TaskSlot::kWords - 1] = controller7k::TaskSlot::kGuard;
}

} // namespace
} // namespace c7k_hk_test
