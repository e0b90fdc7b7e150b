// The host creates the process's factory from its bootstrap XML; the page utility
// library finds it: with the bootstrap file gone, the registry still answers.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var xml = appFolder() + "app.xml";
fso.MoveFile(xml, xml + ".away");
check(!fso.FileExists(xml), "bootstrap XML moved away");
var o = new ActiveXObject("OrvelLib.Orvel");
eq(o.GetUserLogin(), "sidorov", "login from the host's factory");
eq(o.GetHostAppBranch(), "shared", "branch from the host's factory");
o.SetHostInfo(host.MainForm);
eq(o.GetHostAppTitle(), "orvelhost", "default title");
fso.MoveFile(xml + ".away", xml);
done();
