// TIdTrivialFTP: the TFTP client component. Its settings and events exist so
// that a form can hold one; the transfer (Put) is not part of this build yet.
#pragma once

#include <QObject>

#include "indy/id_component.h"

class TIdTrivialFTP : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Port READ GetPort WRITE SetPort)
  Q_PROPERTY(int ReceiveTimeout READ GetReceiveTimeout WRITE SetReceiveTimeout)
  Q_PROPERTY(int RequestedBlockSize READ GetRequestedBlockSize WRITE SetRequestedBlockSize)
  Q_PROPERTY(AnsiString Host READ GetHost WRITE SetHost)
  Q_PROPERTY(Indy::TIdTFTPMode TransferMode READ GetTransferMode WRITE SetTransferMode)
  Q_PROPERTY(TWorkEvent OnWork MEMBER OnWork)
  Q_PROPERTY(TWorkEndEvent OnWorkEnd MEMBER OnWorkEnd)

  int GetPort() const { return port_; }
  void SetPort(int Value) { port_ = Value; }
  int GetReceiveTimeout() const { return receiveTimeout_; }
  void SetReceiveTimeout(int Value) { receiveTimeout_ = Value; }
  int GetRequestedBlockSize() const { return requestedBlockSize_; }
  void SetRequestedBlockSize(int Value) { requestedBlockSize_ = Value; }
  AnsiString GetHost() const { return host_; }
  void SetHost(const AnsiString &Value) { host_ = Value; }
  TIdTFTPMode GetTransferMode() const { return transferMode_; }
  void SetTransferMode(TIdTFTPMode Value) { transferMode_ = Value; }

public:
  Q_INVOKABLE explicit TIdTrivialFTP(TComponent *AOwner) : TComponent(AOwner) {}

  // Port 69, ReceiveTimeout 4000 ms, RequestedBlockSize 1500, octet mode.
  vcl::Property<int, &TIdTrivialFTP::GetPort, &TIdTrivialFTP::SetPort> Port{this};
  vcl::Property<int, &TIdTrivialFTP::GetReceiveTimeout, &TIdTrivialFTP::SetReceiveTimeout>
      ReceiveTimeout{this};
  vcl::Property<int, &TIdTrivialFTP::GetRequestedBlockSize, &TIdTrivialFTP::SetRequestedBlockSize>
      RequestedBlockSize{this};
  vcl::Property<AnsiString, &TIdTrivialFTP::GetHost, &TIdTrivialFTP::SetHost> Host{this};
  vcl::Property<TIdTFTPMode, &TIdTrivialFTP::GetTransferMode, &TIdTrivialFTP::SetTransferMode>
      TransferMode{this};

  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  // Writes the local file to Host under RemoteFile. Not available in this build:
  // raises EIdException.
  void Put(const AnsiString &LocalFile, const AnsiString &RemoteFile);

private:
  int port_ = 69;
  int receiveTimeout_ = 4000;
  int requestedBlockSize_ = 1500;
  AnsiString host_;
  TIdTFTPMode transferMode_ = tfOctet;
};
