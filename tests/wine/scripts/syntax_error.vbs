' A script that does not compile runs not even its first line.
WScript.Echo "never"
If True Then
  WScript.Echo "unclosed"
