"""Reads what a top-level X window tells the window manager (size hints and
icon) and what it shows (its pixels), straight from libX11, so the tests need
no extra X utilities."""
import ctypes
import ctypes.util
import struct
import zlib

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
_x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + [
    ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                            ctypes.POINTER(ctypes.c_uint)]
Z_PIXMAP = 2
CLIENT_MESSAGE = 33

# Xlib's own handler ends the process on any error; a window that goes away
# between finding it and reading it must only fail that read.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))

P_MIN_SIZE = 1 << 4


class _SizeHints(ctypes.Structure):
    _fields_ = [(name, ctypes.c_long if name == "flags" else ctypes.c_int) for name in (
        "flags", "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height", "width_inc",
        "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width", "base_height",
        "win_gravity")]


class _Image(ctypes.Structure):
    # The leading fields of Xlib's XImage.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent (24 longs).
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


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

    def root(self):
        return _x11.XDefaultRootWindow(self.handle)

    def pixels(self, window, x, y, width, height):
        """The BGRX bytes of a rectangle of a window as on the screen, and the row stride."""
        image_ptr = _x11.XGetImage(self.handle, window, x, y, width, height, ~0 & 0xFFFFFFFFFFFFFFFF, Z_PIXMAP)
        if not image_ptr:
            raise RuntimeError("XGetImage failed")
        image = _Image.from_address(image_ptr)
        try:
            if image.bits_per_pixel != 32:
                raise RuntimeError(f"unexpected {image.bits_per_pixel} bits per pixel")
            return ctypes.string_at(image.data, image.bytes_per_line * image.height), image.bytes_per_line
        finally:
            _x11.XFree(image.data)
            _x11.XFree(image_ptr)

    def grab(self, window):
        """The whole window's pixels as they are on the screen, as a Frame."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        if not _x11.XGetGeometry(self.handle, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
            raise RuntimeError("XGetGeometry failed")
        raw, stride = self.pixels(window, 0, 0, width.value, height.value)
        return Frame(width.value, height.value, stride, raw)

    def capture_png(self, window, path):
        """Saves the window's pixels as they are on the screen; returns (width, height, distinct colours)."""
        return self.grab(window).save_png(path)

    def request_close(self, window):
        """Asks the window to close as a window manager's close button does
        (WM_DELETE_WINDOW)."""
        event = _ClientMessage()
        event.type = CLIENT_MESSAGE
        event.window = window
        event.message_type = _x11.XInternAtom(self.handle, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = _x11.XInternAtom(self.handle, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        _x11.XSendEvent(self.handle, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self.handle)

    def focus_nothing(self):
        """Takes the keyboard focus from every window."""
        _x11.XSetInputFocus(self.handle, 0, 0, 0)  # None, RevertToNone, CurrentTime
        _x11.XFlush(self.handle)

    def cover_screen(self):
        """Shows a window of another program over everything and gives it
        the focus, as switching to another program does. It lives as long
        as this connection."""
        root = _x11.XDefaultRootWindow(self.handle)
        window = _x11.XCreateSimpleWindow(self.handle, root, 0, 0, 4000, 4000, 0, 0, 0)
        _x11.XMapRaised(self.handle, window)
        _x11.XSync(self.handle, 0)
        _x11.XSetInputFocus(self.handle, window, 0, 0)
        _x11.XSync(self.handle, 0)
        return window

    def top_window(self):
        """The top-level window on top of all others."""
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        _x11.XQueryTree(self.handle, _x11.XDefaultRootWindow(self.handle), ctypes.byref(root), ctypes.byref(parent),
                        ctypes.byref(children), ctypes.byref(count))
        if not children.value:
            return None
        try:
            return ctypes.cast(children, ctypes.POINTER(ctypes.c_ulong))[count.value - 1]
        finally:
            _x11.XFree(children)



class Frame:
    """One grab of a window: width x height pixels, rows of `stride` bytes, little-endian BGRX."""

    def __init__(self, width, height, stride, raw):
        self.width, self.height, self.stride, self.raw = width, height, stride, raw

    def pixel(self, x, y):
        i = y * self.stride + x * 4
        b, g, r = self.raw[i], self.raw[i + 1], self.raw[i + 2]
        return r, g, b

    def sample(self, step):
        """Every step-th pixel of every step-th row, as (r, g, b)."""
        return [self.pixel(x, y) for y in range(0, self.height, step) for x in range(0, self.width, step)]

    def save_png(self, path):
        w, h, stride, raw = self.width, self.height, self.stride, self.raw
        rows, colours = bytearray(), set()
        for row in range(h):
            rows.append(0)
            line = raw[row * stride:row * stride + w * 4]
            for i in range(0, len(line), 4):
                b, g, r = line[i], line[i + 1], line[i + 2]
                rows.extend((r, g, b))
                colours.add((r, g, b))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
        return w, h, len(colours)
