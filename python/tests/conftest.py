"""The package's own tests load its plugin as an installed package does; run
from the source tree, they load it by name."""
from importlib.metadata import entry_points

if not any(ep.value == "qvsim.pytest_plugin" for ep in entry_points(group="pytest11")):
    pytest_plugins = ["qvsim.pytest_plugin"]
