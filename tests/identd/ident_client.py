#!/usr/bin/python3
"""IDENT clients for the loopback tests of the IDENT server: stdlib only, bounded in time.

ident_client.py PORT SCENARIO prints one line per result:
  basic: two clients in turn send a query and print the reply line they read (repr of the bytes).
  crowd: five clients connect at once, then each sends its own query and prints the reply line it
         reads, asking once only: a client reset unanswered prints an empty reply.
  bad:   hostile clients (a 2000-byte query, bytes 0-255, no line end before the close, 200
         connects that send nothing, a reset before the reply), then one good query whose reply
         is printed; every hostile client only has to finish, whatever it got.
"""
import socket
import struct
import sys
import time

HOST = "127.0.0.1"
DEADLINE = time.monotonic() + 40  # the whole run; the test waits a little longer


def connect(port):
    """A connected socket; retried while the server is between two listens."""
    while time.monotonic() < DEADLINE:
        try:
            return socket.create_connection((HOST, port), timeout=2)
        except OSError:
            time.sleep(0.02)
    raise SystemExit("no connection before the deadline")


def read_line(sock, timeout=5):
    """The bytes up to and including the first CR LF, or what came before the close."""
    sock.settimeout(timeout)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data


def ask(port, query):
    """Sends the query and reads one reply line; retried when the connection is dropped unanswered
    (as after a hostile client). Returns the client's own port and the reply."""
    while time.monotonic() < DEADLINE:
        sock = connect(port)
        own_port = sock.getsockname()[1]
        try:
            sock.sendall(query)
            reply = read_line(sock)
        except OSError:
            reply = b""
        sock.close()
        if reply.endswith(b"\r\n"):
            return "%d %r" % (own_port, reply)
        time.sleep(0.05)
    return "0 NO REPLY"


def hostile(port, payload, reset=False, wait_reply=True):
    try:
        sock = connect(port)
        sock.sendall(payload)
        if reset:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif wait_reply:
            read_line(sock, timeout=1)
        sock.close()
    except OSError:
        pass


def main():
    port = int(sys.argv[1])
    scenario = sys.argv[2]
    if scenario == "basic":
        print("first", ask(port, b"23, 79\r\n"), flush=True)
        print("second", ask(port, b"1113 ,23\r\n"), flush=True)
    elif scenario == "crowd":
        clients = [connect(port) for _ in range(5)]
        for i, sock in enumerate(clients):
            sock.sendall(b"%d, 79\r\n" % (1000 + i))
        for i, sock in enumerate(clients):
            print("client%d %d %r" % (i, sock.getsockname()[1], read_line(sock, timeout=20)), flush=True)
            sock.close()
    elif scenario == "bad":
        hostile(port, b"1," + b"9" * 1996 + b"\r\n")
        hostile(port, bytes(range(256)))
        hostile(port, b"23, 79", wait_reply=False)
        for _ in range(200):
            try:
                socket.create_connection((HOST, port), timeout=1).close()
            except OSError:
                pass
        hostile(port, b"23, 79\r\n", reset=True)
        print("after", ask(port, b"23, 79\r\n"), flush=True)
    else:
        raise SystemExit("unknown scenario " + scenario)


if __name__ == "__main__":
    main()
