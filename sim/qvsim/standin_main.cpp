// qvsim-standin: the bridges and the control socket around an echo device.
#include "qvsim/run_qvsim.hpp"
#include "qvsim/standin_instrument.hpp"

int main(int argc, char** argv) { return sim::run_qvsim(argc, argv, sim::make_standin_instrument); }
