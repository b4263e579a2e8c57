// The module command language, one table per command family: the record
// before, the bytes sent, the reply, the record and the outputs after.
#include <optional>
#include <string>

#include "module_fixture.hpp"

namespace backend_test {
namespace {

using namespace backend; // the flag names

// The fields of the channel record a command may change.
struct Rec {
    // The tables fill these fields by position, so reordering them changes what the cases mean. A
    // new field also needs its place in put, get and the printer below.
    std::uint8_t flags = 0;
    std::uint8_t led_level = 0;
    std::uint8_t ext_level = 0;
    // '?' stands for no LED letter stored yet and 0 for no Ext letter. Both show up in replies:
    // the first as C?005F, the second as a bare C.
    char led_chan = '?';
    char ext_chan = 0;
    bool operator==(const Rec&) const = default;
};

// Lets the test framework print a record when a comparison fails. The values go through int
// because a std::uint8_t streams as a character and a letter of 0 would not show; 'A' therefore
// prints as 65.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << "{flags " << int(r.flags) << ", led " << int(r.led_level) << ", ext "
              << int(r.ext_level) << ", L " << int(r.led_chan) << ", E " << int(r.ext_chan) << "}";
}

struct Case {
    const char* name;
    Rec before;
    const char* sent;
    const char* reply;
    Rec after;
    // A case that leaves out one of these two outputs has an empty optional here, and run_table
    // does not check it.
    std::optional<bool> drive{};        // the LED drive afterwards
    std::optional<std::uint16_t> dac{}; // the LED DAC afterwards
};

class Language : public Module {
  protected:
    // Runs the cases in order on one module: set the record, send the text, then compare reply,
    // record and outputs. The comparisons are EXPECTs, so a failing case does not stop the ones
    // behind it, and the trace names the case that failed.
    void run_table(const Case* cases, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Case& k = cases[i];
            SCOPED_TRACE(k.name);
            put(k.before);
            EXPECT_EQ(type(k.sent), k.reply);
            EXPECT_EQ(get(), k.after);
            const sim::ModuleOutputs o = rig.m.outputs();
            // This asks whether the case gives a value, not what the value is: an expected drive
            // of false is still compared.
            if (k.drive) {
                EXPECT_EQ(o.led_drive, *k.drive);
            }
            if (k.dac) {
                EXPECT_EQ(o.led_dac, *k.dac);
            }
        }
    }
    // Writes the record directly, with no command sent, so a case can start from any mix of flags,
    // levels and letters. It sets no output itself: an output that a case checks has to come from
    // the command under test.
    void put(const Rec& r) {
        ch().flags = r.flags;
        ch().LED_level = r.led_level;
        ch().Ext_level = r.ext_level;
        ch().LED_chan = r.led_chan;
        ch().Ext_chan = r.ext_chan;
    }
    // Reads back the same five fields that put writes, in the order Rec declares them.
    Rec get() {
        return Rec{ch().flags, ch().LED_level, ch().Ext_level, ch().LED_chan, ch().Ext_chan};
    }
};

// Taking the array by reference lets the compiler deduce its length, which is lost once run_table
// receives the table as a pointer.
template <std::size_t N>
constexpr std::size_t count(const Case (&)[N]) {
    return N;
}

// Letters A to D address the LED and E to H the Ext output, but each side has one flag, one level
// and one stored letter. In "CAN CBF" the first command switches on and stores A, the second
// switches off and stores B, and both replies show the same level 10. S acts on the LED and
// answers with the letter already stored.
TEST_F(Language, Switching) {
    // The default table (A = 2.0 A, curve 3, and the measured offset 289): entry 500 is 467.
    const Case cases[] = {
        {"on stores the letter",
         {0, 50, 0, '?', 0},
         "CAN\r",
         "CA050N\n",
         {CH_LED_ON, 50, 0, 'A', 0},
         true},
        {"on at level 0 leaves the drive off",
         {0, 0, 0, 'A', 0},
         "CBN\r",
         "CB000N\n",
         {CH_LED_ON, 0, 0, 'B', 0},
         false},
        {"off", {CH_LED_ON, 50, 0, 'A', 0}, "CAF\r", "CA050F\n", {0, 50, 0, 'A', 0}, false},
        {"S switches without the letter",
         {0, 20, 0, 'C', 0},
         "CSN\r",
         "CC020N\n",
         {CH_LED_ON, 20, 0, 'C', 0},
         true},
        {"S off", {CH_LED_ON, 20, 0, 'C', 0}, "CSF\r", "CC020F\n", {0, 20, 0, 'C', 0}, false},
        {"Ext on", {0, 0, 20, 'A', 0}, "CEN\r", "CE020N\n", {CH_EXT_ON, 0, 20, 'A', 'E'}},
        {"Ext off", {CH_EXT_ON, 0, 20, 'A', 'E'}, "CFF\r", "CF020F\n", {0, 0, 20, 'A', 'F'}},
        {"T on does nothing", {0, 50, 0, 'A', 0}, "CTN\r", "", {0, 50, 0, 'A', 0}},
        {"T off: LED off, silently",
         {CH_LED_ON, 50, 0, 'A', 0},
         "CTF\r",
         "",
         {0, 50, 0, 'A', 0},
         false},
        {"two in a line with a blank",
         {0, 10, 0, 'A', 0},
         "CAN CBF\r",
         "CA010N\nCB010F\n",
         {0, 10, 0, 'B', 0},
         false},
        {"two in a line back to back",
         {0, 10, 0, 'A', 0},
         "CANCBF\r",
         "CA010N\nCB010F\n",
         {0, 10, 0, 'B', 0},
         false},
        {"two lines in one send",
         {0, 10, 0, 'A', 0},
         "CAN\rCBF\r",
         "CA010N\nCB010F\n",
         {0, 10, 0, 'B', 0},
         false},
        {"inside junk",
         {0, 10, 0, 'A', 0},
         "xCANx\r",
         "CA010N\n",
         {CH_LED_ON, 10, 0, 'A', 0},
         true},
        {"lower case is not a command", {0, 10, 0, 'A', 0}, "can\r", "", {0, 10, 0, 'A', 0}},
        {"select LED stores the letter",
         {0, 0, 0, '?', 0},
         "CBS\r",
         "",
         {CH_LED_SEL, 0, 0, 'B', 0}},
        {"deselect keeps the letter", {CH_LED_SEL, 0, 0, 'B', 0}, "CAX\r", "", {0, 0, 0, 'B', 0}},
        {"select Ext", {0, 0, 0, 'A', 0}, "CGS\r", "", {CH_EXT_SEL, 0, 0, 'A', 'G'}},
        {"deselect Ext", {CH_EXT_SEL, 0, 0, 'A', 'G'}, "CHX\r", "", {0, 0, 0, 'A', 'G'}},
        {"select S and T do nothing", {0, 0, 0, 'A', 0}, "CSS CTS\r", "", {0, 0, 0, 'A', 0}},
    };
    run_table(cases, count(cases));
}

TEST_F(Language, Levels) {
    // A level picks table entry level x 10. Level 50 is entry 500: y = 750 + 350 = 1100, r = 2.0 x
    // 80 x 1100 / 1000 = 176, and 289 + 176 + 2 = 467. In the same way level 100 gives 289 + 592 +
    // 2 = 883 and level 10 gives 289 + 16 + 2 = 307. The cut to 8 bits comes before the range
    // check: 300 becomes 300 - 256 = 44 and is accepted, while 101 fits in 8 bits and is dropped
    // for being above 100.
    const Case cases[] = {
        {"level prepares an output that is off",
         {0, 0, 0, '?', 0},
         "CAI50\r",
         "CA050F\n",
         {0, 50, 0, 'A', 0},
         std::nullopt,
         467},
        {"level 300 is 44 (low 8 bits)",
         {0, 0, 0, 'A', 0},
         "CAI300\r",
         "CA044F\n",
         {0, 44, 0, 'A', 0}},
        {"level 101 is dropped with its reply",
         {0, 7, 0, 'A', 0},
         "CAI101\r",
         "",
         {0, 7, 0, 'A', 0}},
        {"level 100",
         {0, 7, 0, 'A', 0},
         "CAI100\r",
         "CA100F\n",
         {0, 100, 0, 'A', 0},
         std::nullopt,
         883},
        {"level on a lit output takes effect at once",
         {CH_LED_ON, 50, 0, 'A', 0},
         "CAI10\r",
         "CA010N\n",
         {CH_LED_ON, 10, 0, 'A', 0},
         std::nullopt,
         307},
        {"S level only replies", {0, 30, 0, 'B', 0}, "CSI80\r", "CB030F\n", {0, 30, 0, 'B', 0}},
        {"T level does nothing", {0, 30, 0, 'B', 0}, "CTI80\r", "", {0, 30, 0, 'B', 0}},
        {"Ext level keeps the stored Ext level",
         {0, 0, 20, 'A', 0},
         "CEI90\r",
         "CE020F\n",
         {0, 0, 20, 'A', 'E'}},
        {"state and level: the flag only",
         {0, 0, 0, 'A', 0},
         "CA050N\r",
         "CA050N\n",
         {CH_LED_ON, 50, 0, 'A', 0},
         std::nullopt,
         467},
        {"state and level off",
         {CH_LED_ON, 50, 0, 'A', 0},
         "CB020F\r",
         "CB020F\n",
         {0, 20, 0, 'B', 0}},
        {"state with an Ext letter sets the LED flag",
         {0, 0, 5, 'A', 0},
         "CE030N\r",
         "CE005F\n",
         {CH_LED_ON, 0, 5, 'A', 'E'}},
        {"state with level 101: flag set, level dropped",
         {0, 9, 0, 'A', 0},
         "CA101N\r",
         "",
         {CH_LED_ON, 9, 0, 'A', 0}},
    };
    run_table(cases, count(cases));
    // Case has no field for the Ext outputs, so they are checked once after the table. The code
    // comes from the CE030N case: 289 + 15 x 50 + 2 = 1041. The last case, with its dropped level,
    // leaves it alone.
    EXPECT_EQ(rig.m.outputs().ext_dac, 1041) << "Ext entry 50 (the stored level 5) with offset 289";
    EXPECT_TRUE(rig.m.outputs().ext_path);
}

TEST_F(Language, LevelsNeverTouchTheEnableLines) {
    EXPECT_EQ(type("CAF\r"), "CA000F\n");
    // An ASSERT, because the checks below show nothing unless the drive starts off.
    ASSERT_FALSE(rig.m.outputs().led_drive);
    EXPECT_EQ(type("CAI20\r"), "CA020F\n");
    EXPECT_FALSE(rig.m.outputs().led_drive);
    // The wiper is set to 170 although the drive is still off, so a level command prepares more
    // than the DAC code.
    EXPECT_EQ(ch().digipot, 150 + 20) << "the level's starting wiper";
    EXPECT_EQ(type("CA050N\r"), "CA050N\n");
    EXPECT_FALSE(rig.m.outputs().led_drive) << "the state command sets the flag only";
    // The record already has its LED flag set by CA050N, yet CAN still has to switch the drive on:
    // the flag alone does not make the command a repeat.
    EXPECT_EQ(type("CAN\r"), "CA050N\n");
    EXPECT_TRUE(rig.m.outputs().led_drive);
}

TEST_F(Language, StateLines) {
    // After CSS, a group is a letter, S or X for selected or not, N or F for on or off, and a
    // level. ASN050 selects A, switches it on and sets 50; ESF020 selects E and leaves it off at
    // 20. Groups act in turn on the same record, so a later BXN030 replaces letter and level and
    // clears the LED selection while the LED stays on. The 16-bit cut works like this: 65586 -
    // 65536 = 50, which passes the limit of 100.
    const Case cases[] = {
        {"LED and Ext group",
         {0, 0, 0, '?', 0},
         "CSSASN050ESF020\r",
         "CA050N\nCE020F\n",
         {CH_LED_ON | CH_LED_SEL | CH_EXT_SEL, 50, 20, 'A', 'E'},
         true,
         467},
        {"without the Ext group nothing", {0, 0, 0, '?', 0}, "CSSASN050\r", "", {0, 0, 0, '?', 0}},
        {"an LED group above 100 is skipped",
         {0, 7, 0, 'B', 0},
         "CSSASN150ESF020\r",
         "CE020F\n",
         {CH_EXT_SEL, 7, 20, 'B', 'E'}},
        {"off and deselected",
         {CH_LED_ON | CH_LED_SEL | CH_EXT_ON, 50, 20, 'A', 'E'},
         "CSSAXF000EXF000\r",
         "CA000F\nCE000F\n",
         {0, 0, 0, 'A', 'E'},
         false,
         289},
        {"further groups are applied too",
         {0, 0, 0, '?', 0},
         "CSSASN050ESF020BXN030\r",
         "CA050N\nCE020F\nCB030N\n",
         {CH_LED_ON | CH_EXT_SEL, 30, 20, 'B', 'E'},
         true},
        {"a trailing letter ends the groups",
         {0, 0, 0, '?', 0},
         "CSSASN050ESF020B\r",
         "CA050N\nCE020F\n",
         {CH_LED_ON | CH_LED_SEL | CH_EXT_SEL, 50, 20, 'A', 'E'}},
        {"a trailing group without digits is level 0",
         {0, 0, 0, '?', 0},
         "CSSASN050ESF020BSN\r",
         "CA050N\nCE020F\nCB000N\n",
         {CH_LED_ON | CH_LED_SEL | CH_EXT_SEL, 0, 20, 'B', 'E'},
         false},
        {"a negative trailing group is skipped",
         {0, 0, 0, '?', 0},
         "CSSASN050ESF020BSN-5\r",
         "CA050N\nCE020F\n",
         {CH_LED_ON | CH_LED_SEL | CH_EXT_SEL, 50, 20, 'A', 'E'}},
        {"a group number is taken as 16 bits",
         {0, 0, 0, '?', 0},
         "CSSASN050ESF020BXF65586\r",
         "CA050N\nCE020F\nCB050F\n",
         {CH_EXT_SEL, 50, 20, 'B', 'E'}},
        {"as the controller sends it, CR LF",
         {0, 0, 0, '?', 0},
         "CSSDSF010HXN005\r\n",
         "CD010F\nCH005N\n",
         {CH_LED_SEL | CH_EXT_ON, 10, 5, 'D', 'H'},
         false},
    };
    run_table(cases, count(cases));
}

TEST_F(Language, StateLineUnderAnalogueControl) {
    // With CH_ANALOGUE set, the state line still updates flags, levels and drive, but its LED
    // reply line is left out and just the Ext line comes back. A plain CAN does reply, and its F
    // and level 000 show that the record did not change.
    const Case cases[] = {
        {"on: analogue mode and the drive, no LED line",
         {CH_ANALOGUE, 0, 0, 'A', 0},
         "CSSASN050ESF020\r",
         "CE020F\n",
         {CH_ANALOGUE | CH_LED_ON | CH_LED_SEL | CH_EXT_SEL, 50, 20, 'A', 'E'},
         true},
        {"on only replies: the input owns the LED",
         {CH_ANALOGUE, 0, 0, 'A', 0},
         "CAN\r",
         "CA000F\n",
         {CH_ANALOGUE, 0, 0, 'A', 0}},
        {"off: mode and drive off",
         {CH_ANALOGUE | CH_LED_ON, 50, 20, 'A', 'E'},
         "CSSAXF050EXF020\r",
         "CE020F\n",
         {CH_ANALOGUE, 50, 20, 'A', 'E'},
         false},
    };
    run_table(cases, count(cases));
    // Left by the last case, whose record still has CH_ANALOGUE set. The flag and the mode are
    // separate state: the off group ends the mode and keeps the flag.
    EXPECT_EQ(b().led.analogue_mode, 0);
}

TEST_F(Language, QueriesAndReports) {
    // C? answers with four LED lines and four Ext lines, and since each side has a single record,
    // the four lines of a side are identical. A query for one channel likewise reports the stored
    // letter, not the one asked for: CC? answers CB005N when B is stored.
    const Case cases[] = {
        {"all: before any Ext letter the Ext lines are a bare C",
         {0, 5, 0, '?', 0},
         "C?\r",
         "C?005F\nC?005F\nC?005F\nC?005F\nCCCC",
         {0, 5, 0, '?', 0}},
        {"all with both letters",
         {CH_EXT_ON, 5, 7, 'B', 'F'},
         "C?\r",
         "CB005F\nCB005F\nCB005F\nCB005F\nCF007N\nCF007N\nCF007N\nCF007N\n",
         {CH_EXT_ON, 5, 7, 'B', 'F'}},
        {"one LED channel answers with the stored letter",
         {CH_LED_ON, 5, 0, 'B', 0},
         "CC?\r",
         "CB005N\n",
         {CH_LED_ON, 5, 0, 'B', 0}},
        {"one Ext channel", {0, 5, 9, 'B', 'H'}, "CE?\r", "CH009F\n", {0, 5, 9, 'B', 'H'}},
        {"S and T are not asked", {0, 5, 0, 'B', 0}, "CS? CT?\r", "", {0, 5, 0, 'B', 0}},
        {"versions",
         {0, 0, 0, '?', 0},
         "XVER\r",
         "XFW_BAK:?=1.0.250\nXHW_BAK=1.0\n",
         {0, 0, 0, '?', 0}},
        {"XREAD is XVER",
         {0, 0, 0, 'C', 0},
         "XREAD\r",
         "XFW_BAK:C=1.0.250\nXHW_BAK=1.0\n",
         {0, 0, 0, 'C', 0}},
        {"currents answer nothing", {0, 0, 0, 'C', 0}, "CURRENTS\r", "", {0, 0, 0, 'C', 0}},
    };
    run_table(cases, count(cases));
}

TEST_F(Language, AcceptedWithoutEffectAndNeverMisread) {
    // Each reserved command is consumed whole, so nothing inside it is taken
    // for a command; a command right behind it still runs. A text argument
    // runs to the end of its line, so the next command needs a line of its own.
    struct Reserved {
        const char* sent;
        // True where a text argument follows, which swallows anything up to the end of the line.
        bool open_ended;
    };
    // Some of these hold a complete command inside, such as CAN in "FUNC:A:CAN 1" or CBN in the
    // XSETLAM line. Taken for a command, it would send a reply and change the flags or the letter,
    // and the two checks after the first send would catch that.
    const Reserved reserved[] = {
        {"SQ0", false},
        {"SQA12", false},
        {"SQ+", false},
        {"SQX", false},
        {"SQZ", false},
        {"AA#", false},
        {"AB*", false},
        {"AX", false},
        {"AZ", false},
        {"A?", false},
        {"AP12", false},
        {"CX", false},
        {"CZ", false},
        {"CAP", false},
        {"STOP", false},
        {"RESET", false},
        {"XRADC?", false},
        {"XRADCfoo", true},
        {"FUNC:A:CAN 1", true},
        {"XLABEL:0=CAN 2", true},
        {"XSETLAM:A=470:CBN", true},
        {"TX", false},
    };
    for (const Reserved& r : reserved) {
        SCOPED_TRACE(r.sent);
        // The values are picked up again at the end of the loop: level 40 comes back in CD040N,
        // while the letter A has to survive the reserved command and is replaced by D only there.
        put({0, 40, 0, 'A', 0});
        EXPECT_EQ(type(std::string(r.sent) + "\r"), "");
        EXPECT_EQ(get(), (Rec{0, 40, 0, 'A', 0}));
        // For an open-ended command the carriage return comes first, since a CDN on the same line
        // would count as part of its text. The others get CDN directly behind them, which shows
        // that they end where they should.
        const std::string behind = r.open_ended ? "\rCDN\r" : "CDN\r";
        EXPECT_EQ(type(r.sent + behind), "CD040N\n") << "the command behind it";
    }
}

TEST_F(Language, SettingsAndPosition) {
    Led& led = b().led;
    // The search measured offset 289 and the tables took it. Entry 0 is
    // cleared before each line: a rebuild puts the offset back.
    ASSERT_EQ(ch().LED_DAC_offset, 289);
    // Has to hold for the rebuild check below, which recognises a rebuild by this value coming
    // back.
    ASSERT_EQ(led.LED_DACVals[0], 289);
    struct Setting {
        const char* sent;
        // The current the record should hold afterwards. The command gives it in tenths of an
        // ampere, so 21 means 2.1f.
        float amps;
        std::uint8_t curve;
        bool rebuilt;
    };
    // The rows build on each other, so their order matters: the 2.1 A set through position 2 is
    // still expected when the curve changes to 1, and that curve stays for the 1.5 A row.
    // Positions 0, 2 and 3 all change the same record, and position 4 is refused. The value 65556
    // is 65536 + 20, hence 20 again.
    const Setting settings[] = {
        {"XAMPS:0=20\r", 2.0f, 3, false},    // unchanged: no rebuild
        {"XAMPS:1=65556\r", 2.0f, 3, false}, // low 16 bits: 20 again
        {"XAMPS:4=10\r", 2.0f, 3, false},    // no such position
        {"XLIN:4=1\r", 2.0f, 3, false},      {"XLIN:0=3\r", 2.0f, 3, false},
        {"XAMPS:2=21\r", 2.1f, 3, true},     {"XLIN:0=12\r", 2.1f, 1, true}, // the "2" is skipped
        {"XAMPS:3=15\r", 1.5f, 1, true},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.sent);
        // Entry 0 is the offset alone whatever the current and curve, so after a rebuild it reads
        // 289 for any setting. If it is still 0, the table was not touched.
        led.LED_DACVals[0] = 0;
        EXPECT_EQ(type(s.sent), "");
        EXPECT_EQ(ch().LED_amps, s.amps);
        EXPECT_EQ(ch().LED_curve, s.curve);
        EXPECT_EQ(led.LED_DACVals[0], s.rebuilt ? 289 : 0);
    }
    struct Position {
        const char* sent;
        std::optional<int> position;
    };
    // These depend on their order too: LED4 is no position, so the 2 set just before it must
    // remain. LED0 is a real position.
    const Position positions[] = {
        {"LED2\r", 2}, {"LED4\r", 2}, {"LED0\r", 0}, {"LED3\r", 3}, {"LED1\r", 1},
    };
    for (const Position& p : positions) {
        SCOPED_TRACE(p.sent);
        EXPECT_EQ(type(p.sent), "");
        EXPECT_EQ(rig.m.outputs().led_position, p.position);
    }
}

TEST_F(Language, AnalogueControlFollowsTheInput) {
    EXPECT_EQ(type("ANAN\r"), "");
    EXPECT_TRUE(ch().flags & CH_ANALOGUE);
    // ANAN alone switches the drive on; no level or on command came before it.
    EXPECT_TRUE(rig.m.outputs().led_drive);
    // Each conversion maps its reading through the LED table straight into the DAC.
    struct Step {
        std::uint16_t input;
        std::uint16_t dac;
    };
    // The input counts serve as the table index, with no scaling by 10 as for levels: 500 reads
    // entry 500, which is 467. An input above 1000 gives the code of entry 1000, so 4095 also ends
    // at 883.
    const Step steps[] = {{500, 467}, {100, 307}, {1000, 883}, {4095, 883}, {0, 289}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.input);
        rig.m.set_analogue_in(s.input);
        // Outputs follow a new input only once virtual time has passed; 10 microseconds is enough
        // for a conversion.
        rig.world.run_for(10 * sim::kMicrosecond);
        EXPECT_EQ(rig.m.outputs().led_dac, s.dac);
    }
    // A level command writes the DAC; the next conversion takes it back.
    rig.m.set_analogue_in(500);
    // Level 10 on its own would leave 307 in the DAC. Finding 467 means that a conversion has
    // already run by the time type returns.
    type("CAI10\r");
    EXPECT_EQ(rig.m.outputs().led_dac, 467);
    // A rebuilt table maps the steady input anew.
    EXPECT_EQ(type("XAMPS:0=30\r"), "");
    // Read from the table rather than worked out here. The check that it differs from 467 matters,
    // because otherwise the DAC comparison would also pass with the old code still in place.
    const std::uint16_t rebuilt = b().led.LED_DACVals[500];
    EXPECT_NE(rebuilt, 467);
    EXPECT_EQ(rig.m.outputs().led_dac, rebuilt);
    EXPECT_EQ(type("ANBF\r"), "");
    EXPECT_FALSE(ch().flags & CH_ANALOGUE);
    EXPECT_FALSE(rig.m.outputs().led_drive);
    // Input 100 selects a much lower entry, so a DAC that still followed the input would change
    // here.
    rig.m.set_analogue_in(100);
    rig.world.run_for(10 * sim::kMicrosecond);
    EXPECT_EQ(rig.m.outputs().led_dac, rebuilt) << "no longer following";
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

TEST_F(Language, RebuiltTablesStayWithinTheDacRange) {
    // 47.4 A on curve 9 puts most of the table far beyond the DAC's 12 bits.
    EXPECT_EQ(type("XAMPS:0=474\rXLIN:0=9\r"), "");
    const backend::Led& led = b().led;
    // The offset entry is not affected by current or curve, even at these extremes.
    EXPECT_EQ(led.LED_DACVals[0], ch().LED_DAC_offset);
    EXPECT_EQ(led.LED_DACVals[499], led.LED_DACVals[500]);
    for (int i = 0; i < backend::kTableSize; ++i) {
        ASSERT_LE(led.LED_DACVals[i], 4095) << i;
        ASSERT_LE(led.Ext_DACVals[i], 4095) << i;
    }
    // Entry 1000 would be 47.4 x 80 x 9100 / 1000, about 34507, before the offset, so it sits at
    // the limit. Indexes beyond 1000 are computed as 1000 and must end at the same value.
    for (int i = 1000; i < backend::kTableSize; ++i) EXPECT_EQ(led.LED_DACVals[i], 4095) << i;
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

// Everything a controller sends its module, as it sends it (LF as CR LF).
TEST_F(Language, TheControllersOwnLines) {
    // The version report of its start-up: nothing in it is a module command.
    put({CH_LED_SEL, 30, 0, 'A', 'E'});
    // The record set above differs from the defaults in flags, level and letters, so a command
    // wrongly found in these lines would show in the reply or in the record.
    EXPECT_EQ(type("XFW_VER=1.3.33\r\nXHW_VER=2\r\nXDATA_VER=1.0\r\nXPOD_FW=\r\n"
                   "XFW_BAK:A=1.0.250\r\nXFW_BAK:B=\r\nXFW_BAK:C=\r\nXFW_BAK:D=\r\n"),
              "");
    EXPECT_EQ(get(), (Rec{CH_LED_SEL, 30, 0, 'A', 'E'}));
    // Label and trigger-control lines are not module commands either, not
    // even where a label reads like one.
    EXPECT_EQ(type("LAMBDA:A0=UV3\r\nLAMBDA:B1=CBS\r\nTTLAN\r\nTTLAF\r\n"), "");
    EXPECT_EQ(get(), (Rec{CH_LED_SEL, 30, 0, 'A', 'E'}));
    // A label is any three bytes of the host's text, not only letters and digits.
    EXPECT_EQ(type("LAMBDA:C2=-C?\r\nLAMBDA:D3=.T?\r\nLAMBDA:A1=/\r\n"), "");
    // Checked separately because a misread T? need not show in the reply or the record. A misread
    // C? would show at once, as a burst of channel lines.
    EXPECT_EQ(b().cmds.Telemetry, 0);
    EXPECT_EQ(get(), (Rec{CH_LED_SEL, 30, 0, 'A', 'E'}));
    // The LED data block of a newly installed LED: position, curve, current.
    EXPECT_EQ(type("LED2\r\nXLIN:2=0\r\nXAMPS:2=40\r\n"), "");
    EXPECT_EQ(rig.m.outputs().led_position, 2);
    EXPECT_EQ(ch().LED_curve, 0);
    // The 40 in XAMPS:2=40 is in tenths, hence 4.0 A. With curve 0 the table is linear, which
    // keeps the next sum simple.
    EXPECT_EQ(ch().LED_amps, 4.0f);
    // Rebuilt with the measured offset 289: entry 1000 is 4 x 80 = 320 codes above it.
    EXPECT_EQ(b().led.LED_DACVals[1000], 289 + 320 + 2);
    // Its short state line, then the analogue line after the LED arrived.
    EXPECT_EQ(type("CSSASN100EXF000\r\n"), "CA100N\nCE000F\n");
    // Level 100 uses entry 1000, the 289 + 320 + 2 = 611 checked above.
    EXPECT_EQ(rig.m.outputs().led_dac, 611);
    // ANAF takes the drive down even though the state line has just switched the LED on and no
    // ANAN came before.
    EXPECT_EQ(type("ANAF\r\n"), "");
    EXPECT_FALSE(rig.m.outputs().led_drive);
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

TEST_F(Language, ExtOutputWritesItsDacOnlyOnTheSwitch) {
    // Ext entries with the measured offset 289: 15 codes per step, 2 more beyond entry 0.
    ch().Ext_level = 20;
    EXPECT_EQ(type("CEN\r"), "CE020N\n");
    // Level 20 is entry 200: 289 + 15 x 200 + 2 = 3291.
    EXPECT_EQ(rig.m.outputs().ext_dac, 3291);
    // Changed in the record behind the module's back: level 10 would be 289 + 1500 + 2 = 1791, so
    // an unchanged 3291 proves that the second CEN wrote nothing.
    ch().Ext_level = 10;
    EXPECT_EQ(type("CEN\r"), "CE010N\n");
    EXPECT_EQ(rig.m.outputs().ext_dac, 3291) << "already on: no new code";
    EXPECT_EQ(type("CEF\r"), "CE010F\n");
    // Switching off writes entry 0, the bare offset.
    EXPECT_EQ(rig.m.outputs().ext_dac, 289);
    EXPECT_EQ(type("CEI40\r"), "CE010F\n") << "the stored level, not the argument";
    // The stored level 10 gives 1791. The argument 40 would have meant entry 400, which lies
    // beyond the 4095 limit.
    EXPECT_EQ(rig.m.outputs().ext_dac, 1791);
    EXPECT_TRUE(rig.m.outputs().ext_path);
    EXPECT_EQ(type("CTF\r"), "");
    EXPECT_FALSE(rig.m.outputs().ext_path);
}

TEST_F(Language, ExtEnableLineCarriesTheTickersSquareWave) {
    // The Ticker drives the Ext enable line with its pass parity, whatever
    // the Ext output's state: switching it on or off has its lasting effect
    // through the Ext DAC alone.
    const auto changes_in_20_ms = [&] {
        // Samples the line once per millisecond and counts how often it differs from the sample
        // before. Twenty samples allow at most 20 changes; asking for 18 leaves room for two
        // samples that miss one.
        int changes = 0;
        bool last = rig.m.outputs().ext_enable;
        for (int ms = 0; ms < 20; ++ms) {
            rig.world.run_for(kMillisecond);
            const bool now = rig.m.outputs().ext_enable;
            changes += now != last;
            last = now;
        }
        // No virtual time passes between the last sample and this check, so line and pass counter
        // can be compared directly: high on an odd tick, low on an even one.
        EXPECT_EQ(last, (b().ticker.tick & 1u) != 0);
        return changes;
    };
    // The baseline, taken before any Ext command is sent. The same count must hold after CEN and
    // after CEF, while the DAC moves from 3291 back to 289.
    EXPECT_GE(changes_in_20_ms(), 18);
    ch().Ext_level = 20;
    EXPECT_EQ(type("CEN\r"), "CE020N\n");
    EXPECT_GE(changes_in_20_ms(), 18) << "on";
    EXPECT_EQ(rig.m.outputs().ext_dac, 3291);
    EXPECT_EQ(type("CEF\r"), "CE020F\n");
    EXPECT_GE(changes_in_20_ms(), 18) << "off";
    EXPECT_EQ(rig.m.outputs().ext_dac, 289);
}

} // namespace
} // namespace backend_test
