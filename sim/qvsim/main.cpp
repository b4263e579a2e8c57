// qvsim: the virtual instrument on this host's pseudo-terminals.
#include "qvsim/run_qvsim.hpp"
#include "qvsim/standin_instrument.hpp"

int main(int argc, char** argv) { return sim::run_qvsim(argc, argv, sim::make_standin_instrument); }
