// The host-window methods of the page utility object in the host program, whose slave
// windows are: 1 html, 2 without document, 3 html, 4 a document that is not HTML.
var o = new ActiveXObject("OrvelLib.Orvel");
function message(f) { var e = raised(f); return e ? e.message : "no error"; }
function assertion(line) { return "Assertion failure (UOrvel.cpp, line " + line + ")"; }

// Without a host every method fails with its own assertion.
var noHost = [
  [function () { o.GetSlaveWindow(); }, 62], [function () { o.CloseSlaveWindow(0); }, 151],
  [function () { o.GetHostAppTitle(); }, 79], [function () { o.SetHostAppTitle("x"); }, 90]];
for (var i = 0; i < noHost.length; i++)
  eq(message(noHost[i][0]), assertion(noHost[i][1]), "before SetHostInfo, line " + noHost[i][1]);

o.SetHostInfo(host.MainForm);
eq(o.GetHostAppTitle(), "Main", "title from --title");
// Cyrillic stays, a character outside code page 1251 comes back as its replacement.
o.SetHostAppTitle("\u041e\u043a\u043d\u043e \u4e2d \u2116 1");
eq(o.GetHostAppTitle(), "\u041e\u043a\u043d\u043e ? \u2116 1", "title round trip");
eq(host.Title, "\u041e\u043a\u043d\u043e ? \u2116 1", "the main window carries the title");
o.SetHostAppTitle("");
eq(o.GetHostAppTitle(), "", "empty title");

eq(o.GetSlaveWindow().name, "slave1", "no argument: window 1");
eq(o.GetSlaveWindow(0).name, "slave1", "index 0: window 1");
eq(o.GetSlaveWindow(2).name, "slave3", "index 2: window 3");
var w = o.GetSlaveWindow(2);
w.name = "renamed";
eq(o.GetSlaveWindow(2).name, "renamed", "the same window object each time");
check(o.GetSlaveWindow(1) === null, "no document: null");
check(o.GetSlaveWindow(3) === null, "not an HTML document: null");
eq(message(function () { o.GetSlaveWindow(4); }),
   "TOrvel.GetSlaveWindow: the host has no browser control for slave window 5", "no such window");

eq(host.ClosedSlaves, "", "nothing closed yet");
o.CloseSlaveWindow(0);
eq(host.ClosedSlaves, "1", "CloseSlaveWindow(0) closes window 1");
o.CloseSlaveWindow(2);
o.CloseSlaveWindow(2);
eq(host.ClosedSlaves, "1,3", "closing a closed window changes nothing");
eq(message(function () { o.GetSlaveWindow(0); }),
   "TOrvel.GetSlaveWindow: the host has no browser control for slave window 1", "closed window");

// A second SetHostInfo with an object without IMainForm leaves the object hostless.
eq(message(function () { o.SetHostInfo(host); }), assertion(50), "host object is no main form");
eq(message(function () { o.GetHostAppTitle(); }), assertion(79), "hostless after the failed call");
eq(message(function () { o.CloseSlaveWindow(1); }), assertion(151), "hostless: close");
eq(host.ClosedSlaves, "1,3", "no window closed while hostless");

eq(host.ArgumentCount, 2, "argument count");
eq(host.Arguments(0), "first arg", "argument with a blank");
eq(host.Arguments(1), "--title", "arguments after the script belong to it");
check(raised(function () { host.Arguments(2); }) !== null, "argument out of range");
done();
