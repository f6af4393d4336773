"""Waiting for a state, the one way the tests wait.

A test never sleeps for a fixed time hoping that something has happened by
then: on a loaded machine it has not. It waits until the state it needs
holds, with a deadline generous enough for such a machine (`wait_until`).
To show that something does NOT happen, it watches the state for a while
(`stays`): the only place where a fixed stretch of time is the point.
"""
import time

# Deadlines are for a machine running several times as many jobs as it
# has cores (the window tests have been seen to need minutes there).
DEFAULT_TIMEOUT = 60


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what=None, interval=0.05):
    """Calls predicate() until it gives a true value, and returns that value.
    Fails after `timeout` seconds, naming `what` (or the predicate) and the
    last value seen."""
    deadline = time.monotonic() + timeout
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting until {what or _name(predicate)}"
                                 f" (last: {last!r})")
        time.sleep(interval)


def stays(predicate, seconds, what=None, interval=0.05):
    """Checks that predicate() holds the whole time for `seconds`: that
    nothing more happens. Returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        last = predicate()
        if not last:
            raise AssertionError(f"no longer holds: {what or _name(predicate)} (last: {last!r})")
        if time.monotonic() > deadline:
            return last
        time.sleep(interval)


def _name(predicate):
    return getattr(predicate, "__name__", repr(predicate))
