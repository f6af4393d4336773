"""Stand-in desktop services on a private D-Bus session bus, from Debian's
python-dbusmock: a notification service (dbusmock's own template) and a
file manager (dbus_templates/file_manager.py). The test reads what the
program asked of them from the mock's call log, and sends their signals
(a click on a notification) through the mock.

dbusmock and dbus-python are Debian's packages, so the services and the
small client below run under Debian's interpreter, whatever Python runs the
tests:
    python3 dbus_services.py ready PATH METHOD      the object has METHOD
    python3 dbus_services.py calls PATH METHOD      its calls, as JSON
    python3 dbus_services.py emit PATH INTERFACE SIGNAL SIGNATURE ARGS_JSON
(each with the bus and the service's name in DBUS_SESSION_BUS_ADDRESS and
TOVIRA_DBUS_NAME).
"""
import json
import os
import subprocess
import sys

DEBIAN_PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))


class SessionBus:
    """A private session bus, for as long as the test keeps it."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.proc.kill()
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        _end(self.proc)


class MockService:
    """A dbusmock service on `bus`, from a template: a name of dbusmock's
    own ("notification_daemon") or a file in dbus_templates/."""

    def __init__(self, bus, template, name, path, parameters=None, ready_method=None):
        self.bus, self.name, self.path = bus, name, path
        local = os.path.join(HERE, "dbus_templates", template + ".py")
        command = [DEBIAN_PYTHON, "-m", "dbusmock", "--session",
                   "--template", local if os.path.exists(local) else template]
        if parameters:
            command += ["--parameters", json.dumps(parameters)]
        self.proc = subprocess.Popen(command, env=self._env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        # The mock owns its name before the template has added the methods:
        # ready once the object answers with the method there.
        from waiting import wait_until
        wait_until(lambda: self._client("ready", ready_method).strip() == "yes", timeout=60,
                   what=f"{name} is on the bus", interval=0.1)

    def _env(self):
        return dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address, TOVIRA_DBUS_NAME=self.name)

    def _client(self, *args):
        done = subprocess.run([DEBIAN_PYTHON, os.path.abspath(__file__), args[0], self.path, *args[1:]],
                              env=self._env(), capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"dbus client {args}: {done.stderr}")
        return done.stdout

    def calls(self, method):
        """The arguments of each call of `method` so far, in order."""
        return json.loads(self._client("calls", method))

    def emit(self, interface, signal, signature, args):
        self._client("emit", interface, signal, signature, json.dumps(args))

    def close(self):
        _end(self.proc)


def _end(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _main(verb, path, *rest):
    import dbus
    bus = dbus.SessionBus()
    name = os.environ["TOVIRA_DBUS_NAME"]
    if verb == "ready":
        try:
            xml = bus.get_object(name, path).Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
        except dbus.DBusException:
            print("no")
            return
        print("yes" if f'name="{rest[0]}"' in xml else "no")
        return
    mock = dbus.Interface(bus.get_object(name, path), "org.freedesktop.DBus.Mock")
    if verb == "calls":
        print(json.dumps([[_plain(a) for a in args] for _, args in mock.GetMethodCalls(rest[0])]))
    elif verb == "emit":
        interface, signal, signature, args = rest
        mock.EmitSignal(interface, signal, signature, json.loads(args), signature="sssav")


def _plain(value):
    import dbus
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return list(bytes(value))
    if isinstance(value, str):
        return str(value)
    if isinstance(value, int):
        return int(value)
    if isinstance(value, float):
        return float(value)
    return repr(value)


if __name__ == "__main__":
    _main(*sys.argv[1:])
