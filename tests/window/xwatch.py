"""The X server as the window tests watch it, through Xlib itself (ctypes, no extra package): a
watch that hears about every window mapped on the screen, and the message a window manager sends
when the user closes a window.

A window is found by its MapNotify event, selected on the root window before the program starts,
so the wait ends the moment the window is there and nothing can slip past between two looks."""

import ctypes
import os
import select
import time

MAP_NOTIFY = 19
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
XA_CARDINAL = 6

_x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]

# A window can go between its event and a look at it: Xlib's default handler would end this
# process for that BadWindow. Errors are ignored; a look that failed finds nothing.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XSetErrorHandler(_ignore_errors)


class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("map", _MapEvent), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _open(display_name):
    display = _x11.XOpenDisplay(display_name.encode())
    if not display:
        raise OSError(f"cannot open the X display {display_name}")
    return display


class WindowTimeout(Exception):
    pass


class ProcessEnded(Exception):
    pass


class MapWatch:
    """Every window mapped on the screen from the moment of its creation on. Make it before
    starting the program whose window it must see."""

    def __init__(self, display_name):
        self.display = _open(display_name)
        _x11.XSelectInput(self.display, _x11.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        # Once the server has answered, the selection is in force for every window mapped later.
        _x11.XSync(self.display, 0)
        self.pid_atom = _x11.XInternAtom(self.display, b"_NET_WM_PID", 0)
        self.mapped = []  # (window, process id or None) of every window seen mapped

    def close(self):
        if self.display:
            _x11.XCloseDisplay(self.display)
            self.display = None

    def pid_of(self, window):
        kind = ctypes.c_ulong()
        bits = ctypes.c_int()
        count = ctypes.c_ulong()
        left = ctypes.c_ulong()
        value = ctypes.c_void_p()
        status = _x11.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, XA_CARDINAL,
                                         ctypes.byref(kind), ctypes.byref(bits), ctypes.byref(count),
                                         ctypes.byref(left), ctypes.byref(value))
        pid = None
        if status == 0 and value.value:
            if count.value == 1 and bits.value == 32:
                pid = ctypes.cast(value, ctypes.POINTER(ctypes.c_ulong))[0]
            _x11.XFree(value)
        return pid

    def wait_for_window_of(self, process, limit_seconds):
        """The id of the first window mapped by `process` (a subprocess.Popen), as soon as the
        server reports it. Raises ProcessEnded when the process ends first, and WindowTimeout
        only after `limit_seconds`, a bound for a program that hangs, not a guess of how long a
        window takes."""
        try:
            ended = os.pidfd_open(process.pid)
        except (AttributeError, OSError):
            ended = None
        connection = _x11.XConnectionNumber(self.display)
        deadline = time.monotonic() + limit_seconds
        try:
            while True:
                while _x11.XPending(self.display):
                    event = _Event()
                    _x11.XNextEvent(self.display, ctypes.byref(event))
                    if event.type != MAP_NOTIFY:
                        continue
                    pid = self.pid_of(event.map.window)
                    self.mapped.append((event.map.window, pid))
                    if pid == process.pid:
                        return str(event.map.window)
                if process.poll() is not None:
                    raise ProcessEnded(process.returncode)
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise WindowTimeout(f"after {limit_seconds} s; windows mapped meanwhile (id, pid): {self.mapped}")
                watched = [connection] + ([ended] if ended is not None else [])
                # Without a process descriptor its end is seen at the next look, a second on.
                select.select(watched, [], [], remaining if ended is not None else min(remaining, 1.0))
        finally:
            if ended is not None:
                os.close(ended)


def close_window(display_name, window):
    """What a window manager sends when the user closes `window`: WM_DELETE_WINDOW."""
    display = _open(display_name)
    try:
        event = _Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = _x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        _x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(display)
    finally:
        _x11.XCloseDisplay(display)
