; The installer of Tonvale.exe and tonvale-cli.exe beside it, a Start-menu entry and an
; uninstaller.
; makensis -DVERSION=... -DARCH=x64|x86 -DEXE=... -DCLI_EXE=... -DICON=... -DOUTFILE=... Tonvale.nsi
; The installer is of the programs' own kind: the 64-bit one starts only where the 64-bit
; programs can run, the 32-bit one on every Windows.
!if "${ARCH}" == "x64"
  Target amd64-unicode
  !define PROGRAM_FOLDER "$PROGRAMFILES64"
!else if "${ARCH}" == "x86"
  Target x86-unicode
  !define PROGRAM_FOLDER "$PROGRAMFILES"
!else
  !error "ARCH is x64 or x86"
!endif
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Tonvale"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FOLDER}\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Tonvale developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tonvale.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

!if "${ARCH}" == "x86"
  LangString OTHER_BUILD ${LANG_ENGLISH} "This installs Tonvale for 32-bit Windows. This Windows is 64-bit, and TonvaleSetup.exe installs Tonvale made for it.$\n$\nInstall the 32-bit Tonvale all the same?"
  LangString OTHER_BUILD ${LANG_RUSSIAN} "Эта программа устанавливает Tonvale для 32-разрядной Windows. Эта Windows 64-разрядная, и TonvaleSetup.exe устанавливает Tonvale, сделанный для неё.$\n$\nВсё же установить 32-разрядный Tonvale?"
!endif

; The Start-menu entry for every user of the machine.
Function .onInit
  SetShellVarContext all
!if "${ARCH}" == "x86"
  ${If} ${RunningX64}
    MessageBox MB_YESNO|MB_ICONQUESTION "$(OTHER_BUILD)" /SD IDYES IDYES +2
    Abort
  ${EndIf}
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Tonvale"
  SetOutPath "$INSTDIR"
  File "/oname=Tonvale.exe" "${EXE}"
  File "/oname=tonvale-cli.exe" "${CLI_EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Tonvale.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tonvale developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tonvale.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Tonvale.exe"
  Delete "$INSTDIR\tonvale-cli.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
