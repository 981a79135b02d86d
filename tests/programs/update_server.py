#!/usr/bin/env python3
"""A loopback update server for the tests of the update-server client.

Listens on 127.0.0.1 (a free port, written to --port-file once listening)
and answers each connection after reading its request packet.  --script is
JSON: {"201": [reply, ...], "205": [reply, ...]}; each command's replies are
used in order, the last one again for further requests.  A reply:

  version, text            the payload of a version reply (201)
  short, message, link     the payload of a message reply (205)
  command                  the reply's command (default: the request's)
  magic                    default "SENT"
  announce                 the length the header announces (default: the
                           payload's)
  payload_size             the payload cut or zero-padded to this size
  segments                 the packet sent in this many pieces, 50 ms apart
  close_after              only this many bytes sent, then the connection closed
  flood                    after the header, this many more bytes (until the
                           client gives up)
  silent                   nothing sent; the connection is held until the
                           client closes it

Every event is appended to --log, one line each, flushed at once:
  REQUEST <n> <command> <hex of the whole request>
  SENT <n> <bytes>
  CLIENT-CLOSED <n>        the client closed while we held or flooded
"""
import argparse
import json
import os
import socket
import struct
import threading
import time

lock = threading.Lock()
counters = {}
connections = 0


def log(path, line):
    with lock:
        with open(path, "a") as f:
            f.write(line + "\n")
            f.flush()


def field(text, units):
    data = text.encode("utf-16-le")[: units * 2]
    return data + b"\0" * (units * 2 - len(data))


def payload_of(command, reply):
    if command == 201:
        return struct.pack("<H", reply.get("version", 0)) + field(reply.get("text", ""), 200)
    if command == 205:
        return (b"\x01" + b"\0" * 10 + field(reply.get("short", ""), 64) + field(reply.get("message", ""), 512) +
                field(reply.get("link", ""), 256))
    return b""


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def wait_for_close(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def serve(conn, number, script, logpath):
    with conn:
        header = read_exact(conn, 17)
        if header is None:
            log(logpath, "NO-REQUEST %d" % number)
            return
        command, length = struct.unpack_from("<HI", header, 4)
        body = read_exact(conn, length) if length <= 65536 else None
        request = header + (body or b"")
        log(logpath, "REQUEST %d %d %s" % (number, command, request.hex()))
        with lock:
            replies = script.get(str(command), [])
            index = counters.get(command, 0)
            counters[command] = index + 1
        if not replies:
            return
        reply = replies[min(index, len(replies) - 1)]
        if reply.get("silent"):
            wait_for_close(conn)
            log(logpath, "CLIENT-CLOSED %d" % number)
            return
        payload = payload_of(command, reply)
        if "payload_size" in reply:
            size = reply["payload_size"]
            payload = payload[:size] + b"\0" * max(0, size - len(payload))
        announce = reply.get("announce", len(payload))
        packet = (reply.get("magic", "SENT").encode("ascii") + struct.pack("<HIBIH", reply.get("command", command),
                  announce, 0, announce, 0) + payload)
        try:
            if "flood" in reply:
                conn.sendall(packet[:17])
                sent, chunk = 17, b"\x55" * 65536
                while sent - 17 < reply["flood"]:
                    conn.sendall(chunk)
                    sent += len(chunk)
                log(logpath, "SENT %d %d" % (number, sent))
                return
            if "close_after" in reply:
                packet = packet[: reply["close_after"]]
            pieces = max(1, reply.get("segments", 1))
            step = max(1, (len(packet) + pieces - 1) // pieces)
            for i in range(0, len(packet), step):
                conn.sendall(packet[i:i + step])
                if i + step < len(packet):
                    time.sleep(0.05)
            log(logpath, "SENT %d %d" % (number, len(packet)))
        except OSError:
            log(logpath, "CLIENT-CLOSED %d" % number)


def main():
    global connections
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--script", default="{}")
    args = parser.parse_args()
    script = json.loads(args.script)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.rename(tmp, args.port_file)
    while True:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connections += 1
        log(args.log, "CONNECT %d" % connections)
        threading.Thread(target=serve, args=(conn, connections, script, args.log), daemon=True).start()


if __name__ == "__main__":
    main()
