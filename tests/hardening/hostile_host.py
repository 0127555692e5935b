"""Another host on the segment during an upload, run in the LAN namespace of the
private test network: it sends forged TFTP packets and garbage to the upload's
client port as fast as the client takes them, from new ports of other addresses
and of the device's own address, until a datagram comes to its control port.

usage: hostile_host.py WINDOW PC_IP CLIENT_PORT CONTROL_IP SOURCE_IP...

One socket per SOURCE_IP (an address may be named more than once). Each socket
keeps at most WINDOW datagrams unanswered: the client answers a stranger with
error 5, and each answer lets the socket send another, so that the client's
socket buffer never overflows and the device's packets always find room in it.
(A socket that hears nothing for a while counts its datagrams as ignored.) With
WINDOW 0 the sockets send without waiting for answers.

It prints "flooding" once every socket has sent, and at the end "sent N"
(datagrams that went out), "answers N" (datagrams that came back) and
"unexpected HEX" for each kind of answer that is not TFTP error 5 "Unknown
transfer ID"."""

import os
import select
import socket
import struct
import sys

CONTROL_PORT = 4001
UNKNOWN_TRANSFER_ID = struct.pack(">HH", 5, 5) + b"Unknown transfer ID\0"
# Forged acknowledgements sweep the block numbers of the whole upload and a little
# beyond, so that every sweep passes the block that the client is waiting for.
SWEPT_BLOCKS = 4200
# How long the sockets wait for an answer before they count their datagrams as
# ignored (only a client that ignores strangers keeps silent that long).
SILENCE = 0.5


def ack(block):
    return struct.pack(">HH", 4, block & 0xFFFF)


def error(code, text):
    return struct.pack(">HH", 5, code) + text + b"\0"


FORGED = [
    error(0, b"Not defined"),
    error(1, b"File not found"),
    error(2, b"Access violation"),
    error(3, b"Disk full or allocation exceeded"),
    error(4, b"Illegal TFTP operation"),
    error(5, b"Unknown transfer ID"),
    error(6, b"File already exists"),
    error(7, b"No such user"),
    error(8, b"Option refused"),
    struct.pack(">HH", 5, 3) + b"text without its zero",
    struct.pack(">H", 5),  # an error packet cut after its opcode
    struct.pack(">H", 6) + b"blksize\x00512\x00",  # option acknowledgement
    struct.pack(">HH", 3, 1) + bytes(1024),  # data
    struct.pack(">H", 2) + b"/\x00octet\x00",  # write request
    struct.pack(">H", 1) + b"/\x00octet\x00",  # read request
    b"",
    b"\x00",
    b"\x00\x04\x00",  # an acknowledgement cut short
    struct.pack(">HH", 0, 1),  # opcode 0
    struct.pack(">HH", 9, 1),  # an opcode beyond the protocol's
    os.urandom(4),
    os.urandom(512),
    os.urandom(1500),
    os.urandom(9000),
]


def main():
    window = int(sys.argv[1])
    pc_ip, client_port, control_ip = sys.argv[2], int(sys.argv[3]), sys.argv[4]
    client = (pc_ip, client_port)
    senders = []
    for ip in sys.argv[5:]:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((ip, 0))
        s.setblocking(False)
        senders.append(s)
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.bind((control_ip, CONTROL_PORT))

    sent = 0
    answers = 0
    unexpected = set()
    unanswered = {s: 0 for s in senders}

    def take_answers(timeout):
        """Reads what has come back; False when nothing came within `timeout`."""
        nonlocal answers
        readable, _, _ = select.select(senders, [], [], timeout)
        for s in readable:
            while True:
                try:
                    data = s.recv(70000)
                except BlockingIOError:
                    break
                answers += 1
                unanswered[s] = max(0, unanswered[s] - 1)
                if data != UNKNOWN_TRANSFER_ID:
                    unexpected.add(data.hex())
        return bool(readable)

    count = 0
    started = False
    while not select.select([control], [], [], 0)[0]:
        for s in senders:
            while window == 0 or unanswered[s] < window:
                datagram = ack(count // 2 % SWEPT_BLOCKS) if count % 2 == 0 else \
                    FORGED[count // 2 % len(FORGED)]
                count += 1
                try:
                    s.sendto(datagram, client)
                except OSError:
                    break  # the socket's queue is full: on with the next socket
                sent += 1
                unanswered[s] += 1
                if window == 0:
                    break
        if not started:
            print("flooding", flush=True)
            started = True
        if window == 0:
            if count % 64 == 0:
                take_answers(0)
        elif not take_answers(SILENCE):
            unanswered = {s: 0 for s in senders}
    take_answers(0.2)
    print("sent", sent, flush=True)
    print("answers", answers, flush=True)
    for data in sorted(unexpected):
        print("unexpected", data, flush=True)


main()
