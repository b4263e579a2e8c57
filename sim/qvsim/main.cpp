// qvsim: the virtual qV-7160 light source on this host's pseudo-terminals.
#include "qvsim/instruments.hpp"
#include "qvsim/run_qvsim.hpp"

int main(int argc, char** argv) { return sim::run_qvsim(argc, argv, sim::make_instrument); }
