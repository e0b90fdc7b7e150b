' The source of a failed call's error information is the ProgID (JScript cannot read it).
Dim o, failures
failures = 0
Set o = CreateObject("OrvelLib.Orvel")
On Error Resume Next
o.FileExists "RaiseException"
If Err.Number <> &H8000FFFF Then failures = failures + 1 : WScript.Echo "FAIL: number " & Hex(Err.Number)
If Err.Source <> "OrvelLib.Orvel" Then failures = failures + 1 : WScript.Echo "FAIL: source [" & Err.Source & "]"
If Err.Description <> "TOrvel.FileExists('RaiseException')" Then failures = failures + 1 : WScript.Echo "FAIL: description [" & Err.Description & "]"
' Wine's VBScript parser refuses "Echo (a - b) & ...": the count is converted first.
WScript.Echo CStr(3 - failures) & " passed, " & failures & " failed"
WScript.Quit failures
