; The Windows client's installer and uninstaller: per user, 64-bit, no administrator rights.
; Built by the Windows build (target `installer`), which gives:
;   VERSION  the program's version, e.g. 1.2.5
;   PROGRAM  the built vlmr.exe
;   ICON     the program's icon file
;   SITE     the maker's site, e.g. https://www.korvane.com
;   OUTFILE  where the installer goes

!ifndef VERSION | PROGRAM | ICON | SITE | OUTFILE
  !error "VERSION, PROGRAM, ICON, SITE and OUTFILE must be defined (-D)"
!endif

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include WordFunc.nsh
!include FileFunc.nsh

!define PRODUCT "Vellmora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vlmr"
; Where the runtime's updater says which version folder holds the engine (stable channel): the
; client looks there, machine-wide in the 32-bit view first, then the player's own.
!define RUNTIME_KEY "SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_ENGINE "EBWebView\x64\EmbeddedBrowserWebView.dll"
!define RUNTIME_OLDEST "86.0.616.0"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; Installing again goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vlmr.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Chinese first: it is the installer's language unless Windows speaks English.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString RuntimeMissing ${LANG_SIMPCHINESE} "未检测到 Microsoft Edge WebView2 运行时。${PRODUCT} 需要它才能运行。$\r$\n$\r$\n请从以下网址下载并安装：$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\n是否继续安装 ${PRODUCT}？"
LangString RuntimeMissing ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime was not found. ${PRODUCT} needs it to run.$\r$\n$\r$\nDownload and install it from:$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nContinue installing ${PRODUCT}?"
LangString RuntimeOld ${LANG_SIMPCHINESE} "已安装的 Microsoft Edge WebView2 运行时版本为 $R1，${PRODUCT} 至少需要 ${RUNTIME_OLDEST}。$\r$\n$\r$\n请从以下网址下载并安装新版本：$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\n是否继续安装 ${PRODUCT}？"
LangString RuntimeOld ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime installed is version $R1; ${PRODUCT} needs ${RUNTIME_OLDEST} or newer.$\r$\n$\r$\nDownload and install it from:$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nContinue installing ${PRODUCT}?"
LangString RuntimeFound ${LANG_SIMPCHINESE} "Microsoft Edge WebView2 运行时：$R1"
LangString RuntimeFound ${LANG_ENGLISH} "Microsoft Edge WebView2 Runtime: $R1"
LangString RuntimeAbsentLine ${LANG_SIMPCHINESE} "未找到 Microsoft Edge WebView2 运行时（${RUNTIME_PAGE}），继续安装"
LangString RuntimeAbsentLine ${LANG_ENGLISH} "Microsoft Edge WebView2 Runtime not found (${RUNTIME_PAGE}); installing anyway"
LangString RuntimeOldLine ${LANG_SIMPCHINESE} "Microsoft Edge WebView2 运行时 $R1 低于 ${RUNTIME_OLDEST}（${RUNTIME_PAGE}），继续安装"
LangString RuntimeOldLine ${LANG_ENGLISH} "Microsoft Edge WebView2 Runtime $R1 is older than ${RUNTIME_OLDEST} (${RUNTIME_PAGE}); installing anyway"

LangString GameRunning ${LANG_SIMPCHINESE} "${PRODUCT} 正在运行。请先退出游戏，然后点击“重试”。"
LangString GameRunning ${LANG_ENGLISH} "${PRODUCT} is running. Quit the game, then choose Retry."
LangString GameRunningLine ${LANG_SIMPCHINESE} "${PRODUCT} 正在运行，未作更改"
LangString GameRunningLine ${LANG_ENGLISH} "${PRODUCT} is running; nothing was changed"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "korvane.com"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright 2026 korvane.com"

; What the runtime check found, for the install's log: found, old or missing, and the version.
Var RuntimeState
Var RuntimeVersion

; The version a runtime folder is named by (its last component), or "" when that is not exactly
; four dot-separated decimal numbers. In: the folder on the stack. Out: the version on the stack.
Function RuntimeFolderVersion
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  ; Trailing separators go, then everything up to the last one.
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == "\"
    ${OrIf} $1 == "/"
      StrCpy $0 $0 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  StrLen $2 $0
  ${Do}
    ${If} $2 == 0
      ${Break}
    ${EndIf}
    IntOp $2 $2 - 1
    StrCpy $1 $0 1 $2
    ${If} $1 == "\"
    ${OrIf} $1 == "/"
      IntOp $2 $2 + 1
      StrCpy $0 $0 "" $2
      ${Break}
    ${EndIf}
  ${Loop}
  ; Four parts of 1 to 9 digits each.
  StrCpy $2 0   ; position
  StrCpy $3 1   ; part
  StrCpy $4 0   ; digits in this part
  ${Do}
    StrCpy $1 $0 1 $2
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    ${If} $1 == "."
      ${If} $4 == 0
      ${OrIf} $3 == 4
        StrCpy $0 ""
        ${Break}
      ${EndIf}
      IntOp $3 $3 + 1
      StrCpy $4 0
    ${ElseIf} $1 S>= "0"
    ${AndIf} $1 S<= "9"
      IntOp $4 $4 + 1
      ${If} $4 > 9
        StrCpy $0 ""
        ${Break}
      ${EndIf}
    ${Else}
      StrCpy $0 ""
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${If} $3 != 4
  ${OrIf} $4 == 0
    StrCpy $0 ""
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Judges one registered runtime folder as the client does. In: $0 the folder. Sets RuntimeState
; and RuntimeVersion when it is better than what was found so far.
Function JudgeRuntimeFolder
  ${If} $0 == ""
    Return
  ${EndIf}
  Push $0
  Call RuntimeFolderVersion
  Pop $1
  ; An updater that removed a runtime may leave 0.0.0.0 behind.
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$0\${RUNTIME_ENGINE}"
    Return
  ${EndIf}
  ${VersionCompare} $1 "${RUNTIME_OLDEST}" $2
  ${If} $2 == 2
    ; Older than the client runs on: kept only to name it, the newest such.
    ${If} $RuntimeState == "old"
      ${VersionCompare} $1 $RuntimeVersion $2
      ${If} $2 != 1
        Return
      ${EndIf}
    ${EndIf}
    StrCpy $RuntimeState "old"
  ${Else}
    StrCpy $RuntimeState "found"
  ${EndIf}
  StrCpy $RuntimeVersion $1
FunctionEnd

Function FindRuntime
  StrCpy $RuntimeState "missing"
  StrCpy $RuntimeVersion ""
  SetRegView 32
  ReadRegStr $0 HKLM "${RUNTIME_KEY}" "EBWebView"
  SetRegView default
  Call JudgeRuntimeFolder
  ${If} $RuntimeState != "found"
    ReadRegStr $0 HKCU "${RUNTIME_KEY}" "EBWebView"
    Call JudgeRuntimeFolder
  ${EndIf}
FunctionEnd

Function .onInit
  Call FindRuntime
  StrCpy $R1 $RuntimeVersion
  ; Without the runtime the game cannot start: the player decides whether to install now and add
  ; the runtime later. A silent install goes on, and its log says so.
  ${If} $RuntimeState == "missing"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(RuntimeMissing)" /SD IDYES IDYES +2
    Abort
  ${ElseIf} $RuntimeState == "old"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(RuntimeOld)" /SD IDYES IDYES +2
    Abort
  ${EndIf}
FunctionEnd

; A running game holds its program file, which can then be neither replaced nor removed: the player
; quits it first, or nothing is changed. A silent run does not wait.
!macro WAIT_FOR_GAME un
  ${If} ${FileExists} "$INSTDIR\vlmr.exe"
    game_check_${un}:
    ClearErrors
    FileOpen $0 "$INSTDIR\vlmr.exe" a
    ${If} ${Errors}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(GameRunning)" /SD IDCANCEL IDRETRY game_check_${un}
      Goto game_running_${un}
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

Section
  !insertmacro WAIT_FOR_GAME ""
  Goto game_ended
  game_running_:
    DetailPrint "$(GameRunningLine)"
    FileOpen $1 "$INSTDIR\install.log" w
    FileWriteUTF16LE /BOM $1 "${PRODUCT} ${VERSION}: $INSTDIR$\r$\n$(GameRunningLine)$\r$\n"
    FileClose $1
    Abort "$(GameRunningLine)"
  game_ended:

  SetOutPath "$INSTDIR"
  File "/oname=vlmr.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext current
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vlmr.exe" "" "$INSTDIR\vlmr.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vlmr.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "korvane.com"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${SITE}/vlmr/"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The install's log: what the runtime check found, in the installer's language.
  StrCpy $R1 $RuntimeVersion
  ${If} $RuntimeState == "found"
    StrCpy $0 "$(RuntimeFound)"
  ${ElseIf} $RuntimeState == "old"
    StrCpy $0 "$(RuntimeOldLine)"
  ${Else}
    StrCpy $0 "$(RuntimeAbsentLine)"
  ${EndIf}
  DetailPrint $0
  FileOpen $1 "$INSTDIR\install.log" w
  FileWriteUTF16LE /BOM $1 "${PRODUCT} ${VERSION}: $INSTDIR$\r$\n$0$\r$\n"
  FileClose $1
SectionEnd

Section Uninstall
  !insertmacro WAIT_FOR_GAME "un"
  Goto game_ended
  game_running_un:
    Abort "$(GameRunningLine)"
  game_ended:

  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\vlmr.exe"
  Delete "$INSTDIR\install.log"
  Delete "$INSTDIR\uninstall.exe"
  ; Only our files: the folder goes if nothing else is left in it, wherever the player put it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The game's profile (its login and site storage, kept by the webview) stays for a later install.
SectionEnd
