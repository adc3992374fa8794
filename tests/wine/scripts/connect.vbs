' ConnectObject connects an object made without a prefix; after DisconnectObject its events
' reach no sub.
Sub c_Tick(n)
  WScript.Echo "tick", n
End Sub
Set source = CreateObject("VelmoraTest.EventSource")
source.Fire 1
WScript.ConnectObject source, "c_"
source.Fire 2
WScript.DisconnectObject source
source.Fire 3
WScript.Echo "end"
