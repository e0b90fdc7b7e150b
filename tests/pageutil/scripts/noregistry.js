// A bootstrap without the registry element: the factory is not created.
var o = new ActiveXObject("OrvelLib.Orvel");
var e = raised(function () { o.GetDatabaseInfo(); });
eq(e && e.description, "LintraFactory(): Cannot found xpath //*[@id=\"LintraRegistry\"] in xml document of Lintra registry",
   "registry element missing");
done();
