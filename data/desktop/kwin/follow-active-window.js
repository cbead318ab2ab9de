// qk5mouse: tells the companion which program's window is in front, so the
// mouse runs that program's profile. KWin runs this script after the
// companion loads it (org.kde.KWin /Scripting) and drops it when the
// companion ends. Each activation calls the companion's bus object with the
// window's resourceClass (a Wayland app id, or an X11 window's class); no
// window in front is an empty name. Nothing is polled.
var service = "io.github.qk5mouse";
var object = "/io/github/qk5mouse";
var iface = "io.github.qk5mouse.Companion1";

function report(window) {
    var program = "";
    if (window && window.resourceClass) program = String(window.resourceClass);
    callDBus(service, object, iface, "ActiveProgramChanged", program);
}

if (workspace.windowActivated) {
    // Plasma 6
    workspace.windowActivated.connect(report);
    report(workspace.activeWindow);
} else {
    // Plasma 5.27
    workspace.clientActivated.connect(report);
    report(workspace.activeClient);
}
