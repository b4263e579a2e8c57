"""The package's own tests load its plugin as an installed package would."""
pytest_plugins = ["qvsim.pytest_plugin"]
