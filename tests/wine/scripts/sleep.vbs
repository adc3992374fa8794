' Sleep returns, with zero and with a time; a time that is no number is error 13.
WScript.Sleep 0
WScript.Sleep 50
On Error Resume Next
WScript.Sleep "soon"
WScript.Echo "slept", Err.Number
