// Instantiates the generated module scanner under the image's compiler flags
// (no exceptions, no RTTI, warnings as errors), so a grammar change that only
// an image build would reject fails here too.
#include "Backend_server.hpp"
#include "module_recording_ops.hpp"

template void controller7k::Backend_server_scan<ModuleRecordingOps>(ModuleRecordingOps&, int,
                                                                    char*);
