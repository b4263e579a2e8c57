/*
 * Checks the command-line options and the state directory of qvsim. The option tests hand argument
 * lists to the parser and look either at the fields it fills in or at the text of the UsageError
 * it throws. The state directory tests work on real files in a scratch directory and expect
 * StateDirError for whatever cannot be used. No simulator is started.
 */
#include "qvsim/options.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>

#include "bridge_fixture.hpp"
#include "qvsim/state_dir.hpp"

namespace {

using Args = std::vector<std::string>;

TEST(QvsimOptions, DefaultsAndEveryOptionInBothForms) {
    auto o = sim::parse_qvsim_options({});
    EXPECT_EQ(o.state_dir, "qvsim-state");
    EXPECT_EQ(o.speed, sim::Speed{});
    EXPECT_FALSE(o.tcp || o.transcript || o.help);

    o = sim::parse_qvsim_options(
        Args{"--state", "/tmp/s", "--speed=max", "--tcp", "127.0.0.1:7160", "--transcript=t.log"});
    EXPECT_EQ(o.state_dir, "/tmp/s");
    EXPECT_TRUE(o.speed.max);
    ASSERT_TRUE(o.tcp);
    EXPECT_EQ(o.tcp->port, 7160);
    EXPECT_EQ(*o.transcript, "t.log");
    EXPECT_TRUE(sim::parse_qvsim_options(Args{"-h"}).help);
}

TEST(QvsimOptions, BadCommandLinesAreRefusedWithAReason) {
    struct Case {
        Args args;
        const char* says;
    };
    // Each `says` is a fragment of the expected message, so the wording around it may change. Port
    // 65534 is refused because 65534 + 2 = 65536 is past 65535, the highest TCP port.
    const Case cases[] = {
        {{"--speed"}, "needs a value"},
        // An option never takes the next option as its value.
        {{"--transcript", "--state", "X"}, "option --transcript needs a value"},
        {{"--state", "-h"}, "option --state needs a value"},
        {{"--tcp", "--speed", "2"}, "option --tcp needs a value"},
        {{"--speed", "0"}, "--speed '0'"},
        {{"--speed", "fast"}, "--speed 'fast'"},
        // A negative number is a bad value, not a missing one; every message
        // states the one range.
        {{"--speed", "-1"}, "--speed '-1': give a factor from 0.01 to 1000000"},
        {{"--speed", "0.005"}, "--speed '0.005': give a factor from 0.01 to 1000000"},
        {{"--tcp", "7160"}, "HOST:PORT"},
        {{"--tcp", "127.0.0.1:65534"}, "PORT+2"},
        {{"--state="}, "needs a directory"},
        {{"--transcript="}, "needs a file"},
        {{"--colour"}, "unknown option --colour"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--speed", "2", "--speed", "3"}, "given twice"},
    };
    for (const auto& c : cases) {
        // Only UsageError counts as a refusal; another exception type leaves the loop and fails
        // the test.
        try {
            sim::parse_qvsim_options(c.args);
            ADD_FAILURE() << "accepted " << c.args.front();
        } catch (const sim::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(QvsimOptions, HelpNamesEveryOption) {
    const std::string help = sim::qvsim_usage("qvsim");
    // The list goes beyond options: the help must also mention the speed word max and two file
    // names.
    for (const char* o : {"--state", "--speed", "--tcp", "--transcript", "--help", "max",
                          "eeprom.bin", "control.sock"})
        EXPECT_NE(help.find(o), std::string::npos) << o;
}

TEST(StateDir, IsMadeWhenMissingAndHeldByOneQvsim) {
    qvtest::ScratchDir scratch;
    // Neither level exists yet, so the parent has to be made too.
    const auto dir = scratch.path() / "a" / "b";
    sim::StateDir held(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(held.path().is_absolute());
    try {
        // Both holders live in one process, so the hold must work within a process as well; a
        // POSIX fcntl record lock would let the second one in.
        sim::StateDir second(dir);
        ADD_FAILURE() << "a second qvsim got the same directory";
    } catch (const sim::StateDirError& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos);
    }
}

TEST(StateDir, FileInsteadOfDirectoryIsRefused) {
    qvtest::ScratchDir scratch;
    const auto file = scratch.path() / "f";
    std::ofstream(file.string()) << "x";
    // The braces matter: with parentheses this statement would declare a variable called file
    // instead of building a StateDir from it.
    EXPECT_THROW(sim::StateDir{file}, sim::StateDirError);
    EXPECT_THROW(sim::StateDir{file / "sub"}, sim::StateDirError);
}

TEST(StateDir, EepromFileIsCreatedBlankAndKept) {
    qvtest::ScratchDir scratch;
    const auto f = scratch.path() / "eeprom.bin";
    sim::prepare_blank_file(f, 131072);
    std::string content;
    {
        std::ifstream in(f, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(content.size(), 131072u);
    EXPECT_EQ(content.find_first_not_of('\xff'), std::string::npos);

    {
        // Opening with in and out together keeps the contents, where out alone would truncate
        // them. The block closes the stream, so the byte is written out before the next call.
        std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(100);
        io.put('\x5a');
    }
    sim::prepare_blank_file(f, 131072); // kept as it is
    std::ifstream in(f, std::ios::binary);
    in.seekg(100);
    EXPECT_EQ(in.get(), 0x5a);

    // A file of the wrong size is refused, neither padded nor replaced.
    std::filesystem::resize_file(f, 1000);
    EXPECT_THROW(sim::prepare_blank_file(f, 131072), sim::StateDirError);
}

} // namespace
