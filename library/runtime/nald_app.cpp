/*
 * Starts Windows Sockets when the application object initializes; on failure it shows a message
 * and fails the load.
 */
#include "nald_app.h"

#include "resource.h"

#include <afxsock.h>

BEGIN_MESSAGE_MAP(CNaldApp, CWinApp)
END_MESSAGE_MAP()

CNaldApp::CNaldApp() = default;

CNaldApp::~CNaldApp() = default;

BOOL CNaldApp::InitInstance() {
  if (!AfxSocketInit(nullptr)) {
    AfxMessageBox(IDP_SOCKETS_INIT_FAILED);
    return FALSE;
  }
  return TRUE;
}
