' A script that lets go of the control inside the burn's first BurnProgress: it disconnects
' the control's events and sets its last reference to Nothing in the event's sub. The burn
' stops as a Cancel stops it (the session is closed with what was sent) and the script goes
' on; nothing of the released control is met again.
' usage: release.vbs DRIVE FILE...
Option Explicit

Dim v, released, i

Sub v_StartBurning()
  WScript.Echo "event: StartBurning"
End Sub

Sub v_BurnProgress(nPercent)
  WScript.Echo "event: BurnProgress"
  WScript.DisconnectObject v
  Set v = Nothing
  released = True
  WScript.Echo "released the control"
End Sub

Sub v_ClosingSession()
  WScript.Echo "event: ClosingSession"
End Sub

Sub v_Finished()
  WScript.Echo "event: Finished"
End Sub

Sub v_Error(ErrNum, ErrDescription)
  WScript.Echo "event: Error " & ErrNum & ": " & ErrDescription
End Sub

released = False
Set v = WScript.CreateObject("Velmora.cVelmora", "v_")
v.Init
For i = 1 To WScript.Arguments.Count - 1
  v.FileAdd WScript.Arguments(i)
Next
v.Burn WScript.Arguments(0), 0
' Each Sleep lets the burn's tick run; the one in which the control is released returns only
' once the stopped burn has closed the disc.
Do Until released
  WScript.Sleep 20
Loop
WScript.Echo "done"
