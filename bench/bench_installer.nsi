; The extraction benchmark's installer peer: a stub that writes the same
; files as the game, stored without compression, started silently with
; /S /D=FOLDER. makensis -DPAYLOAD=folder -DOUTFILE=installer.exe
Unicode false
Name "Extraction benchmark"
OutFile "${OUTFILE}"
SetCompress off
RequestExecutionLevel user
InstallDir "$TEMP\extraction-benchmark"
ShowInstDetails nevershow

Section
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}/*.*"
SectionEnd
