#!/usr/bin/python3
"""Scripted HTTP/HTTPS server for the installer's tests.

Every response is described in a routes file so a test can reproduce the
awkward things real servers and networks do (truncation, resets, stalls,
garbage) on demand, on loopback, with no timing luck involved.

  fake_service.py --routes ROUTES.json --port-file FILE|FIFO [--port N] [--log-dir DIR]
                  [--tls-cert CERT.pem --tls-key KEY.pem]

ROUTES.json maps the exact request target ("/path?query"; "*" = fallback) to:
  status, reason, headers [[name, value], ...]
  body | body_base64 | body_file | body_size     gzip: true | "gzip" | "x-gzip"
  body_repeat: [prefix, unit, count, suffix]     (prefix + unit * count + suffix)
  drip_every: S, drip_byte: B     after the body, one byte B (" ") every S seconds, forever
  piece_size: N, piece_every: S   the body in sends of N bytes, S seconds apart
  content_length: true | false | N     chunked: true, chunk_size
  cut_after | reset_after | stall_after: N      stall_after_head, stall_seconds
  no_body, delay_head, raw | raw_base64
  head_drip_every: S, head_drip_lines: N   after the status line, N fields "X:1" S seconds apart
  close_notify: false   over TLS, end the connection without the close_notify alert
"{base}" in body, raw and header values becomes this server's own URL.
N counts body bytes after gzip and before chunk framing.
"""
import argparse
import base64
import gzip
import http
import json
import os
import socket
import ssl
import stat
import struct
import sys
import threading
import time

HEAD_LIMIT = 64 * 1024
STEP = 1024 * 1024  # big sends keep the 1 GiB benchmark bound by the client, not by us
# Generated bodies repeat every 251 bytes, so one pattern block longer than a
# send plus one period lets any offset be served as a plain slice.
PATTERN = memoryview(bytes(range(251)) * (STEP // 251 + 2))


class Body:
    def __init__(self, data=None, path=None, size=None):
        self.data, self.path = data, path
        if data is not None:
            self.length = len(data)
        elif path is not None:
            self.length = os.path.getsize(path)
        else:
            self.length = size

    def materialize(self):
        if self.data is not None:
            return self.data
        if self.path is not None:
            with open(self.path, "rb") as f:
                return f.read()
        return b"".join(bytes(p) for p in self.pieces(self.length))

    def pieces(self, limit):
        limit = min(limit, self.length)
        if self.data is not None:
            if limit:
                yield memoryview(self.data)[:limit]
        elif self.path is not None:
            with open(self.path, "rb") as f:
                left = limit
                while left > 0:
                    chunk = f.read(min(STEP, left))
                    if not chunk:
                        return
                    left -= len(chunk)
                    yield chunk
        else:
            pos = 0
            while pos < limit:
                n = min(STEP, limit - pos)
                off = pos % 251
                yield PATTERN[off:off + n]
                pos += n


def make_body(route, base):
    if "body" in route:
        body = Body(data=route["body"].replace("{base}", base).encode("utf-8"))
    elif "body_base64" in route:
        body = Body(data=base64.b64decode(route["body_base64"]))
    elif "body_file" in route:
        body = Body(path=route["body_file"])
    elif "body_repeat" in route:
        prefix, unit, count, suffix = route["body_repeat"]
        body = Body(data=(prefix + unit * int(count) + suffix).encode("utf-8"))
    elif "body_size" in route:
        body = Body(size=int(route["body_size"]))
    else:
        body = Body(data=b"")
    gz = route.get("gzip")
    if gz:
        body = Body(data=gzip.compress(body.materialize(), mtime=0))
    return body, ("gzip" if gz is True else gz) if gz else None


class Service:
    def __init__(self, routes, log_dir, tls):
        self.routes, self.log_dir, self.tls = routes, log_dir, tls
        self.base = None
        self.lock = threading.Lock()
        self.count = 0

    def record(self, head):
        if not self.log_dir:
            return
        with self.lock:
            self.count += 1
            name = os.path.join(self.log_dir, "request-%03d.bin" % self.count)
            # Renamed into place so a test polling the folder never reads half a file.
            with open(name + ".tmp", "wb") as f:
                f.write(head)
            os.replace(name + ".tmp", name)

    def serve(self, conn):
        try:
            if self.tls:
                conn = self.tls.wrap_socket(conn, server_side=True)
            self.handle(conn)
        except Exception:
            # Clients hang up, reject our certificate or reset; none of that
            # is the server's business to report.
            pass
        finally:
            try:
                conn.close()
            except Exception:
                pass

    def read_head(self, conn):
        buf = b""
        while b"\r\n\r\n" not in buf:
            if len(buf) > HEAD_LIMIT:
                return None
            chunk = conn.recv(65536)
            if not chunk:
                return None
            buf += chunk
        return buf[:buf.index(b"\r\n\r\n") + 4]

    def handle(self, conn):
        head = self.read_head(conn)
        if head is None:
            return
        self.record(head)
        parts = head.split(b"\r\n", 1)[0].split(b" ")
        method = parts[0]
        target = parts[1].decode("latin-1") if len(parts) == 3 else None
        route = self.routes.get(target, self.routes.get("*"))
        if route is None:
            route = {"status": 404} if target is not None else {"status": 400}
        if "delay_head" in route:
            time.sleep(float(route["delay_head"]))
        if "raw" in route or "raw_base64" in route:
            raw = (route["raw"].replace("{base}", self.base).encode("utf-8")
                   if "raw" in route else base64.b64decode(route["raw_base64"]))
            conn.sendall(raw)
            return self.finish(conn, route)
        self.respond(conn, route, method)

    def respond(self, conn, route, method):
        status = int(route.get("status", 200))
        try:
            reason = route.get("reason", http.HTTPStatus(status).phrase)
        except ValueError:
            reason = "Status"
        headers = [(n, v.replace("{base}", self.base)) for n, v in route.get("headers", [])]
        given = {n.lower() for n, _ in headers}
        no_body = status in (204, 304) or route.get("no_body") is True
        body, encoding = make_body(route, self.base)
        chunked = route.get("chunked") is True and not no_body
        if encoding and "content-encoding" not in given:
            headers.append(("Content-Encoding", encoding))
        if chunked:
            headers.append(("Transfer-Encoding", "chunked"))
        elif not no_body and "content-length" not in given:
            announce = route.get("content_length", True)
            if announce is True:
                headers.append(("Content-Length", str(body.length)))
            elif announce is not False:
                headers.append(("Content-Length", str(int(announce))))
        status_line = "HTTP/1.1 %d %s\r\n" % (status, reason)
        if "head_drip_every" in route:
            # A head that never goes quiet for long and takes its time to end.
            conn.sendall(status_line.encode("utf-8"))
            status_line = ""
            for _ in range(int(route.get("head_drip_lines", 1))):
                time.sleep(float(route["head_drip_every"]))
                conn.sendall(b"X:1\r\n")
        out = status_line + "".join("%s: %s\r\n" % h for h in headers) + "\r\n"
        conn.sendall(out.encode("utf-8"))
        if no_body or method == b"HEAD":
            if route.get("stall_after_head"):
                time.sleep(float(route.get("stall_seconds", 3600)))
            return self.finish(conn, route)

        # Limits count bytes of the (possibly gzipped) body, before chunk framing.
        limit, ending = body.length, "finish"
        if route.get("stall_after_head"):
            limit, ending = 0, "stall"
        elif "reset_after" in route:
            limit, ending = int(route["reset_after"]), "reset"
        elif "cut_after" in route:
            limit, ending = int(route["cut_after"]), "cut"
        elif "stall_after" in route:
            limit, ending = int(route["stall_after"]), "stall"
        size = int(route.get("chunk_size", 16384))
        for piece in self.paced(body.pieces(limit), route):
            if chunked:
                piece = memoryview(piece)
                for i in range(0, len(piece), size):
                    part = piece[i:i + size]
                    conn.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
            else:
                conn.sendall(piece)
        if "drip_every" in route:
            # Just often enough to look alive; only the client can end this.
            byte = route.get("drip_byte", " ").encode("utf-8")
            while True:
                time.sleep(float(route["drip_every"]))
                conn.sendall(byte)
        if ending == "finish" and chunked:
            conn.sendall(b"0\r\n\r\n")
        if ending == "stall":
            time.sleep(float(route.get("stall_seconds", 3600)))
        if ending == "reset":
            # A reset makes the client's kernel drop bytes it has not read yet;
            # a moment's grace lets the client see the bytes we meant to send.
            time.sleep(0.2)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return
        self.finish(conn, route)

    @staticmethod
    def paced(pieces, route):
        """The body's pieces, cut to piece_size and sent piece_every apart."""
        if "piece_size" not in route:
            yield from pieces
            return
        size, every, first = int(route["piece_size"]), float(route.get("piece_every", 0)), True
        for piece in pieces:
            piece = memoryview(piece)
            for i in range(0, len(piece), size):
                if not first:
                    time.sleep(every)
                first = False
                yield piece[i:i + size]

    def finish(self, conn, route):
        """Close so the client sees a clean end rather than a reset."""
        conn.settimeout(2)
        if isinstance(conn, ssl.SSLSocket):
            if route.get("close_notify", True):
                try:
                    conn = conn.unwrap()
                except Exception:
                    return
            else:
                # The TCP connection ends, the TLS session is never closed:
                # what anyone on the path can do to a connection.
                conn = socket.socket(fileno=conn.detach())
                conn.settimeout(2)
        try:
            conn.shutdown(socket.SHUT_WR)
            # Draining until the client hangs up avoids a reset from unread bytes.
            while conn.recv(65536):
                pass
        except Exception:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--routes", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log-dir")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    # A fixed port lets a program built against this service's address find it.
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    tls = None
    if args.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.minimum_version = ssl.TLSVersion.TLSv1_2
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    if args.log_dir:
        os.makedirs(args.log_dir, exist_ok=True)
    service = Service(routes, args.log_dir, tls)
    listener = socket.create_server(("127.0.0.1", args.port), backlog=128)
    port = listener.getsockname()[1]
    service.base = "%s://127.0.0.1:%d" % ("https" if tls else "http", port)
    if os.path.exists(args.port_file) and stat.S_ISFIFO(os.stat(args.port_file).st_mode):
        # Someone waits on the other end for the port: one write tells them.
        with open(args.port_file, "w") as f:
            f.write(str(port))
    else:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=service.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
