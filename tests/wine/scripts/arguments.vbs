' The arguments by index, as the default member, by For Each; one past the end is error 9.
Set args = WScript.Arguments
WScript.Echo args.Count, args.Length, WScript.Arguments.Count
For i = 0 To args.Count - 1
  WScript.Echo "[" & args(i) & "]", "[" & args.Item(i) & "]", "[" & WScript.Arguments(i) & "]"
Next
For Each a In args
  WScript.Echo "each [" & a & "]"
Next
On Error Resume Next
x = args(args.Count)
WScript.Echo "past the end", Err.Number
