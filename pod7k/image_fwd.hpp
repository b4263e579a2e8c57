// What every component of the pod needs to name the image and a port.
#pragma once
#include "velk/stream_io.hpp"

namespace pod7k {

class Pod7k;
// The stream a line came from; the pod always answers on its one link.
using Port = velk::stream_io*;

} // namespace pod7k
