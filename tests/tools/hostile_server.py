"""A hostile IMAP or POP3 server over TLS for the gateway's tests: it logs
in anyone and answers with what a broken or malicious server might send.

usage: hostile_server.py PORT CERT KEY MODE

MODE:
  uid-star      IMAP: UID SEARCH answers "* SEARCH 1:*" (a range, no UID)
  uid-path      IMAP: UID SEARCH answers "* SEARCH ../../../etc/passwd"
  uidl-path     POP3: UIDL answers a message number "x/../../y"
  escapes       IMAP: the login is refused with a reply full of terminal
                escape sequences (a clipboard write, a title, a screen clear)
  endless-retr  POP3: two messages, LIST says 10 bytes each; RETR 1 never
                ends (header lines without end), RETR 2 is a small message
  big-literal   IMAP: UIDs 7, 8, 9. UID 7 has RFC822.SIZE 100 but its
                literal is announced as 1 GiB and sent as fast as taken;
                UID 8 has RFC822.SIZE 3 MiB (never sent); UID 9 is small
  slow          IMAP: UID 7, whose literal comes 2 bytes every 0.9 s

Every command line received is written to standard output as "C: LINE", so
that a test can see what the client sent. "ready" is written once it
listens; it stops on SIGTERM."""

import signal
import socket
import ssl
import sys
import threading
import time

ESCAPES = (b"\x1b]52;c;SGVsbG8=\x07\x1b]0;OWNED-BY-SERVER\x07\x1b[2J"
           b"you have been logged out")


SMALL = (b"From: anna@example.org\r\nSubject: small\r\n\r\n"
         b"A message of an ordinary size.\r\n")
SLOW = b"Subject: slow\r\n\r\n" + b"s" * 200 + b"\r\n"
JUNK_LINE = b"X-Junk: " + b"j" * 1000 + b"\r\n"


def send_endless(connection):
    """Header lines as fast as they are taken, until the client goes."""
    block = JUNK_LINE * 64
    connection.sendall(b"From: anna@example.org\r\n")
    while True:
        connection.sendall(block)


def send_literal(connection, mode, uid):
    """The answer to UID FETCH uid BODY[]: its literal, fast, endless or slow."""
    if mode == "big-literal" and uid == b"7":
        connection.sendall(b"* 1 FETCH (UID 7 BODY[] {1073741824}\r\n")
        send_endless(connection)
    body = SLOW if mode == "slow" else SMALL
    connection.sendall(b"* 1 FETCH (UID " + uid + b" BODY[] {%d}\r\n" % len(body))
    if mode == "slow":
        for start in range(0, len(body), 2):
            connection.sendall(body[start:start + 2])
            time.sleep(0.9)
    else:
        connection.sendall(body)
    connection.sendall(b")\r\n")


def message_size(mode, uid):
    """What UID FETCH (RFC822.SIZE) says of the message."""
    if mode == "slow":
        return len(SLOW)
    return {b"7": 100, b"8": 3 * 1024 * 1024}.get(uid, len(SMALL))


def imap_answer(mode, tag, command):
    """The lines that answer one IMAP command (without the last CR LF)."""
    verb = command.split(b" ", 1)[0].upper()
    if verb == b"CAPABILITY":
        return [b"* CAPABILITY IMAP4rev1", tag + b" OK done"]
    if verb == b"LOGIN":
        if mode == "escapes":
            return [tag + b" NO " + ESCAPES]
        return [tag + b" OK logged in"]
    if verb in (b"SELECT", b"EXAMINE"):
        return [b"* 1 EXISTS", b"* OK [UIDVALIDITY 7] ok", tag + b" OK [READ-WRITE] done"]
    if command.upper().startswith(b"UID SEARCH"):
        found = {"uid-star": b"1:*", "big-literal": b"7 8 9", "slow": b"7"}.get(
            mode, b"../../../etc/passwd")
        return [b"* SEARCH " + found, tag + b" OK done"]
    if command.upper().startswith(b"UID FETCH") and b"RFC822.SIZE" in command.upper():
        uid = command.split(b" ")[2]
        return [b"* 1 FETCH (UID %s RFC822.SIZE %d)" % (uid, message_size(mode, uid)),
                tag + b" OK done"]
    if verb == b"LOGOUT":
        return [b"* BYE", tag + b" OK done"]
    return [tag + b" OK done"]


def pop3_answer(mode, command):
    verb = command.split(b" ", 1)[0].upper()
    endless = mode == "endless-retr"
    if verb == b"CAPA":
        return [b"+OK", b"USER", b"UIDL", b"."]
    if verb == b"UIDL":
        if endless:
            return [b"+OK", b"1 name-1", b"2 name-2", b"."]
        return [b"+OK", b"x/../../y name-1", b"."]
    if verb == b"LIST":
        if endless:
            return [b"+OK", b"1 10", b"2 %d" % len(SMALL), b"."]
        return [b"+OK", b"1 10", b"."]
    if verb == b"RETR" and endless:
        return [b"+OK", SMALL.rstrip(b"\r\n"), b"."]
    return [b"+OK"]


def serve(connection, mode):
    pop3 = mode.startswith("uidl") or mode == "endless-retr"
    connection.sendall(b"+OK ready\r\n" if pop3 else b"* OK ready\r\n")
    pending = b""
    while True:
        data = connection.recv(65536)
        if not data:
            return
        pending += data
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            print("C: " + line.decode("latin-1"), flush=True)
            if pop3:
                if line.upper() == b"RETR 1" and mode == "endless-retr":
                    connection.sendall(b"+OK\r\n")
                    send_endless(connection)
                answer = pop3_answer(mode, line)
            else:
                tag, _, command = line.partition(b" ")
                upper = command.upper()
                if upper.startswith(b"UID FETCH") and b"BODY[]" in upper:
                    send_literal(connection, mode, command.split(b" ")[2])
                    connection.sendall(tag + b" OK done\r\n")
                    continue
                answer = imap_answer(mode, tag, command)
            connection.sendall(b"\r\n".join(answer) + b"\r\n")
            if line.upper().endswith(b"LOGOUT") or line.upper() == b"QUIT":
                return


def handle(raw, context, mode):
    try:
        with context.wrap_socket(raw, server_side=True) as connection:
            serve(connection, mode)
    except (OSError, ssl.SSLError) as error:
        print("connection ended: %s" % error, flush=True)


def main():
    port, cert, key, mode = sys.argv[1:5]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(8)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=handle, args=(raw, context, mode), daemon=True).start()


if __name__ == "__main__":
    main()
