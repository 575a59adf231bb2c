#!/usr/bin/python3
# A desktop notification service for the shell tests: owns org.freedesktop.Notifications on the
# session bus it is started on, answers like a real one, and writes every call it receives to a
# file, one JSON object a line. The test drives the user's side through a control interface on
# the same object: Invoke(id, action) emits ActionInvoked, Dismiss(id) closes a notification as
# a user would; both signals come from the service's own connection, as a real daemon's do.
#
#   notification-service.py <record file>      (prints "ready" once the name is owned)
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.kinnest.TestControl">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Dismiss"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

record_path = sys.argv[1]
next_id = 1
on_screen = set()
connection = None


def record(entry):
    with open(record_path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def emit(signal, signature, values):
    connection.emit_signal(None, PATH, NAME, signal, GLib.Variant(signature, values))


def hint_value(value):
    if isinstance(value, (bytes, bytearray)):
        return len(value)
    if isinstance(value, list) and all(isinstance(v, int) for v in value):
        return len(value)
    if isinstance(value, tuple):
        # image-data: (width, height, rowstride, has_alpha, bits, channels, bytes)
        return [hint_value(v) for v in value]
    return value


def on_call(conn, sender, path, interface, method, params, invocation):
    global next_id
    args = params.unpack()
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "kinnest-tests", "1", "1.2")))
    elif method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = args
        if replaces in on_screen:
            nid = replaces
        else:
            nid = next_id
            next_id += 1
        on_screen.add(nid)
        record({
            "call": "Notify", "id": nid, "sender": sender, "app_name": app,
            "replaces_id": replaces, "app_icon": icon, "summary": summary, "body": body,
            "actions": actions, "hints": {k: hint_value(v) for k, v in hints.items()},
            "expire_timeout": timeout,
        })
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "CloseNotification":
        (nid,) = args
        record({"call": "CloseNotification", "id": nid})
        if nid in on_screen:
            on_screen.discard(nid)
            emit("NotificationClosed", "(uu)", (nid, 3))
        invocation.return_value(None)
    elif method == "Invoke":
        nid, action = args
        record({"call": "Invoke", "id": nid, "action": action})
        emit("ActionInvoked", "(us)", (nid, action))
        invocation.return_value(None)
    elif method == "Dismiss":
        (nid,) = args
        on_screen.discard(nid)
        emit("NotificationClosed", "(uu)", (nid, 2))
        invocation.return_value(None)


def on_bus(conn, name):
    global connection
    connection = conn
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    for interface in node.interfaces:
        conn.register_object(PATH, interface, on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


def on_lost(conn, name):
    print("lost the name", file=sys.stderr, flush=True)
    loop.quit()


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
loop.run()
