// The controller a build of the shared code belongs to. The shared code
// names no header of an image: the image's controller_ns.hpp, included first
// through the image's root ("controller7k/variant/controller_ns.hpp"), names
// the namespace and where the image's variant, parsers and host operations
// are, so no include path can hand the shared code another controller's.
#pragma once

#ifndef QV_CONTROLLER_NS
#error                                                                                             \
    "include the controller's controller_ns.hpp, through its image root, before the shared controller code"
#endif
