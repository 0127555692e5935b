// The library's application object. Its InitInstance runs when the library is
// loaded and starts Windows Sockets for it; when that fails the library does not
// load, and a program linked with it does not start.
#pragma once

#include <afxwin.h>

class CNaldApp : public CWinApp {
public:
  CNaldApp();
  ~CNaldApp() override;

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};
