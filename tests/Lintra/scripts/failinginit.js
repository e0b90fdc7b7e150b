// A registry that fails initialisation reports the factory's message to the script, and
// the next call tries again (nothing was published).
var o = new ActiveXObject("OrvelLib.Orvel");
var folder = appFolder();
for (var i = 0; i < 2; i++) {
  var e = raised(function () { o.GetHostAppVersion(); });
  check(e !== null, "initialisation fails");
  if (e) eq(e.description, "TLintraFactory.Init: Cannot found file " + folder + "missing.dll, specified in Lintra registry",
            "the factory's message, call " + (i + 1));
}
done();
