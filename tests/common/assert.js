// Assertions for page-script tests; the script ends with done().
var __failures = 0, __checks = 0;
function echo(s) { WScript.Echo(String(s)); }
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
  var p = WScript.ScriptFullName;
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
  WScript.Quit(__failures ? 1 : 0);
}
