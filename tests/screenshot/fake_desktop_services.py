#!/usr/bin/python3
"""Stand-ins for GNOME Shell's screenshot service and the XDG desktop portal's screenshot
request, as their D-Bus interfaces document them, serving prepared PNG files.

Prints "ready" once its names are owned, then serves until terminated. Every call is logged
as one JSON line to --log."""

import argparse
import json
import shutil
import urllib.parse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

GNOME_NAME = "org.gnome.Shell.Screenshot"
PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"


def log(entry):
    with open(args.log, "a") as file:
        file.write(json.dumps(entry) + "\n")


class GnomeShellScreenshot(dbus.service.Object):
    @dbus.service.method(GNOME_NAME, in_signature="bbs", out_signature="bs")
    def Screenshot(self, include_cursor, flash, filename):
        log({"gnome": {"include_cursor": bool(include_cursor), "flash": bool(flash),
                       "filename": str(filename)}})
        if args.gnome == "fail":
            return False, ""
        if args.gnome == "garbage":
            with open(filename, "w") as file:
                file.write("not a picture")
        else:
            shutil.copyfile(args.gnome_png, filename)
        return True, filename


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class PortalScreenshot(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}",
                         out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent_window, options, sender):
        log({"portal": {"parent_window": str(parent_window),
                        "options": {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                                    for k, v in options.items()}}})
        token = str(options.get("handle_token", "t1"))
        path = f"{PORTAL_PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        request = Request(self.connection, path)
        code = {"ok": 0, "no-uri": 0, "cancel": 1, "other": 2}[args.portal]
        results = {}
        if args.portal == "ok":
            results = {"uri": dbus.String("file://" + urllib.parse.quote(args.portal_png))}
        # Answered before the method returns, as a fast portal may: only a caller that
        # subscribed before calling sees it.
        request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return dbus.ObjectPath(path)


parser = argparse.ArgumentParser()
parser.add_argument("--gnome", choices=["absent", "ok", "fail", "garbage"], default="absent")
parser.add_argument("--gnome-png")
parser.add_argument("--portal", choices=["absent", "ok", "no-uri", "cancel", "other"], default="absent")
parser.add_argument("--portal-png")
parser.add_argument("--log", required=True)
args = parser.parse_args()

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = []
if args.gnome != "absent":
    names.append(dbus.service.BusName(GNOME_NAME, bus))
    GnomeShellScreenshot(bus, "/org/gnome/Shell/Screenshot")
if args.portal != "absent":
    names.append(dbus.service.BusName(PORTAL_NAME, bus))
    PortalScreenshot(bus, PORTAL_PATH)
print("ready", flush=True)
GLib.MainLoop().run()
