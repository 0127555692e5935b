"""Scripted devices for the library's tests: run in the LAN namespace of the
private test network, they receive the library's broadcasts on port 4000 and
answer with datagrams that the simulator cannot make (replies of other
families, stray protocol ids, floods, datagrams longer than the library's
buffer).

A test runs `python3 -c SCRIPT` with this folder on the path; SCRIPT imports
this module, calls listen(), prints "ready" and then plays its part. Sockets
share port 4000 with simulated devices (SO_REUSEADDR), so each gets a copy of
every broadcast."""

import socket

MAGIC = bytes.fromhex("87654321")
DEVICE_PORT = 4000
CONTROL_PORT = 4001
# A port that nothing listens on: a datagram to it comes back as ICMP "port
# unreachable".
CLOSED_PORT = 9

APDP, CONFIG_QUERY, IP_SETTINGS, WDCP, BLOCK_TRANSFER, BARE_COMMAND = (
    0x11, 0x12, 0x21, 0x41, 0x60, 0xA0)
DISCOVERY_FAMILY = (APDP, CONFIG_QUERY)
APDP_REPLY_LENGTH = 184
RESULT_REPLY_LENGTH = 28


def ready():
    print("ready", flush=True)


def say(text):
    print(text, flush=True)


def listen():
    """The devices' port: every broadcast of the library arrives here."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", DEVICE_PORT))
    return s


def sender(ip):
    """A socket that sends from the device address `ip`."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 0))
    return s


def control(ip):
    """A socket on which the test says when to go on."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, CONTROL_PORT))
    return s


def reach(ip, host, timeout=5.0):
    """Waits until the device address `ip` knows the link-layer address of `host`.
    Datagrams to a host that is not yet resolved wait in the kernel for its ARP
    answer, and one sent while that queue is being emptied can overtake them; a
    burst whose order matters starts after this. A datagram to a closed port of
    the host is answered with ICMP "port unreachable" only once it went out, so
    the refusal shows that the host was resolved."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 0))
    s.connect((host, CLOSED_PORT))
    s.settimeout(timeout)
    try:
        s.send(b"")
        s.recv(1)
    except ConnectionRefusedError:
        return
    except socket.timeout:
        raise RuntimeError("%s did not answer from port %d" % (host, CLOSED_PORT))
    finally:
        s.close()
    raise RuntimeError("%s answered from port %d" % (host, CLOSED_PORT))


class Request:
    def __init__(self, data, source):
        self.data = data
        self.source = source  # (ip, port) of the library's socket
        self.protocol = data[4]
        self.operation = data[5]
        self.sequence = data[6:8]
        if self.protocol in DISCOVERY_FAMILY:
            self.host_mac = data[8:14]
            self.target_mac = bytes(6)
        else:
            self.target_mac = data[20:26]
            self.host_mac = data[26:32]


def wait_request(sock, protocol=None):
    """The next request of the library (of `protocol`, when given)."""
    while True:
        data, source = sock.recvfrom(4096)
        if len(data) >= 8 and data[:4] == MAGIC and (protocol is None or data[4] == protocol):
            return Request(data, source)


def reply(request, protocol=None, operation=None, sequence=None, first_mac=None,
          device_mac=bytes.fromhex("0a0000000001"), length=RESULT_REPLY_LENGTH,
          magic=MAGIC, body=b""):
    """A reply to `request`: by default one that the library accepts for a
    result protocol (IpSettings, WDCP in key mode 2, BlockTransfer) with result 0.
    Bytes 8 to 13 echo the host's address unless `first_mac` is given; for WDCP
    the device's address at 14 to 19 must be the request's target."""
    protocol = request.protocol if protocol is None else protocol
    if operation is None:
        operation = 0x10 if protocol in DISCOVERY_FAMILY else 0x00
    sequence = request.sequence if sequence is None else sequence
    first_mac = request.host_mac if first_mac is None else first_mac
    data = bytearray(max(length, 20 + len(body)))
    data[0:4] = magic
    data[4] = protocol
    data[5] = operation
    data[6:8] = sequence
    data[8:14] = first_mac
    data[14:20] = device_mac
    data[20:20 + len(body)] = body
    return bytes(data)


def apdp_reply(request, device_mac, name=b"HX300", info_word=b"\x00\x00\x00\x00",
               address=b"\x00\x00\x00\x00"):
    """A discovery reply that the library accepts: name and InfoWord set."""
    body = bytearray(APDP_REPLY_LENGTH - 20)
    body[0:4] = info_word
    body[63 - 20] = len(name)
    body[64 - 20:68 - 20] = address
    body[68 - 20:68 - 20 + len(name)] = name
    return reply(request, protocol=APDP, device_mac=device_mac, length=APDP_REPLY_LENGTH,
                 body=bytes(body))
