"""A controller's stored data as JSON: the `qvsim-eeprom` tool built beside
qvsim, from Python and as the command the package installs."""
import json
import os
import subprocess
import sys

from .instrument import QvsimError, find_qvsim


def tool():
    """The qvsim-eeprom binary: $QVSIM_EEPROM, beside $QVSIM, or the dev build."""
    return find_qvsim("qvsim-eeprom")


def decode(path):
    """Every record the controller keeps in the EEPROM file `path`, as a dict."""
    done = subprocess.run([str(tool()), "decode", str(path)], capture_output=True, text=True)
    if done.returncode != 0:
        raise QvsimError(done.stderr.strip())
    return json.loads(done.stdout)


def encode(document, path):
    """Writes the EEPROM file `path` from a document as decode() gives it."""
    done = subprocess.run([str(tool()), "encode", "-", str(path)], input=json.dumps(document),
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise QvsimError(done.stderr.strip())


def main():
    try:
        binary = str(tool())
    except QvsimError as e:
        print("qvsim-eeprom: %s" % e, file=sys.stderr)
        return 2
    os.execv(binary, [binary, *sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())
