// qk5mouse (GNOME Shell 45 and later, module format): sends the program of
// the window that gets the focus (its WM_CLASS, which is the app id for
// Wayland windows) to qk5mouse's session-bus object, on each change and
// when qk5mouse starts. Nothing is polled.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const SERVICE = 'io.github.qk5mouse';
const OBJECT = '/io/github/qk5mouse';
const IFACE = 'io.github.qk5mouse.Companion1';

function programInFront() {
    const window = global.display.focus_window;
    if (!window)
        return '';
    return window.get_wm_class() || window.get_gtk_application_id() || '';
}

export default class Qk5mouseFollow extends Extension {
    enable() {
        this._companionRuns = false;
        this._focusId = global.display.connect('notify::focus-window', () => this._report());
        // qk5mouse may start after the shell, or again: it hears the window
        // in front as soon as its name appears.
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, SERVICE,
            Gio.BusNameWatcherFlags.NONE,
            () => {
                this._companionRuns = true;
                this._report();
            },
            () => {
                this._companionRuns = false;
            });
    }

    disable() {
        if (this._focusId)
            global.display.disconnect(this._focusId);
        if (this._watchId)
            Gio.bus_unwatch_name(this._watchId);
        this._focusId = 0;
        this._watchId = 0;
        this._companionRuns = false;
    }

    _report() {
        if (!this._companionRuns)
            return;
        Gio.DBus.session.call(SERVICE, OBJECT, IFACE, 'ActiveProgramChanged',
            new GLib.Variant('(s)', [programInFront()]), null,
            Gio.DBusCallFlags.NO_AUTO_START, 2000, null, null);
    }
}
