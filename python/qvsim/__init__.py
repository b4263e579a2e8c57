"""The Quorvane virtual instrument as a test fixture for host software.

`Instrument` starts qvsim and speaks its control socket; the pytest plugin
(loaded through the `pytest11` entry point) gives the fixture
`qvsim_instrument` and the marker `qvsim`."""
from .instrument import (MODELS, ControlError, Display, Instrument, QvsimError, find_qvsim)

__all__ = ["MODELS", "ControlError", "Display", "Instrument", "QvsimError", "find_qvsim"]
