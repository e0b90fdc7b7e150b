// A page script of the demo application: asks the host about itself through
// OrvelLib.Orvel, created late-bound as a browser page would.
function out(s) { WScript.Echo(s); }
var orvel = new ActiveXObject("OrvelLib.Orvel");
out("Branch:        " + orvel.GetHostAppBranch());
out("User login:    " + orvel.GetUserLogin());
out("User name:     " + orvel.GetUserName());
out("Databases:     " + orvel.GetDatabaseInfo());
out("Host version:  " + orvel.GetHostAppVersion());
out("Page exists:   " + orvel.FileExists(WScript.ScriptFullName));
try {
  orvel.FileExists("RaiseException");
} catch (e) {
  out("Failed call:   " + e.description + " (0x" + (e.number >>> 0).toString(16).toUpperCase() + ")");
}
try {
  orvel.GetHostAppTitle();
} catch (e) {
  out("Without host:  " + e.description);
}
