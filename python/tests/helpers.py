"""What several of the package's tests share."""
MS = 1_000_000


def settle(inst):
    """Pauses a fresh instrument once its start-up is over (the positioners
    have homed), so every test starts from the same quiet state."""
    inst.pause()
    inst.run_for(7000 * MS)


def ask(inst, port, line, ms=100):
    """Writes a line, runs `ms` of virtual time, returns what came back."""
    return inst.exchange(port, line, ms * MS)


def open_usb(inst, name="cdc-a"):
    """An open USB port with its greeting read."""
    p = inst.port(name)
    inst.run_for(50 * MS)
    assert inst.drain(p) == b"Velkorn Quorvane\r\nHello, pleased to meet you.\r\n"
    return p
