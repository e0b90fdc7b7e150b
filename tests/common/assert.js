// Assertions for page-script tests; the script ends with done(). They run under the
// system's script host (WScript) and under the host program (host).
var __failures = 0, __checks = 0, __wsh = typeof WScript != "undefined";
function echo(s) { if (__wsh) WScript.Echo(String(s)); else host.Echo(String(s)); }
function check(cond, what) {
  __checks++;
  if (!cond) { __failures++; echo("FAIL: " + what); }
}
function eq(actual, expected, what) {
  __checks++;
  if (actual !== expected) {
    __failures++;
    echo("FAIL: " + what + "\n  expected: [" + expected + "]\n  actual:   [" + actual + "]");
  }
}
// Runs f and returns the error it raised (null when none).
function raised(f) {
  try { f(); } catch (e) { return e; }
  return null;
}
function appFolder() {
  var p = __wsh ? WScript.ScriptFullName : host.ScriptFullName;
  return p.substring(0, p.lastIndexOf("\\") + 1);
}
function writeText(path, text) {
  var fso = new ActiveXObject("Scripting.FileSystemObject");
  var f = fso.CreateTextFile(path, true, false);
  f.Write(text);
  f.Close();
}
function done() {
  echo((__checks - __failures) + " passed, " + __failures + " failed");
  if (__wsh) WScript.Quit(__failures ? 1 : 0);
  else host.Quit(__failures ? 1 : 0);
}
