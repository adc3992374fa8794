' Written from the control's published member names only, the way a user of the control
' would write it: plain CreateObject and WScript.ConnectObject, no StartBurning handler,
' the volume name set, no eject, a wait loop of its own.
' usage: outsider.vbs DRIVE FILE...
Option Explicit

Dim oBurner, bDone, lResult, sDrive, lSpeed, i, aFiles, sName

Sub Burner_BurnProgress(nPercent)
  If nPercent = 100 Then WScript.Echo "progress complete"
End Sub

Sub Burner_ClosingSession()
  WScript.Echo "closing"
End Sub

Sub Burner_Finished()
  WScript.Echo "finished"
  bDone = True
End Sub

Sub Burner_Error(ErrNum, ErrDescription)
  WScript.Echo "error " & ErrNum & " " & ErrDescription
  lResult = ErrNum
  bDone = True
End Sub

Set oBurner = CreateObject("Velmora.cVelmora")
WScript.ConnectObject oBurner, "Burner_"

If oBurner.Init <> 0 Then WScript.Quit 1
sDrive = WScript.Arguments(0)
WScript.Echo "writer " & oBurner.IsCDRWriter(sDrive) & ", ready " & oBurner.IsDriveReady(sDrive) & _
             ", empty " & oBurner.IsEmptyMedia(sDrive) & ", open " & oBurner.IsDriveOpened(sDrive)
WScript.Echo "capacity " & oBurner.DiskCapacity(sDrive) & ", used " & oBurner.DiskSize(sDrive)

oBurner.VolumeID = "OUTSIDER"
oBurner.EjectAfterWrite = False
For i = 1 To WScript.Arguments.Count - 1
  oBurner.FileAdd WScript.Arguments(i)
Next
aFiles = oBurner.FilesGet
For i = LBound(aFiles) To UBound(aFiles)
  WScript.Echo "file " & aFiles(i)
Next
sName = aFiles(UBound(aFiles))
WScript.Echo "remove the local path: " & oBurner.FileRemove(WScript.Arguments(WScript.Arguments.Count - 1)) & _
             ", remove \" & sName & ": " & oBurner.FileRemove("\" & sName) & ", left " & oBurner.FilesCount

If oBurner.GetSpeedsX(sDrive) > 0 Then lSpeed = oBurner.GetSpeedsXVal(1) Else lSpeed = 65535
bDone = False
lResult = 0
oBurner.Burn sDrive, lSpeed
Do While Not bDone
  WScript.Sleep 250
Loop
WScript.Echo "used after the burn " & (oBurner.DiskSize(sDrive) > 0)
WScript.Quit lResult
