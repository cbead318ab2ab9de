// qk5mouse (GNOME Shell 43 and 44): sends the program of the window that
// gets the focus (its WM_CLASS, which is the app id for Wayland windows) to
// qk5mouse's session-bus object, on each change and when qk5mouse starts.
// Nothing is polled.
const { Gio, GLib } = imports.gi;

const SERVICE = 'io.github.qk5mouse';
const OBJECT = '/io/github/qk5mouse';
const IFACE = 'io.github.qk5mouse.Companion1';

let focusId = 0;
let watchId = 0;
let companionRuns = false;

function programInFront() {
    const window = global.display.focus_window;
    if (!window)
        return '';
    return window.get_wm_class() || window.get_gtk_application_id() || '';
}

function report() {
    if (!companionRuns)
        return;
    Gio.DBus.session.call(SERVICE, OBJECT, IFACE, 'ActiveProgramChanged',
        new GLib.Variant('(s)', [programInFront()]), null,
        Gio.DBusCallFlags.NO_AUTO_START, 2000, null, null);
}

function init() {
}

function enable() {
    focusId = global.display.connect('notify::focus-window', report);
    // qk5mouse may start after the shell, or again: it hears the window in
    // front as soon as its name appears.
    watchId = Gio.bus_watch_name(Gio.BusType.SESSION, SERVICE, Gio.BusNameWatcherFlags.NONE,
        () => {
            companionRuns = true;
            report();
        },
        () => {
            companionRuns = false;
        });
}

function disable() {
    if (focusId)
        global.display.disconnect(focusId);
    if (watchId)
        Gio.bus_unwatch_name(watchId);
    focusId = 0;
    watchId = 0;
    companionRuns = false;
}
