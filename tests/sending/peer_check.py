"""Reads an outgoing message file as other mail software would and checks it.

Usage: peer_check.py MESSAGE ENVELOPE [--subject TEXT] [--from TEXT]
                     [--body FILE] [--body-prefix] [--attach PATH]...
                     [--munpack NAME]... [--uudeview NAME]... [--code91 NAME]...
                     [--to TEXT] [--type NAME=TYPE]...

ENVELOPE is "dollar" (lines up to the first empty line, send modes 1 and 8)
or "mbox" (one "From " line, send mode 3). The message after the envelope
is parsed with Python's email package and its default policy: no defect may
be reported, no part's header may hold other fields than Content-Type,
Content-Transfer-Encoding and Content-Disposition, the subject and sender must decode to the given texts, the
first text part to the given body (its start only with --body-prefix), and
every attachment that the MIME structure names must hold the bytes of the
file of that name among the --attach files, and be declared with the
--type given for its name; --to is the text the To field must decode to.
--munpack and --uudeview run
those decoders over the message and compare what they write the same way;
--code91 decodes the Code91 block of that name with the published basE91
decoder written out here.
Prints what differs and exits 1, or exits 0.
"""

import argparse
import email
import email.policy
import os
import subprocess
import sys
import tempfile

problems = []


def problem(text):
    problems.append(text)


def strip_envelope(data, envelope):
    if envelope == "mbox":
        if not data.startswith(b"From - "):
            problem("the mailbox message does not start with 'From - '")
        return data.split(b"\r\n", 1)[1]
    end = data.find(b"\r\n\r\n")
    if not data.startswith(b"$$") or end < 0:
        problem("no envelope ending in an empty line")
        return data
    return data[end + 4 :]


def defects_of(message):
    found = []
    for part in message.walk():
        found += [f"{type(d).__name__} in {part.get_content_type()}" for d in part.defects]
        for name, value in part.items():
            for d in getattr(value, "defects", ()):
                found.append(f"{type(d).__name__} in header {name}")
    return found


def normalised(text):
    return text.replace("\r\n", "\n")


def same_file(got, wanted, text):
    """A text part may come back with the reader's own line ends."""
    if text:
        return got.replace(b"\r\n", b"\n") == wanted.replace(b"\r\n", b"\n")
    return got == wanted


# The only fields the writer puts into the header of a part.
PART_FIELDS = {"content-type", "content-transfer-encoding", "content-disposition"}

# The names of attachments declared as text (text/*), set by check_parsed.
text_names = set()


def check_parsed(message, args, attachments):
    for defect in defects_of(message):
        problem("defect: " + defect)
    if args.subject is not None and str(message["subject"]) != args.subject:
        problem(f"subject {str(message['subject'])!r}, wanted {args.subject!r}")
    if args.sender is not None and str(message["from"]) != args.sender:
        problem(f"from {str(message['from'])!r}, wanted {args.sender!r}")
    if args.to is not None and str(message["to"]) != args.to:
        problem(f"to {str(message['to'])!r}, wanted {args.to!r}")
    if message["message-id"] is None or message["date"] is None:
        problem("no Message-ID or Date")
    elif message["date"].datetime is None:
        problem("the date cannot be read")
    body = None
    seen = set()
    for part in message.walk():
        if part is not message:
            extra = {k.lower() for k in part.keys()} - PART_FIELDS
            if extra:
                problem(f"part header with other fields: {sorted(extra)}")
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is None and part.get_content_maintype() == "text" and body is None:
            body = normalised(part.get_content())
            continue
        if name is None:
            continue
        seen.add(name)
        cte = part.get("content-transfer-encoding", "7bit").lower()
        if cte not in ("base64", "quoted-printable", "7bit", "8bit"):
            continue  # x-uuencode and x-xxencode are for the other decoders
        if part.get_content_maintype() == "text":
            text_names.add(name)
        wanted_type = args.types.get(name)
        if wanted_type is not None and part.get_content_type() != wanted_type:
            problem(f"attachment {name} is {part.get_content_type()}, wanted {wanted_type}")
        if name not in attachments:
            problem(f"attachment {name} was not sent")
        elif cte == "base64" and not same_file(
            part.get_payload(decode=True), attachments[name], name in text_names
        ):
            problem(f"attachment {name} decodes to other bytes")
    if args.body is not None:
        wanted = normalised(args.body)
        if body is None:
            problem("no text part")
            body = ""
        # The writer puts an empty line before a single-part body and after
        # every message: blank lines at the ends are not the text.
        body = body.strip("\n")
        wanted = wanted.strip("\n")
        if args.body_prefix and not body.startswith(wanted):
            problem(f"body {body[:200]!r} does not start with {wanted!r}")
        elif not args.body_prefix and body != wanted:
            problem(f"body {body!r}, wanted {wanted!r}")
    return seen


def check_decoder(command, message_bytes, attachments, wanted):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "message.eml")
        out = os.path.join(work, "out")
        os.mkdir(out)
        with open(source, "wb") as f:
            f.write(message_bytes)
        subprocess.run(command(source, out), cwd=out, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        for name in wanted:
            path = os.path.join(out, name)
            if not os.path.exists(path):
                problem(f"{command.__name__}: {name} not decoded (got {sorted(os.listdir(out))})")
                continue
            with open(path, "rb") as f:
                if not same_file(f.read(), attachments[name], name in text_names):
                    problem(f"{command.__name__}: {name} decodes to other bytes")


BASE91 = ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
          "!#$%&()*+,./:;<=>?@[]^_`{|}~\"")


def base91_decode(text):
    values = {c: i for i, c in enumerate(BASE91)}
    out = bytearray()
    v, b, n = -1, 0, 0
    for c in text:
        if c not in values:
            continue
        if v < 0:
            v = values[c]
            continue
        v += values[c] * 91
        b |= v << n
        n += 13 if (v & 8191) > 88 else 14
        while True:
            out.append(b & 0xFF)
            b >>= 8
            n -= 8
            if n <= 7:
                break
        v = -1
    if v >= 0:
        out.append((b | v << n) & 0xFF)
    return bytes(out)


def check_code91(message_bytes, attachments, names):
    lines = message_bytes.decode("ascii").split("\r\n")
    for name in names:
        try:
            start = lines.index(".BEGIN CODE91 " + name)
            end = lines.index(".END CODE91", start)
        except ValueError:
            problem(f"no Code91 block for {name}")
            continue
        block = lines[start + 1 : end]
        if any(len(line) > 255 or not line.isascii() for line in block):
            problem(f"Code91 block of {name} has a line that is not 7-bit or too long")
        if base91_decode("".join(block)) != attachments[name]:
            problem(f"Code91 block of {name} decodes to other bytes")


def munpack(source, out):
    return ["munpack", "-q", "-t", "-C", out, source]


def uudeview(source, out):
    return ["uudeview", "-i", "-q", "-o", "-p", out, source]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("message")
    parser.add_argument("envelope", choices=["dollar", "mbox"])
    parser.add_argument("--subject")
    parser.add_argument("--from", dest="sender")
    parser.add_argument("--body", help="a UTF-8 file with the text the body must decode to")
    parser.add_argument("--body-prefix", action="store_true")
    parser.add_argument("--attach", action="append", default=[])
    parser.add_argument("--munpack", action="append", default=[], help="names munpack must give")
    parser.add_argument("--uudeview", action="append", default=[], help="names uudeview must give")
    parser.add_argument("--code91", action="append", default=[], help="Code91 blocks to decode")
    parser.add_argument("--to")
    parser.add_argument("--type", action="append", default=[], help="NAME=TYPE of an attachment")
    args = parser.parse_args()
    args.types = dict(item.split("=", 1) for item in args.type)

    with open(args.message, "rb") as f:
        data = f.read()
    if args.body is not None:
        with open(args.body, encoding="utf-8") as f:
            args.body = f.read()
    attachments = {}
    for path in args.attach:
        with open(path, "rb") as f:
            attachments[os.path.basename(path)] = f.read()
    message_bytes = strip_envelope(data, args.envelope)
    message = email.message_from_bytes(message_bytes, policy=email.policy.default)
    seen = check_parsed(message, args, attachments)
    for name in args.types:
        if name not in seen:
            problem(f"no attachment named {name}")
    if args.munpack:
        check_decoder(munpack, message_bytes, attachments, args.munpack)
    if args.uudeview:
        check_decoder(uudeview, message_bytes, attachments, args.uudeview)
    if args.code91:
        check_code91(message_bytes, attachments, args.code91)
    for text in problems:
        print(text)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
