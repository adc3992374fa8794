' Quit ends the script at once, from inside a Sub and under On Error Resume Next too;
' its code (none: 0) is the exit code.
On Error Resume Next
Sub Leave()
  If WScript.Arguments.Count > 0 Then WScript.Quit WScript.Arguments(0)
  WScript.Quit
End Sub
WScript.Echo "leaving"
Leave
WScript.Echo "still running"
