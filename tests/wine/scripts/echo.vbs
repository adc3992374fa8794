' Echo joins its arguments with blanks, whatever their types; StdOut and StdErr write as asked.
Dim unset
WScript.Echo "text", 42, True, 1.5, Null, unset, "end"
WScript.Echo
WScript.StdOut.Write "part"
WScript.StdOut.WriteLine " and the rest"
WScript.StdErr.WriteLine "to the error stream"
WScript.Echo WScript.ScriptName
