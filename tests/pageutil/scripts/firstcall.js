// Without a bootstrap XML the first call fails naming the file; once it exists, the
// next call creates the factory.
var o = new ActiveXObject("OrvelLib.Orvel");
var xml = appFolder() + "app.xml";
var e = raised(function () { o.GetUserLogin(); });
check(e !== null, "first call fails");
if (e) eq(e.description, "LintraFactory(): Must have first initialization xml, XMLStr is empty, xml file " +
          xml + " also not found", "message names the file");
writeText(xml, "<a><r id=\"LintraRegistry\"><user-login>later</user-login><file>app.exe</file></r></a>");
eq(o.GetUserLogin(), "later", "a later call tries again");
eq(o.GetHostAppBranch(), "", "no branch-name element gives empty text");
done();
