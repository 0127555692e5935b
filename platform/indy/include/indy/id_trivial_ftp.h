// TIdTrivialFTP: the TFTP client component. Put writes a local file to Host
// (RFC 1350 with the block-size option of RFC 2347/2348); the transfer itself is
// the Qt-free upload of indy/tftp_upload.h.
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

  // Port 69, ReceiveTimeout 4000 ms (a negative value waits without limit),
  // RequestedBlockSize 1500 (asked for with the "blksize" option when it is within
  // 8 to 65464, else no option is sent), octet mode. The mode only names the
  // transfer: the file's bytes go unchanged in either mode.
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

  // Writes the local file to Host under RemoteFile and returns when the peer has
  // it. The file is opened first (EFOpenError, and nothing else happens, when it
  // cannot be); then OnWork reports the bytes placed in data packets, block by
  // block, and OnWorkEnd fires once when the transfer ends, before any exception
  // of the transfer reaches the caller: EIdTFTPException and its subclasses
  // ("Timeout", the peer's error text), EIdSocketError, EConvertError, EReadError
  // ("Stream read error"), or what a handler threw. Each wait for a datagram lasts
  // up to ReceiveTimeout from the peer's last datagram, without retransmissions of
  // its own (a block goes again only when the peer repeats its answer a while
  // later); while it lasts, the application's messages are processed
  // (TIdAntiFreeze). When the transfer ends on this side (a handler's exception,
  // the file's read error), the peer is told with an error packet.
  void Put(const AnsiString &LocalFile, const AnsiString &RemoteFile);

private:
  // The upload of the open file `fd` with the component's settings; throws what
  // ends it badly, as the upload core throws it.
  void Transfer(int fd, const AnsiString &RemoteFile);

  int port_ = 69;
  int receiveTimeout_ = 4000;
  int requestedBlockSize_ = 1500;
  AnsiString host_;
  TIdTFTPMode transferMode_ = tfOctet;
};
