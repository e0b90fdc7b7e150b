// Error information of a failed call reaches the script; bad input never crashes.
var o = new ActiveXObject("OrvelLib.Orvel");
var E_UNEXPECTED = -2147418113;

var e = raised(function () { o.FileExists("raiseexception"); });
check(e !== null, "RaiseException fails");
if (e) {
  eq(e.description, "TOrvel.FileExists('RaiseException')", "description");
  eq(e.number, E_UNEXPECTED, "number");
}

// The optional Index: absent and given both reach the method (no host yet).
e = raised(function () { o.GetSlaveWindow(); });
eq(e && e.description, "Assertion failure (UOrvel.cpp, line 62)", "GetSlaveWindow() dispatched");
e = raised(function () { o.GetSlaveWindow(2); });
eq(e && e.description, "Assertion failure (UOrvel.cpp, line 62)", "GetSlaveWindow(2) dispatched");
e = raised(function () { o.SetHostAppTitle("x"); });
eq(e && e.description, "Assertion failure (UOrvel.cpp, line 90)", "SetHostAppTitle without host");

// FileExists: empty, folder, wildcard, very long and non-ANSI names.
eq(o.FileExists(""), 0, "empty name");
eq(o.FileExists(appFolder()), 0, "a folder");
eq(o.FileExists(appFolder() + "app.ex?"), 1, "wildcard answers for its first match");
eq(o.FileExists(appFolder() + "*.nothing"), 0, "wildcard without match");
var long = "";
for (var i = 0; i < 20000; i++) long += "\u4e2d\u0436";
eq(o.FileExists(long), 0, "very long non-ANSI name");
eq(o.FileExists(appFolder() + "test.js"), 1, "existing file");
done();
