// A class of the host executable's own type library, created by class path through the
// process's factory: by the executable's own factory through its own class objects
// (argument "exe"), or by a factory that a library of the process created (argument
// "library", the host started with --no-factory): that one reaches the class through
// the executable file's exported class-object entry point.
var mode = host.Arguments(0);
if (mode == "library") {
  // The first module to ask is OrvelLib.dll: the factory lives in the library.
  var o = new ActiveXObject("OrvelLib.Orvel");
  eq(o.GetHostAppBranch(), "host-classes", "the library's factory reads the registry");
}
var g = host.CreateObject("Host.HostGreeter");
eq(g.Greet("page"), "Hello, page, from the host", "the host's class answers");
eq(g.HostFile.toLowerCase(), (appFolder() + "app.exe").toLowerCase(), "served by the executable");
eq(g.ExportCalls, mode == "library" ? 1 : 0, "calls of the exported entry point");
var again = host.CreateObject("host.hostgreeter");
eq(again.ExportCalls, mode == "library" ? 2 : 0, "each creation asks the class objects again");

// A component library beside it, and the factory's message reaching the script.
eq(host.CreateObject("TestComp.Plain").Echo("x"), "Plain says: x", "a component library's class");
var e = raised(function () { host.CreateObject("Host.Nothing"); });
eq(e && e.description, "TLintraFactory.CreateObject: Class path 'Host.Nothing' not found in Lintra registry",
   "unknown class path");
done();
