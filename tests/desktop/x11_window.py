"""Reads what a top-level X window tells the window manager (size hints and
icon), straight from libX11, so the tests need no extra X utilities."""
import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.POINTER(ctypes.c_long)]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]

P_MIN_SIZE = 1 << 4


class _SizeHints(ctypes.Structure):
    _fields_ = [(name, ctypes.c_long if name == "flags" else ctypes.c_int) for name in (
        "flags", "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height", "width_inc",
        "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width", "base_height",
        "win_gravity")]


class Display:
    def __init__(self, name):
        self.handle = _x11.XOpenDisplay(name.encode())
        if not self.handle:
            raise RuntimeError(f"cannot open display {name}")

    def close(self):
        _x11.XCloseDisplay(self.handle)

    def minimum_size(self, window):
        hints, supplied = _SizeHints(), ctypes.c_long()
        if not _x11.XGetWMNormalHints(self.handle, window, ctypes.byref(hints), ctypes.byref(supplied)):
            return None
        return (hints.min_width, hints.min_height) if hints.flags & P_MIN_SIZE else None

    def icons(self, window):
        """_NET_WM_ICON as {size: [ARGB pixel, ...]}."""
        atom = _x11.XInternAtom(self.handle, b"_NET_WM_ICON", 0)
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = _x11.XGetWindowProperty(self.handle, window, atom, 0, 1 << 24, 0, 0, ctypes.byref(kind),
                                         ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                         ctypes.byref(data))
        if status != 0 or not data.value:
            return {}
        try:
            # Format-32 properties come as C longs.
            values = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]
        finally:
            _x11.XFree(data)
        icons, i = {}, 0
        while i + 2 <= len(values):
            width, height = values[i], values[i + 1]
            icons[(width, height)] = [v & 0xFFFFFFFF for v in values[i + 2:i + 2 + width * height]]
            i += 2 + width * height
        return icons
