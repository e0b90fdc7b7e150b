// A malformed bootstrap gives the parse-error report, every time.
var o = new ActiveXObject("OrvelLib.Orvel");
for (var i = 0; i < 2; i++) {
  var e = raised(function () { o.GetUserName(); });
  check(e !== null, "malformed bootstrap fails");
  if (e) {
    var lines = e.description.split("\r\n");
    eq(lines.length, 7, "seven lines");
    check(/^errorCode: -\d+$/.test(lines[0]), "negative error code: " + lines[0]);
    check(/^filepos: \d+$/.test(lines[6]), "file position: " + lines[6]);
  }
}
done();
