// The port a request came from; null for the image's own callers. Every
// operation of the command languages takes it first.
#pragma once
#include "controller_image.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

using Port = velk::stream_io*;

} // namespace QV_CONTROLLER_NS
