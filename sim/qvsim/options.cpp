/*
 * Turns the argument words into a QvsimOptions in one pass from left to right and supplies the
 * help text. Each value is checked as its option is read, while rules between options wait until
 * the loop has ended, because options may come in either order. The first problem throws
 * UsageError, so a caller gets a complete set of options or none. Nothing here touches the host:
 * no directory is made and no port is opened.
 */
#include "qvsim/options.hpp"

#include <cctype>

namespace sim {

namespace {

// "-1" and "-.5" are values (a bad speed gets its own message), not options.
bool looks_like_option(const std::string& word) {
    // The size test keeps word[1] in range and lets an empty word or a lone "-" pass as a value.
    // The cast is needed because std::isdigit is undefined for a negative char.
    return word.size() > 1 && word[0] == '-' &&
           !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// Matched exactly, upper and lower case included. The error message and the usage text spell the
// same names out by hand, so a new model has to be added in three places.
constexpr const char* kModels[] = {"qV-7160", "qV-530", "qV-520", "qV-530-Ivory"};
// make_instrument() branches on these names and falls through to the qV-7160 for one it does not
// test. A name added here without a branch there would start the whole qV-7160.
constexpr const char* kDevices[] = {"controller7k", "backend", "pod7k", "controller5x", "pod5x"};
// The instruments compare these strings with their own link names and ignore one that does not
// match, so the spelling here must equal the port names in the qV-7160's link table.
constexpr const char* kLinks[] = {"pod", "chan-a", "chan-b", "chan-c", "chan-d"};

// N comes from the array itself, so a longer list needs no count changed. The comparison is by
// text, since one side is a std::string.
template <std::size_t N>
bool one_of(const std::string& v, const char* const (&list)[N]) {
    for (const char* x : list)
        if (v == x) return true;
    return false;
}

// Keeps the order given. An empty piece is no link name, so an empty list, "pod," and
// "pod,,chan-a" all throw.
std::vector<std::string> split_links(const std::string& v) {
    std::vector<std::string> out;
    std::string::size_type from = 0;
    for (;;) {
        const auto comma = v.find(',', from);
        // For "pod,chan-a" the first pass takes 3 characters from 0, "pod", and the next starts at
        // 4. There find() gives npos, and substr() cuts the huge count down to the rest, "chan-a".
        // After a trailing comma, from equals the length, which substr() still allows and answers
        // with an empty string.
        const std::string link = v.substr(from, comma - from);
        if (!one_of(link, kLinks))
            throw UsageError("--external '" + link +
                             "': the links are pod, chan-a, chan-b, chan-c, chan-d");
        for (const std::string& seen : out)
            if (seen == link) throw UsageError("--external names " + link + " twice");
        out.push_back(link);
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

} // namespace

QvsimOptions parse_qvsim_options(const std::vector<std::string>& args) {
    QvsimOptions o;
    // A field's value cannot tell whether its option was given: --model qV-7160 leaves the same
    // model as the default does. The flags record it, for the check on repeats and for the
    // exclusions after the loop.
    bool seen_state = false, seen_speed = false, seen_tcp = false, seen_transcript = false;
    bool seen_panel = false, seen_model = false, seen_device = false, seen_external = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A copy, because the split at '=' below shortens it.
        std::string arg = args[i];
        // Help does not end the parse, so a bad word further on still throws.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        // Only words in option position get here, since value() has already stepped over the words
        // it took.
        if (!arg.starts_with("--")) throw UsageError("unexpected argument '" + arg + "'");
        // A flag without a value, so it is matched before the split at '='.
        if (arg == "--paused") {
            o.paused = true;
            continue;
        }
        std::optional<std::string> inline_value;
        // The first '=' splits, so --state=a=b gives the directory "a=b". With --state= the inline
        // value is present but empty, which is not the same as a missing value: it reaches the
        // option's own check.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            inline_value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Taking the next word moves i, so a branch may call this just once; a second call would
        // swallow the following word.
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            // The next word is another option, not this one's value: a value
            // that starts with '-' goes after '=' (--transcript=-x.log).
            if (i + 1 >= args.size() || looks_like_option(args[i + 1]))
                throw UsageError("option " + arg + " needs a value");
            // Steps onto the value; the loop's own increment then moves past it.
            return args[++i];
        };
        // Called before value(), so a repeated option is reported as such even when its second
        // value is missing or bad.
        auto once = [&](bool& seen) {
            if (seen) throw UsageError("option " + arg + " given twice");
            seen = true;
        };
        if (arg == "--model") {
            once(seen_model);
            const std::string v = value();
            if (!one_of(v, kModels))
                throw UsageError("--model '" + v +
                                 "': the models are qV-7160, qV-530, qV-520, qV-530-Ivory");
            o.choice.model = v;
        } else if (arg == "--device") {
            once(seen_device);
            const std::string v = value();
            if (!one_of(v, kDevices))
                throw UsageError("--device '" + v +
                                 "': give controller7k, backend, pod7k, controller5x or pod5x");
            o.choice.device = v;
        } else if (arg == "--external") {
            once(seen_external);
            // Only the names are checked here. Whether the model has these links is decided after
            // the loop, as --model may still follow.
            o.choice.external = split_links(value());
        } else if (arg == "--state") {
            once(seen_state);
            const std::string v = value();
            if (v.empty()) throw UsageError("--state needs a directory");
            o.state_dir = v;
        } else if (arg == "--speed") {
            once(seen_speed);
            const std::string v = value();
            const auto s = Speed::parse(v);
            if (!s)
                throw UsageError("--speed '" + v + "': give " + Speed::kRangeText +
                                 " (2 = twice as fast) or 'max'");
            o.speed = *s;
        } else if (arg == "--tcp") {
            once(seen_tcp);
            const std::string v = value();
            const auto ep = parse_tcp_endpoint(v);
            if (!ep) throw UsageError("--tcp '" + v + "': give HOST:PORT, e.g. 127.0.0.1:7160");
            // v24 is served on PORT+2 and the highest TCP port is 65535, so 65533 just fits and
            // 65534 would need 65536.
            if (ep->port > 65533)
                throw UsageError("--tcp '" + v +
                                 "': PORT+2 must be a port too, so PORT is at most 65533");
            o.tcp = *ep;
        } else if (arg == "--transcript") {
            once(seen_transcript);
            const std::string v = value();
            if (v.empty()) throw UsageError("--transcript needs a file name");
            o.transcript = v;
        } else if (arg == "--panel") {
            once(seen_panel);
            const std::string v = value();
            o.panel = parse_tcp_endpoint(v.find(':') == std::string::npos ? "127.0.0.1:" + v : v);
            if (!o.panel)
                throw UsageError("--panel '" + v + "': give HOST:PORT, e.g. 127.0.0.1:7170");
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    // Tests the flags and not the strings, because choice.model holds its default even when only
    // --device was given.
    if (seen_device && seen_model) throw UsageError("--model and --device exclude each other");
    if (seen_device && seen_external)
        throw UsageError("--external goes with --model: a bench exposes every link already");
    // With --device the list is empty by now, so this concerns whole models only. For a qV-520,
    // "pod" passes and "chan-a" throws; without --model the default qV-7160 takes all five names.
    if (o.choice.model != "qV-7160")
        for (const std::string& link : o.choice.external)
            if (link != "pod")
                throw UsageError("--external " + link + ": the " + o.choice.model +
                                 " has no channel links (its one link is pod)");
    return o;
}

// Defaults, ranges and names are written out in the text and not taken from the parser, so a
// change to either needs the other changed too. The program name goes in as given.
std::string qvsim_usage(std::string_view program) {
    std::string p(program);
    return "usage: " + p +
           " [--model MODEL] [--device IMAGE] [--external LINK[,LINK...]]\n"
           "       [--state DIR] [--speed FACTOR] [--tcp HOST:PORT] [--transcript FILE]\n"
           "       [--panel HOST:PORT] [--paused]\n"
           "\n"
           "Runs the virtual instrument and serves its ports to programs on this host.\n"
           "\n"
           "options:\n"
           "  --model MODEL      run the whole instrument (default qV-7160: controller7k,\n"
           "                     four backend modules on the channel links A to D, pod7k\n"
           "                     on the pod link; links at 57600 baud 8N2). Host ports:\n"
           "                     cdc-a, cdc-b, v24, and each --external link.\n"
           "                     qV-530, qV-520, qV-530-Ivory: controller5x with pod5x\n"
           "                     on the pod link (the one link --external takes); they\n"
           "                     differ by the model letter C, B, W. A new eeprom.bin\n"
           "                     of a qV-520 or qV-530-Ivory gets its letter through the\n"
           "                     factory command XMODEL= before 'ready'; a new qV-530's\n"
           "                     is left blank (the controller takes a blank letter for\n"
           "                     C); an existing file is used as it is\n"
           "  --device IMAGE     run one image alone on a bench, every link a port:\n"
           "                     controller7k (cdc-a cdc-b v24 pod chan-a .. chan-d),\n"
           "                     controller5x (cdc-a cdc-b v24 pod), backend (ctl),\n"
           "                     pod7k (ctl), pod5x (ctl); a bench's EEPROM starts blank\n"
           "  --external LINKS   with --model: leave these links' images out and expose\n"
           "                     the links as ports (pod, chan-a, chan-b, chan-c, chan-d;\n"
           "                     comma-separated)\n"
           "  --state DIR        directory for everything the instrument keeps (default\n"
           "                     ./qvsim-state, created if missing): eeprom.bin (the\n"
           "                     controller's, kept across runs, blank 0xFF when new:\n"
           "                     131072 bytes for controller7k, 128 bytes for\n"
           "                     controller5x; a module or pod bench keeps none), one link\n"
           "                     per port to its pseudo-terminal, PNG screens written by the\n"
           "                     display request, and control.sock, the control socket\n"
           "                     (line-delimited JSON; {\"cmd\": \"help\"} lists requests)\n"
           "  --speed FACTOR     pace virtual time at FACTOR times the wall clock (default 1;\n"
           "                     2 = twice as fast, 0.5 = half); 'max' runs as fast as\n"
           "                     possible while no host port is open and at 1 while one is\n"
           "  --tcp HOST:PORT    also serve cdc-a, cdc-b and v24 on TCP ports PORT, PORT+1,\n"
           "                     PORT+2 of HOST (e.g. 127.0.0.1:7160; one client per port;\n"
           "                     a client counts as opening the port)\n"
           "  --transcript FILE  log every byte on every host port with its virtual time,\n"
           "                     port and direction (h>d, d>h), one line per line of traffic\n"
           "  --panel HOST:PORT  serve the front panel, a live web page of the instrument,\n"
           "                     at http://HOST:PORT/ (a bare PORT means 127.0.0.1:PORT)\n"
           "  --paused           run to 'ready' as fast as possible and pause there (at the\n"
           "                     first whole virtual millisecond the instrument serves,\n"
           "                     the same on every run); the control requests resume and\n"
           "                     run_for move virtual time on\n"
           "  -h, --help         show this text and exit\n"
           "\n"
           "On start qvsim prints its ports and their paths, then 'ready' once the\n"
           "instrument serves lines. Ctrl-C, SIGTERM or the control request quit stop\n"
           "it cleanly: the host ports close, then virtual time runs on at full speed\n"
           "until the instrument has written the data it keeps (at most 10 virtual\n"
           "seconds). SIGKILL is a power cut: what was not yet written is lost.\n"
           "Exit status: 0 after a clean stop; 2 for a bad option, an unusable state\n"
           "directory (missing rights, read-only, held by another qvsim) or a --tcp port\n"
           "that cannot be had (in use, unknown host); 1 for a failure while running.\n";
}

} // namespace sim
