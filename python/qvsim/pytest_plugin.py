"""pytest plugin: the fixture `qvsim_instrument`, a running instrument in a
state directory of the test's own, stopped (and its exit status checked) at
the end of the test.

Pick the instrument with the marker, or parametrise the fixture:

    @pytest.mark.qvsim(model="qV-530", speed="max")
    def test_one(qvsim_instrument): ...

    @pytest.mark.parametrize("qvsim_instrument", ["qV-7160", "qV-530"], indirect=True)
    def test_each(qvsim_instrument): ...

A parameter is a model name or a dict of Instrument's arguments; it goes over
the marker's. `--qvsim-binary` (or $QVSIM) names the binary."""
import pytest

from .instrument import Instrument


def pytest_addoption(parser):
    parser.getgroup("qvsim").addoption(
        "--qvsim-binary", default=None, help="the qvsim binary (default: $QVSIM or the dev build)")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "qvsim(model=None, **options): the instrument qvsim_instrument starts "
        "(options as qvsim.Instrument takes them: device, speed, external, panel, args)")


@pytest.fixture
def qvsim_instrument(request, tmp_path):
    options = {}
    marker = request.node.get_closest_marker("qvsim")
    if marker is not None:
        if marker.args:
            options["model"] = marker.args[0]
        options.update(marker.kwargs)
    param = getattr(request, "param", None)
    if isinstance(param, dict):
        options.update(param)
    elif param is not None:
        options["model"] = param
    binary = request.config.getoption("--qvsim-binary")
    if binary and "binary" not in options:
        options["binary"] = binary
    options.setdefault("state", tmp_path / "qvsim-state")
    with Instrument(**options) as instrument:
        yield instrument
