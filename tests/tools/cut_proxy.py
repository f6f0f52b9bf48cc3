"""A TLS proxy for the gateway's tests that cuts the connection inside the
answer to one message fetch, or changes the size the server announces for
that message. It speaks TLS to the client with the given
certificate, TLS to the server at TARGET_PORT on 127.0.0.1 (unchecked), and
passes the plain text between them, so that the cut falls on an exact byte
of the protocol.

usage: cut_proxy.py PORT TARGET_PORT CERT KEY pop3|imap NUMBER WHERE

NUMBER counts the message fetches of the first connection (POP3 "RETR",
IMAP "FETCH ... BODY["); the answer to that one is cut at WHERE:
  inside      in the middle of the message
  before-end  after the message's last byte (POP3: before the "." line;
              IMAP: after the literal, before ")" and the tagged answer)
  in-end      inside the line that ends the answer (POP3: after the ".";
              IMAP: in the middle of the tagged answer)
  after       the whole answer is passed on and the connection is cut when
              the client sends its next command
  closed-after  the whole answer is passed on and the connection closed at
              once, so that the client finds it closed before its next
              command (libcurl then connects again by itself)
  wrong-size  nothing is cut; the size announced for that message (POP3:
              its line of the LIST answer; IMAP: the answer to the
              NUMBER-th "FETCH ... (RFC822.SIZE)") is made one larger
The connection is closed without a TLS close_notify, as a network cut
leaves it. Later connections are passed through uncut. It writes "ready"
on standard output once it listens, a line for the cut, and stops on
SIGTERM."""

import re
import signal
import socket
import ssl
import sys
import threading

CHUNK = 65536


def fetch_command(protocol, line):
    """The tag of a message fetch command line (b"" for POP3), else None."""
    if protocol == "pop3":
        return b"" if line.upper().startswith(b"RETR ") else None
    words = line.split(b" ", 1)
    if len(words) == 2 and re.match(rb"(?i)(UID )?FETCH \S+ \(?BODY(\.PEEK)?\[", words[1]):
        return words[0]
    return None


def size_command(protocol, line):
    """The tag of a command that asks for message sizes, else None."""
    if protocol == "pop3":
        return b"" if line.upper() == b"LIST" else None
    words = line.split(b" ", 1)
    if len(words) == 2 and re.match(rb"(?i)(UID )?FETCH \S+ \(RFC822\.SIZE\)$", words[1]):
        return words[0]
    return None


def announce_wrong_size(protocol, tag, number, data):
    """The whole answer to the size command with the size of the message
    made one larger; None while the answer is not complete yet."""
    if protocol == "pop3":
        if data.find(b"\r\n.\r\n") < 0:
            return None
        pattern = rb"(\r\n%d )(\d+)\r\n" % number
    else:
        if re.search(rb"\r\n" + re.escape(tag) + rb" [^\r]*\r\n$", b"\r\n" + data) is None:
            return None
        pattern = rb"(RFC822\.SIZE )(\d+)()"
    return re.sub(pattern, lambda m: m.group(1) + b"%d" % (int(m.group(2)) + 1) +
                  (b"\r\n" if protocol == "pop3" else b""), data, count=1)


def answer_end(protocol, tag, data):
    """Where the whole answer ends in data, and where to cut it for each
    WHERE; None while the answer is not complete yet."""
    if protocol == "pop3":
        end = data.find(b"\r\n.\r\n")
        if end < 0:
            return None
        body = data.find(b"\r\n") + 2
        total = end + 5
        return total, {"inside": body + (end + 2 - body) // 2, "before-end": end + 2,
                       "in-end": end + 3, "after": total, "closed-after": total}
    literal = re.search(rb"\{(\d+)\}\r\n", data)
    if literal is None:
        return None
    start = literal.end()
    stop = start + int(literal.group(1))
    tagged = data.find(b"\r\n" + tag + b" ", stop - 2)
    if tagged < 0:
        return None
    line_end = data.find(b"\r\n", tagged + 2)
    if line_end < 0:
        return None
    total = line_end + 2
    return total, {"inside": start + (stop - start) // 2, "before-end": stop,
                   "in-end": tagged + 2 + (line_end - tagged - 2) // 2, "after": total,
                   "closed-after": total}


class Connection:
    def __init__(self, client, server, protocol, number, where, cut):
        self.client, self.server = client, server
        self.protocol, self.number, self.where, self.cut = protocol, number, where, cut
        self.fetches = 0
        self.size_asks = 0
        self.armed_tag = None  # the tag of the fetch whose answer is cut
        self.rewrite = None  # the tag of the answer that announces the wrong size
        self.cut_on_next_command = False
        self.closed = threading.Event()

    def close(self):
        if self.closed.is_set():
            return
        self.closed.set()
        for side in (self.client, self.server):
            try:
                side.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            side.close()

    def client_to_server(self):
        pending = b""
        while not self.closed.is_set():
            try:
                data = self.client.recv(CHUNK)
            except OSError:
                break
            if not data:
                break
            if self.cut and self.cut_on_next_command:
                print("cut before the next command", flush=True)
                break
            pending += data
            while self.cut and b"\r\n" in pending:
                line, pending = pending.split(b"\r\n", 1)
                if self.where == "wrong-size":
                    tag = size_command(self.protocol, line)
                    if tag is not None:
                        self.size_asks += 1
                        if self.protocol == "pop3" or self.size_asks == self.number:
                            self.rewrite = tag
                    continue
                tag = fetch_command(self.protocol, line)
                if tag is not None:
                    self.fetches += 1
                    if self.fetches == self.number:
                        self.armed_tag = tag
            if not self.cut:
                pending = b""
            try:
                self.server.sendall(data)
            except OSError:
                break
        self.close()

    def server_to_client(self):
        held = b""
        while not self.closed.is_set():
            try:
                data = self.server.recv(CHUNK)
            except OSError:
                break
            if not data:
                break
            if self.rewrite is not None:
                held += data
                changed = announce_wrong_size(self.protocol, self.rewrite, self.number, held)
                if changed is None:
                    continue
                print("size of message %d announced one larger" % self.number, flush=True)
                self.rewrite, data, held = None, changed, b""
            if self.armed_tag is None:
                try:
                    self.client.sendall(data)
                except OSError:
                    break
                continue
            held += data
            found = answer_end(self.protocol, self.armed_tag, held)
            if found is None:
                continue
            total, points = found
            point = points[self.where]
            print("cut %s at byte %d of an answer of %d" % (self.where, point, total), flush=True)
            try:
                self.client.sendall(held[:point])
            except OSError:
                pass
            if self.where == "after":
                self.armed_tag = None
                self.cut_on_next_command = True
                held = b""
                continue
            break
        self.close()


def main():
    port, target, cert, key, protocol, number, where = sys.argv[1:8]
    listening = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    listening.load_cert_chain(cert, key)
    onward = ssl.create_default_context()
    onward.check_hostname = False
    onward.verify_mode = ssl.CERT_NONE
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(8)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    first = True
    while True:
        raw, _ = listener.accept()
        try:
            client = listening.wrap_socket(raw, server_side=True)
            server = onward.wrap_socket(socket.create_connection(("127.0.0.1", int(target))))
        except (OSError, ssl.SSLError) as error:
            print("connection failed: %s" % error, flush=True)
            raw.close()
            continue
        connection = Connection(client, server, protocol, int(number), where, first)
        first = False
        for pump in (connection.client_to_server, connection.server_to_client):
            threading.Thread(target=pump, daemon=True).start()


if __name__ == "__main__":
    main()
