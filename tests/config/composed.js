// The bootstrap is a mount of a registry in a Cyrillic folder; the login and name are ini
// variables with a ".vendor" default; the database summary is a mounted ".vendor" file.
var o = new ActiveXObject("OrvelLib.Orvel");
var conf = appFolder() + "\u043a\u043e\u043d\u0444\u0438\u0433\\";
eq(o.GetHostAppBranch(), "composed", "registry found through the root mount");
eq(o.GetUserLogin(), "vendor-login", "login from user.ini.vendor");
eq(o.GetUserName(), "\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "Cyrillic name from the ini file");
eq(o.GetDatabaseInfo(), "shipped.fdb 1 \u041c\u0411; second.fdb 2 \u041c\u0411", "summary from the mounted vendor file");

// Local overrides take effect on the next read: ini files and mounts are read anew.
writeText(conf + "user.ini", "[User]\r\nLogin=local-login\r\n");
eq(o.GetUserLogin(), "local-login", "login from the local override");
eq(o.GetUserName(), "\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "name still from the vendor file");
writeText(conf + "files-info.xml", "<files-info><result-cache><as-text>local.fdb</as-text></result-cache></files-info>");
eq(o.GetDatabaseInfo(), "local.fdb", "summary from the local override of the mounted file");

// A broken override is reported with the parse-error report, not skipped.
writeText(conf + "files-info.xml", "<files-info><oops></files-info>");
var e = raised(function () { o.GetDatabaseInfo(); });
check(e && e.description.indexOf("errorCode: ") == 0, "parse-error report: " + (e && e.description));
done();
