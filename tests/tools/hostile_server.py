"""A hostile IMAP or POP3 server over TLS for the gateway's tests: it logs
in anyone and answers with what a broken or malicious server might send.

usage: hostile_server.py PORT CERT KEY MODE

MODE:
  uid-star      IMAP: UID SEARCH answers "* SEARCH 1:*" (a range, no UID)
  uid-path      IMAP: UID SEARCH answers "* SEARCH ../../../etc/passwd"
  uidl-path     POP3: UIDL gives a message number "x/../../y"
  escapes       IMAP: the login is refused with a reply full of terminal
                escape sequences (a clipboard write, a title, a screen clear)

Every command line received is written to standard output as "C: LINE", so
that a test can see what the client sent. "ready" is written once it
listens; it stops on SIGTERM."""

import signal
import socket
import ssl
import sys
import threading

ESCAPES = (b"\x1b]52;c;SGVsbG8=\x07\x1b]0;OWNED-BY-SERVER\x07\x1b[2J"
           b"you have been logged out")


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
        found = b"1:*" if mode == "uid-star" else b"../../../etc/passwd"
        return [b"* SEARCH " + found, tag + b" OK done"]
    if verb == b"LOGOUT":
        return [b"* BYE", tag + b" OK done"]
    return [tag + b" OK done"]


def pop3_answer(command):
    verb = command.split(b" ", 1)[0].upper()
    if verb == b"CAPA":
        return [b"+OK", b"USER", b"UIDL", b"."]
    if verb == b"UIDL":
        return [b"+OK", b"x/../../y name-1", b"."]
    if verb == b"LIST":
        return [b"+OK", b"1 10", b"."]
    return [b"+OK"]


def serve(connection, mode):
    pop3 = mode.startswith("uidl")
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
                answer = pop3_answer(line)
            else:
                tag, _, command = line.partition(b" ")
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
