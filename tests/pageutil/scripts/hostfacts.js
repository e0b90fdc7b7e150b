var o = new ActiveXObject("OrvelLib.Orvel");
eq(o.GetHostAppBranch(), "main-branch", "branch trimmed");
eq(o.GetUserLogin(), "ivanov", "login");
eq(o.GetUserName(), "\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432\u0438\u0447 \u0418\u0432\u0430\u043d\u043e\u0432", "Cyrillic user name");
eq(o.GetDatabaseInfo(), "db1.fdb 10 MB; db2.fdb 20 MB", "database summary joined");
eq(o.GetHostAppVersion(), "?.?.?.?", "no loader.ini registered");
done();
