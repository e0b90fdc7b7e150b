// The host's version is the "@ver" of the registered loader.ini beside the executable.
var o = new ActiveXObject("OrvelLib.Orvel");
eq(o.GetHostAppVersion(), "3.2.1.0", "version of the registered loader.ini");
eq(o.GetHostAppBranch(), "release", "the registry answers the other facts too");
done();
