"""A small SMTP server for the gateway's tests: records every message it
accepts as files in an output directory (N.envelope with the sender and
the recipients, one a line, N.options with the parameters of MAIL FROM,
and N.eml with the data as received), offers STARTTLS (or speaks TLS from
the start) and AUTH PLAIN/LOGIN for one user.
Recipients whose local part is "reject" get a 550 answer, "escapes" a 550
full of terminal escape sequences (a clipboard write, a title, a screen
clear), "busy" a 451,
"busyonce" a 451 the first time and a 250 afterwards.
A recipient "slowrcpt" is answered, and a message to "slowdot" has the
answer to its final dot, only after DELAY seconds (the message is recorded
first).

usage: smtp_recorder.py PORT CERT KEY starttls|smtps|plain USER PASSWORD OUTDIR [DELAY [7bit]]
("plain" offers no TLS at all; "7bit" offers no 8BITMIME and refuses a
message that says BODY=8BITMIME or holds a byte above 0x7F.)
It writes "ready" on standard output once it listens and stops on SIGTERM."""

import asyncio
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, cert, key, mode, user, password, outdir = sys.argv[1:8]
    delay = float(sys.argv[8]) if len(sys.argv) > 8 else 0.0
    seven_bit = len(sys.argv) > 9 and sys.argv[9] == "7bit"
    deferred = set()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    count = [0]

    class Recorder:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            session.host_name = hostname
            if seven_bit:
                responses = [r for r in responses if r[4:] != "8BITMIME"]
            return responses

        async def handle_RCPT(self, server, session, envelope, address, options):
            local = address.split("@")[0]
            if local == "reject":
                return "550 5.1.1 No such user here"
            if local == "escapes":
                return ("550 5.1.1 \x1b]52;c;SGVsbG8=\x07\x1b]0;OWNED-BY-SERVER\x07"
                        "\x1b[2J no such user")
            if local == "busy":
                return "451 4.3.0 Mailbox busy, try again later"
            if local == "busyonce" and address not in deferred:
                deferred.add(address)
                return "451 4.2.0 Greylisted, come back later"
            if local == "slowrcpt":
                await asyncio.sleep(delay)
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if seven_bit and ("BODY=8BITMIME" in envelope.mail_options or
                              any(b > 0x7F for b in envelope.original_content)):
                return "554 5.6.1 8-bit mail is not taken here"
            count[0] += 1
            base = os.path.join(outdir, str(count[0]))
            with open(base + ".options", "w") as f:
                f.write(" ".join(envelope.mail_options) + "\n")
            with open(base + ".eml.part", "wb") as f:
                f.write(envelope.original_content)
            with open(base + ".envelope", "w") as f:
                f.write(envelope.mail_from + "\n")
                for rcpt in envelope.rcpt_tos:
                    f.write(rcpt + "\n")
            os.rename(base + ".eml.part", base + ".eml")
            if any(rcpt.split("@")[0] == "slowdot" for rcpt in envelope.rcpt_tos):
                await asyncio.sleep(delay)
            return "250 2.0.0 Message accepted"

    def authenticate(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and \
                auth_data.login.decode() == user and auth_data.password.decode() == password:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    kwargs = dict(hostname="127.0.0.1", port=int(port), authenticator=authenticate,
                  auth_required=True, decode_data=False)
    if mode == "smtps":
        # The connection is TLS from its start, which aiosmtpd does not
        # count as TLS for offering AUTH.
        controller = Controller(Recorder(), ssl_context=context, auth_require_tls=False, **kwargs)
    elif mode == "plain":
        controller = Controller(Recorder(), auth_require_tls=False, **kwargs)
    else:
        controller = Controller(Recorder(), tls_context=context, require_starttls=True, **kwargs)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    print("ready", flush=True)
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
