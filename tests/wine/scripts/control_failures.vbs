' What a script sees of the control's failures, each in the order it sees it: the Error
' events a call raises (they arrive inside the call), then the call's result or its error.
Option Explicit
Dim v, r

Sub v_Error(ErrNum, ErrDescription)
  WScript.Echo "  event Error " & ErrNum & " " & ErrDescription
End Sub

Sub Report(what, result, number, description)
  If number <> 0 Then
    WScript.Echo what & ": Err " & number & " " & description
  Else
    WScript.Echo what & ": " & result
  End If
End Sub

Set v = WScript.CreateObject("Velmora.cVelmora", "v_")
On Error Resume Next
r = v.FilesCount
Report "FilesCount before Init", r, Err.Number, Err.Description : Err.Clear
r = v.FileAdd(WScript.ScriptFullName)
Report "FileAdd before Init", r, Err.Number, Err.Description : Err.Clear
r = v.Init
Report "Init", r, Err.Number, Err.Description : Err.Clear
r = v.GetCdsX
Report "GetCdsX", r, Err.Number, Err.Description : Err.Clear
r = v.GetCdsXVal(2)
Report "GetCdsXVal(2)", r, Err.Number, Err.Description : Err.Clear
r = v.GetSpeedsXVal(0)
Report "GetSpeedsXVal(0)", r, Err.Number, Err.Description : Err.Clear
r = v.FileRemove(WScript.ScriptFullName)
Report "FileRemove of a file not on the list", r, Err.Number, Err.Description : Err.Clear
r = v.IsDriveReady("E:")
Report "IsDriveReady(E:)", r, Err.Number, Err.Description : Err.Clear
r = v.DiskCapacity("E:")
Report "DiskCapacity(E:)", r, Err.Number, Err.Description : Err.Clear
r = v.NoSuchMember
Report "NoSuchMember", r, Err.Number, Err.Description : Err.Clear
