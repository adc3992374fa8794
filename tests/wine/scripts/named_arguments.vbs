' "/name:value" and "/name" are named arguments too; the others are unnamed.
Set args = WScript.Arguments
WScript.Echo args.Count, args.Named.Count, args.Unnamed.Count, args.Unnamed.Length
WScript.Echo "[" & args.Named("OUT") & "]", "[" & args.Named.Item("x") & "]", "[" & args.Named("verbose") & "]"
WScript.Echo args.Named.Exists("Verbose"), args.Named.Exists("none"), IsEmpty(args.Named("none"))
For Each name In args.Named
  WScript.Echo "named", name
Next
For Each a In args.Unnamed
  WScript.Echo "unnamed", a, "[" & args.Unnamed(0) & "]"
Next
