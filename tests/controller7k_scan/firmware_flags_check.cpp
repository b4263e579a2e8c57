// Instantiates the generated scanners under the image's compiler flags (no
// exceptions, no RTTI, warnings as errors), so a grammar change that only an
// image build would reject fails here too.
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"
#include "recording_ops.hpp"

template void controller7k::scan<RecordingOps>(RecordingOps&, int, char*);
template void controller7k::Monitor_scan<RecordingOps>(RecordingOps&, int, const char*);
template void controller7k::Diag_scan<RecordingOps>(RecordingOps&, int, const char*);
