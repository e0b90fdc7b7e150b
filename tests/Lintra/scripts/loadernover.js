// A registered loader.ini without "@ver" has no version information.
var o = new ActiveXObject("OrvelLib.Orvel");
eq(o.GetHostAppVersion(), "no version info", "loader.ini registered without a version");
done();
