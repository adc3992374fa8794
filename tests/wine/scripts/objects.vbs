' CreateObject of a system object; an unknown ProgID is error 429; an event prefix on an
' object without events is error 5.
Set d = WScript.CreateObject("Scripting.Dictionary")
d.Add "key", "value"
WScript.Echo d("key"), d.Count
On Error Resume Next
Set o = WScript.CreateObject("No.Such.Object")
WScript.Echo "unknown", Err.Number
Err.Clear
Set o = WScript.CreateObject("Scripting.Dictionary", "dict_")
WScript.Echo "no events", Err.Number
