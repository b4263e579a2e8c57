// Writes the pod's White-mode screen as a PNG and as rows of text, for the
// read-back check in Python.
#include <fstream>
#include <string>

#include "../pod7k_image/pod_rig.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    pod_test::PodRig r;
    r.link_up("CSSASN050BXF020CSF075DXF000\r");
    if (!r.m.write_png(dir + "/pod_screen.png", 3)) return 1;
    std::ofstream rows(dir + "/pod_screen.txt");
    for (const std::string& row : r.m.glass_text()) rows << row << "\n";
    return rows ? 0 : 1;
}
