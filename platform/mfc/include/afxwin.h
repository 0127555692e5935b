// The class library's core for a regular DLL: objects, command targets with
// message maps, the application object, message boxes and module states.
#pragma once

#include <windows.h>

#include "afxstat_.h"

#include <string>

typedef char TCHAR;
typedef const char *LPCTSTR;
typedef char *LPTSTR;

#ifndef MB_OK
#define MB_OK 0x00000000L
#define MB_ICONEXCLAMATION 0x00000030L
#define IDOK 1
#endif

class CObject {
public:
  virtual ~CObject() = default;
  CObject(const CObject &) = delete;
  CObject &operator=(const CObject &) = delete;

protected:
  CObject() = default;
};

class CCmdTarget;
typedef void (CCmdTarget::*AFX_PMSG)();

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  UINT_PTR nSig;
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
  static const AFX_MSGMAP *GetThisMessageMap();                                                    \
  const AFX_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
  const AFX_MSGMAP *theClass::GetMessageMap() const {                                              \
    return GetThisMessageMap();                                                                    \
  }                                                                                                \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                                                \
    typedef baseClass TheBaseClass;                                                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
  { 0, 0, 0, 0, 0, nullptr }                                                                       \
  }                                                                                                \
  ;                                                                                                \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};    \
  return &messageMap;                                                                              \
  }

// An object that can have a message map.
class CCmdTarget : public CObject {
public:
  virtual const AFX_MSGMAP *GetMessageMap() const;

protected:
  static const AFX_MSGMAP *GetThisMessageMap();
};

// The application object of a module. Constructing it registers it with the
// module state current at that moment; the class library runs InitInstance when
// the module starts (for a regular DLL: when it is loaded).
class CWinApp : public CCmdTarget {
public:
  // Without a name the application takes its module's file name.
  explicit CWinApp(LPCTSTR lpszAppName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();

  LPCTSTR m_pszAppName = nullptr;

  // Used by the class library when the module starts.
  void SetAppName(const std::string &name);

protected:
  static const AFX_MSGMAP *GetThisMessageMap();
  const AFX_MSGMAP *GetMessageMap() const override;

private:
  AFX_MODULE_STATE *m_pModuleState;
  std::string m_appName;
};

// The current module's application object.
CWinApp *AFXAPI AfxGetApp();

// Shows a message box with one OK button, captioned with the current module's
// application name; without a user interface the text goes to standard error
// ("caption: text"). Returns IDOK.
int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with a string resource of the current module.
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// Looks up a string resource of the current module; nullptr when there is none.
LPCTSTR AFXAPI AfxLoadString(UINT nID);
