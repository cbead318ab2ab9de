// Identity shared by the window and the tray.
namespace qk5 {
const char* applicationName() { return "QK5 GAMING MOUSE"; }
}  // namespace qk5
